#include "platform/device/http_client.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include "platform/device/curl_support.h"
#include "platform/device/network_status.h"
#include "platform/foundation/log.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/pool_workers.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/uuid.h"

namespace platform {

namespace {

HttpError cancelledError() {
    return urlError(http_error::kCancelled, "cancelled");
}

}  // namespace

HttpError urlError(int code, std::string reason) {
    return HttpError{code, http_error::kURLDomain, url_error_codes::localizedDescription(code),
                     std::move(reason)};
}

HttpError replyTooLargeError(size_t limit) {
    return urlError(http_error::kDataLengthExceedsMaximum,
                    "the reply is larger than " + std::to_string(limit) + " bytes");
}

HttpError httpErrorFromCurl(int curlCode, const char* detail) {
    return urlError(
        urlErrorCodeForCurl(curlCode),
        detail && *detail ? detail : curl_easy_strerror(static_cast<CURLcode>(curlCode)));
}

namespace {

std::string quoteForm(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r' || c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string multipartBody(const std::vector<MultipartPart>& parts, const std::string& boundary) {
    std::string body;
    for (const auto& p : parts) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + quoteForm(p.name) + "\"";
        if (!p.fileName.empty()) body += "; filename=\"" + quoteForm(p.fileName) + "\"";
        body += "\r\n";
        if (!p.mimeType.empty()) body += "Content-Type: " + quoteForm(p.mimeType) + "\r\n";
        body += "\r\n";
        body += p.data;
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

// ISO 8859-1 bytes as UTF-8.
std::string latin1ToUtf8(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

const char* reasonPhrase(long status) {
    switch (status) {
        case 400:
            return "bad request";
        case 401:
            return "unauthorized";
        case 403:
            return "forbidden";
        case 404:
            return "not found";
        case 500:
            return "internal server error";
        case 502:
            return "bad gateway";
        case 503:
            return "service unavailable";
        default:
            return "unexpected status";
    }
}

// What an operation needs of the queue it sits in.
struct QueueLink {
    virtual ~QueueLink() = default;
    // True when the operation was still waiting and is now out of the queue.
    virtual bool removeQueued(const HttpOperation* op) = 0;
    virtual void removeFinished(const HttpOperation* op) = 0;
};

}  // namespace

std::string HttpError::describe() const {
    std::string out =
        "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + description + "\"";
    if (!reason.empty()) out += " (" + reason + ")";
    return out;
}

// Request and response

std::string HttpRequest::path() const {
    size_t start = 0;
    auto scheme = url.find("://");
    if (scheme != std::string::npos) {
        start = url.find('/', scheme + 3);
        if (start == std::string::npos) return "";
    }
    size_t end = url.find_first_of("?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string HttpResponse::mimeType() const {
    auto type = headers.get("Content-Type");
    return type ? mimeTypeOf(*type) : "";
}

std::string HttpResponse::charset() const {
    auto type = headers.get("Content-Type");
    if (!type) return "";
    std::string t = lowerCased(*type);
    auto at = t.find("charset=");
    if (at == std::string::npos) return "";
    std::string value = trimHeaderText(t.substr(at + 8, t.find(';', at) - (at + 8)));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// Serializer

ResponseSerializer ResponseSerializer::json(std::set<std::string> contentTypes) {
    ResponseSerializer s;
    s.kind = Kind::Json;
    s.acceptableContentTypes = std::move(contentTypes);
    return s;
}

ResponseSerializer ResponseSerializer::data(std::set<std::string> contentTypes) {
    ResponseSerializer s;
    s.kind = Kind::Data;
    s.acceptableContentTypes = std::move(contentTypes);
    return s;
}

bool ResponseSerializer::parse(const HttpResponse& response, Value* out, HttpError* error) const {
    auto fail = [&](int code, const char* domain, std::string description, std::string reason) {
        if (error) *error = HttpError{code, domain, std::move(description), std::move(reason)};
        return false;
    };
    if (response.status < minStatus || response.status > maxStatus) {
        return fail(http_error::kBadServerResponse, http_error::kSerializationDomain,
                    url_error_codes::localizedDescription(http_error::kBadServerResponse),
                    "Request failed: " + std::string(reasonPhrase(response.status)) + " (" +
                        std::to_string(response.status) + ")");
    }
    if (!response.body.empty() && !acceptableContentTypes.empty() &&
        !acceptableContentTypes.count(response.mimeType())) {
        return fail(http_error::kCannotDecodeContentData, http_error::kSerializationDomain,
                    url_error_codes::localizedDescription(http_error::kCannotDecodeContentData),
                    "Request failed: unacceptable content-type: " + response.mimeType());
    }
    if (kind == Kind::Data) {
        if (out) *out = Value::bytes(Value::Bytes(response.body.begin(), response.body.end()));
        return true;
    }
    // The platform's reader takes an empty body, or a single blank, as no object at all.
    if (response.body.empty() || response.body == " ") {
        if (out) *out = Value();
        return true;
    }
    std::string text = response.body;
    std::string charset = response.charset();
    if (charset == "iso-8859-1" || charset == "latin1") text = latin1ToUtf8(text);
    const char* corrupt = "未能读取数据，因为它的格式不正确。";
    if (!isValidUtf8(text)) {
        return fail(http_error::kJsonReadCorrupt, http_error::kJsonDomain, corrupt,
                    "the reply is not UTF-8 text");
    }
    auto parsed = Value::fromJson(text);
    if (!parsed) {
        return fail(http_error::kJsonReadCorrupt, http_error::kJsonDomain, corrupt,
                    "the reply is not JSON");
    }
    if (out) *out = std::move(*parsed);
    return true;
}

// Operation

struct HttpOperation::State {
    enum class Phase { Created, Queued, Executing, Finished };
    mutable std::mutex mutex;
    Phase phase = Phase::Created;
    bool cancelled = false;
    CURLM* multi = nullptr;  // while the transfer runs
    std::weak_ptr<QueueLink> queue;
    std::weak_ptr<HttpOperation> self;
    HttpResponse response;
    std::optional<Value> object;
    std::optional<HttpError> error;
    Success success;
    Failure failure;
};

HttpOperation::HttpOperation(Private, HttpRequest request)
    : request_(std::move(request)), state_(std::make_unique<State>()) {}

HttpOperation::~HttpOperation() = default;

std::shared_ptr<HttpOperation> HttpOperation::make(HttpRequest request) {
    initCurlOnce();
    auto op = std::make_shared<HttpOperation>(Private{}, std::move(request));
    op->state_->self = op;
    return op;
}

void HttpOperation::setResponseSerializer(ResponseSerializer serializer) {
    std::lock_guard lock(state_->mutex);
    if (state_->phase == State::Phase::Created) serializer_ = std::move(serializer);
}

void HttpOperation::setCompletion(Success success, Failure failure) {
    std::lock_guard lock(state_->mutex);
    state_->success = std::move(success);
    state_->failure = std::move(failure);
}

void HttpOperation::cancel() {
    std::shared_ptr<QueueLink> queue;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled || state_->phase == State::Phase::Finished) return;
        state_->cancelled = true;
        if (state_->phase == State::Phase::Executing) {
            if (state_->multi) curl_multi_wakeup(state_->multi);
            return;
        }
        if (state_->phase != State::Phase::Queued) return;
        queue = state_->queue.lock();
    }
    // Still waiting: it ends now, unsent. When a worker took it meanwhile, the worker sees
    // the flag before sending and ends it.
    if (queue && queue->removeQueued(this)) finish(std::nullopt, std::nullopt, cancelledError());
}

bool HttpOperation::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

bool HttpOperation::isExecuting() const {
    std::lock_guard lock(state_->mutex);
    return state_->phase == State::Phase::Executing;
}

bool HttpOperation::isFinished() const {
    std::lock_guard lock(state_->mutex);
    return state_->phase == State::Phase::Finished;
}

HttpResponse HttpOperation::response() const {
    std::lock_guard lock(state_->mutex);
    return state_->response;
}

std::optional<HttpError> HttpOperation::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

std::string HttpOperation::description() const {
    std::lock_guard lock(state_->mutex);
    std::string out = "<HttpOperation " + request_.method + " " + request_.url;
    if (state_->response.status) out += " " + std::to_string(state_->response.status);
    return out + ">";
}

bool HttpOperation::begin() {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled || state_->phase == State::Phase::Finished) return false;
    state_->phase = State::Phase::Executing;
    return true;
}

void HttpOperation::finish(std::optional<HttpResponse> response, std::optional<Value> object,
                           std::optional<HttpError> error) {
    std::shared_ptr<QueueLink> queue;
    std::shared_ptr<HttpOperation> self;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->phase == State::Phase::Finished) return;
        state_->phase = State::Phase::Finished;
        if (response) state_->response = std::move(*response);
        state_->object = std::move(object);
        state_->error = std::move(error);
        queue = state_->queue.lock();
        self = state_->self.lock();
    }
    // The result is on its way to the main queue before the operation leaves its queue: once
    // an operation is gone from operations(), running the main queue delivers it.
    if (self) dispatchMain([self] { self->deliver(); });
    if (queue) queue->removeFinished(this);
}

void HttpOperation::deliver() {
    Success success;
    Failure failure;
    std::optional<Value> object;
    std::optional<HttpError> error;
    {
        std::lock_guard lock(state_->mutex);
        success = std::move(state_->success);
        failure = std::move(state_->failure);
        state_->success = nullptr;
        state_->failure = nullptr;
        object = state_->object;
        error = state_->error;
    }
    if (error) {
        if (failure) failure(*this, *error);
    } else if (success) {
        success(*this, object ? *object : Value());
    }
}

void HttpOperation::logFailure(const HttpError& error) const {
    // The library's words stay here; the screens get the description alone.
    console("HTTP " + request_.method + " " + request_.path() + " failed: " + error.describe());
}

void HttpOperation::run() {
    if (networkIsOffline()) {
        finish(std::nullopt, std::nullopt,
               urlError(http_error::kNotConnectedToInternet, "the network status is offline"));
        return;
    }
    CurlEasy easy(curl_easy_init());
    if (!easy) {
        finish(std::nullopt, std::nullopt, urlError(http_error::kUnknown, "no transfer handle"));
        return;
    }
    CURL* c = easy.get();
    std::string body = request_.body;
    CurlHeaderList headers;
    // A line that cannot be added is left out.
    auto addHeader = [&](const std::string& line) { appendCurlHeader(headers, line); };
    if (!request_.multipart.empty()) {
        std::string boundary = "Boundary+" + makeUuidString();
        body = multipartBody(request_.multipart, boundary);
        addHeader("Content-Type: multipart/form-data; boundary=" + boundary);
    }
    for (const auto& [name, value] : request_.headers.all()) {
        if (!request_.multipart.empty() && equalsNoCase(name, "Content-Type")) continue;
        addHeader(name + ": " + value);
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    addHeader("Expect:");

    HttpResponse response;
    char errorText[CURL_ERROR_SIZE] = {0};
    setCurlTransferOptions(c, request_.url, request_.timeoutSeconds);
    configureVerification(c, request_.caFile);
    std::string method = request_.method.empty() ? "GET" : request_.method;
    if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!body.empty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
    }
    CurlReplySink sink{&response.headers, &response.body, request_.maxResponseBytes};
    collectCurlReply(c, headers.get(), &sink, errorText);

    CURLM* multi = curl_multi_init();
    if (!multi) {
        finish(std::nullopt, std::nullopt, urlError(http_error::kUnknown, "no transfer handle"));
        return;
    }
    curl_multi_add_handle(multi, c);
    bool aborted = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) {
            aborted = true;
        } else {
            state_->multi = multi;
        }
    }
    // The transfer runs here; a cancel wakes the poll and ends it.
    while (!aborted) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK || running == 0) break;
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) aborted = true;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->multi = nullptr;
    }
    CURLcode rc = CURLE_OK;
    bool done = false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
            rc = msg->data.result;
            done = true;
        }
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    curl_multi_remove_handle(multi, c);
    curl_multi_cleanup(multi);

    if (aborted) {
        finish(std::move(response), std::nullopt, cancelledError());
        return;
    }
    if (!done) {
        finish(std::move(response), std::nullopt,
               urlError(http_error::kUnknown, "the transfer did not complete"));
        return;
    }
    if (sink.refused(rc)) {
        // What came of it is not kept: the point is not to hold it.
        response.body = std::string();
        HttpError error = replyTooLargeError(request_.maxResponseBytes);
        logFailure(error);
        finish(std::move(response), std::nullopt, std::move(error));
        return;
    }
    if (rc != CURLE_OK) {
        HttpError error = httpErrorFromCurl(rc, errorText);
        logFailure(error);
        finish(std::move(response), std::nullopt, std::move(error));
        return;
    }
    Value object;
    HttpError error;
    if (!serializer_.parse(response, &object, &error)) {
        finish(std::move(response), std::nullopt, std::move(error));
        return;
    }
    finish(std::move(response), std::move(object), std::nullopt);
}

// Queue

struct HttpOperationQueue::Impl : QueueLink, std::enable_shared_from_this<Impl> {
    Impl(size_t max, double idleSeconds)
        : workers(idleSeconds), maxConcurrent(std::max<size_t>(1, max)) {}

    // Its lock guards the rest.
    PoolWorkers workers;
    CondVar wake;
    mutable CondVar idle;
    std::deque<std::shared_ptr<HttpOperation>> pending OKAVO_GUARDED_BY(workers.mutex);
    // In the order added.
    std::vector<std::shared_ptr<HttpOperation>> unfinished OKAVO_GUARDED_BY(workers.mutex);
    size_t spare OKAVO_GUARDED_BY(workers.mutex) = 0;  // workers not running an operation
    size_t running OKAVO_GUARDED_BY(workers.mutex) = 0;
    size_t peak OKAVO_GUARDED_BY(workers.mutex) = 0;
    const size_t maxConcurrent;
    bool stopping OKAVO_GUARDED_BY(workers.mutex) = false;

    bool removeQueued(const HttpOperation* op) override {
        MutexLock lock(workers.mutex);
        auto it = std::find_if(pending.begin(), pending.end(),
                               [op](const auto& p) { return p.get() == op; });
        if (it == pending.end()) return false;
        pending.erase(it);
        return true;
    }

    void removeFinished(const HttpOperation* op) override {
        MutexLock lock(workers.mutex);
        unfinished.erase(std::remove_if(unfinished.begin(), unfinished.end(),
                                        [op](const auto& p) { return p.get() == op; }),
                         unfinished.end());
        if (unfinished.empty()) idle.notifyAll();
    }

    void work(PoolWorkers::Worker& me) {
        MutexLock lock(workers.mutex);
        for (;;) {
            workers.waiting(me);
            while (!workers.told(me) && !stopping && pending.empty()) wake.wait(lock);
            workers.working(me);
            if (workers.told(me) || pending.empty()) return;  // idle too long, or stopping
            auto op = std::move(pending.front());
            pending.pop_front();
            --spare;
            ++running;
            peak = std::max(peak, running);
            lock.unlock();
            if (op->begin()) {
                op->run();
            } else {
                op->finish(std::nullopt, std::nullopt, cancelledError());
            }
            op.reset();
            lock.lock();
            --running;
            ++spare;
        }
    }
};

HttpOperationQueue::HttpOperationQueue(size_t maxConcurrentOperationCount, double idleSeconds)
    : impl_(std::make_shared<Impl>(maxConcurrentOperationCount, idleSeconds)) {}

HttpOperationQueue::~HttpOperationQueue() {
    cancelAllOperations();
    std::vector<std::thread> workers;
    {
        MutexLock lock(impl_->workers.mutex);
        impl_->stopping = true;
        workers = impl_->workers.takeAll();
    }
    impl_->wake.notifyAll();
    joinAll(workers);
    // Operations queued while stopping never started: end them too.
    std::deque<std::shared_ptr<HttpOperation>> left;
    {
        MutexLock lock(impl_->workers.mutex);
        left.swap(impl_->pending);
    }
    for (auto& op : left) op->finish(std::nullopt, std::nullopt, cancelledError());
}

void HttpOperationQueue::addOperation(std::shared_ptr<HttpOperation> operation) {
    if (!operation) return;
    {
        std::lock_guard lock(operation->state_->mutex);
        if (operation->state_->phase != HttpOperation::State::Phase::Created) return;
        operation->state_->phase = HttpOperation::State::Phase::Queued;
        operation->state_->queue = impl_;
    }
    bool cancelledBefore = operation->isCancelled();
    std::vector<std::thread> ended;
    {
        MutexLock lock(impl_->workers.mutex);
        impl_->unfinished.push_back(operation);
        if (!cancelledBefore) {
            impl_->pending.push_back(operation);
            ended = impl_->workers.retireIdle(impl_->pending.size());
            impl_->spare -= ended.size();
            if (impl_->pending.size() > impl_->spare &&
                impl_->workers.size() < impl_->maxConcurrent && !impl_->stopping) {
                ++impl_->spare;
                auto impl = impl_;
                impl_->workers.start([impl](PoolWorkers::Worker& me) { impl->work(me); });
            }
        }
    }
    if (cancelledBefore) {
        operation->finish(std::nullopt, std::nullopt, cancelledError());
        return;
    }
    if (ended.empty()) {
        impl_->wake.notifyOne();
    } else {
        impl_->wake.notifyAll();
        joinAll(ended);
    }
}

std::vector<std::shared_ptr<HttpOperation>> HttpOperationQueue::operations() const {
    MutexLock lock(impl_->workers.mutex);
    return impl_->unfinished;
}

size_t HttpOperationQueue::operationCount() const {
    MutexLock lock(impl_->workers.mutex);
    return impl_->unfinished.size();
}

void HttpOperationQueue::cancelAllOperations() {
    for (auto& op : operations()) op->cancel();
}

size_t HttpOperationQueue::maxConcurrentOperationCount() const {
    return impl_->maxConcurrent;
}

size_t HttpOperationQueue::workerCount() const {
    MutexLock lock(impl_->workers.mutex);
    return impl_->workers.size();
}

void HttpOperationQueue::endIdleWorkers() {
    std::vector<std::thread> ended;
    {
        MutexLock lock(impl_->workers.mutex);
        ended =
            impl_->workers.retireIdle(impl_->pending.size(), PoolWorkers::Clock::duration::zero());
        impl_->spare -= ended.size();
    }
    impl_->wake.notifyAll();
    joinAll(ended);
}

size_t HttpOperationQueue::peakConcurrency() const {
    MutexLock lock(impl_->workers.mutex);
    return impl_->peak;
}

bool HttpOperationQueue::waitUntilAllOperationsAreFinished(double timeoutSeconds) const {
    const CondVar::Clock::time_point deadline = CondVar::deadlineAfter(timeoutSeconds);
    MutexLock lock(impl_->workers.mutex);
    while (!impl_->unfinished.empty()) {
        if (!impl_->idle.waitUntil(lock, deadline)) break;
    }
    return impl_->unfinished.empty();
}

// Manager

HttpRequestOperationManager::HttpRequestOperationManager() {
    initCurlOnce();
}

HttpRequestOperationManager::~HttpRequestOperationManager() = default;

std::shared_ptr<HttpOperation> HttpRequestOperationManager::HTTPRequestOperationWithRequest(
    HttpRequest request, HttpOperation::Success success, HttpOperation::Failure failure) {
    auto op = HttpOperation::make(std::move(request));
    op->setResponseSerializer(serializer_);
    op->setCompletion(std::move(success), std::move(failure));
    return op;
}

std::shared_ptr<HttpOperation> HttpRequestOperationManager::POST(const std::string& url,
                                                                 std::vector<MultipartPart> parts,
                                                                 HttpOperation::Success success,
                                                                 HttpOperation::Failure failure,
                                                                 const std::string& caFile) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.multipart = std::move(parts);
    request.caFile = caFile;
    auto op =
        HTTPRequestOperationWithRequest(std::move(request), std::move(success), std::move(failure));
    queue_.addOperation(op);
    return op;
}

}  // namespace platform
