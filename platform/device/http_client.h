#pragma once

// The HTTP client component: request operations run concurrently on the worker threads of
// an operation queue, their replies are checked and parsed there (JSON or raw data, with
// the content types each operation accepts), and their completions run on the main queue.
// Errors carry the platform's URL error codes (-1001 timed out, -1004 cannot connect...).
// Certificates are always verified, against the system's trust store plus an optional CA
// file named by the request.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device/http_headers.h"
#include "platform/foundation/url_error_codes.h"
#include "platform/foundation/value.h"

namespace platform {

namespace http_error {
using namespace url_error_codes;
// A body that is not JSON, as the platform's JSON reader reports it.
inline constexpr int kJsonReadCorrupt = 3840;

inline constexpr const char* kURLDomain = "NSURLErrorDomain";
inline constexpr const char* kSerializationDomain = "ResponseSerializerErrorDomain";
inline constexpr const char* kJsonDomain = "NSCocoaErrorDomain";
}  // namespace http_error

struct HttpError {
    HttpError() = default;
    HttpError(int code, std::string domain, std::string description, std::string reason = {})
        : code(code),
          domain(std::move(domain)),
          description(std::move(description)),
          reason(std::move(reason)) {}

    int code = 0;
    std::string domain = http_error::kURLDomain;
    // The phone's own words for the code, as a screen may show them.
    std::string description;
    // What the library or the reply said of it, for the log only.
    std::string reason;

    // "Error Domain=<domain> Code=<code> \"<description>\"", then " (<reason>)" when there
    // is one, for logs.
    std::string describe() const;
};

// The platform error for a libcurl result code (a CURLcode value): the description the
// phone gives for the code, with libcurl's text (`detail`, else its text for the code) as
// the reason.
HttpError httpErrorFromCurl(int curlCode, const char* detail = nullptr);
// The phone's description of `code`, with what we know of the cause for the log.
HttpError urlError(int code, std::string reason);
// The error for a reply refused for being larger than `limit` bytes (-1103).
HttpError replyTooLargeError(size_t limit);

// One part of a multipart form upload.
struct MultipartPart {
    std::string name;
    std::string fileName;
    std::string mimeType;
    std::string data;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // When not empty, the body is a multipart/form-data of these parts.
    std::vector<MultipartPart> multipart;
    double timeoutSeconds = 60.0;
    // PEM file of extra trust anchors ("" for the system's store only).
    std::string caFile;
    // A reply body larger than this is refused (-1103) before it is held: at once when its
    // declared length is larger, else as soon as that many bytes have come.
    size_t maxResponseBytes = kDefaultMaxResponseBytes;
    static constexpr size_t kDefaultMaxResponseBytes = 8u << 20;

    // The URL's path ("/app/login"), without query or fragment; "" when there is none.
    std::string path() const;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;
    std::string body;

    // The declared content type without parameters, lower case ("" when none).
    std::string mimeType() const;
    // The declared charset, lower case ("" when none).
    std::string charset() const;
};

// How a reply is checked and turned into the success value.
struct ResponseSerializer {
    enum class Kind { Data, Json };
    Kind kind = Kind::Json;
    // Declared content types accepted for a non-empty body; empty accepts any.
    std::set<std::string> acceptableContentTypes{"application/json", "text/json",
                                                 "text/javascript"};
    long minStatus = 200;
    long maxStatus = 299;

    static ResponseSerializer json(std::set<std::string> contentTypes);
    static ResponseSerializer data(std::set<std::string> contentTypes = {});

    // Json: an empty body (or one blank) gives a missing value; otherwise the parsed value
    // or a 3840 error. Data: the body as bytes.
    bool parse(const HttpResponse& response, Value* out, HttpError* error) const;
};

class HttpOperation {
  public:
    using Success = std::function<void(const HttpOperation& operation, const Value& object)>;
    using Failure = std::function<void(const HttpOperation& operation, const HttpError& error)>;

    static std::shared_ptr<HttpOperation> make(HttpRequest request);
    ~HttpOperation();
    HttpOperation(const HttpOperation&) = delete;
    HttpOperation& operator=(const HttpOperation&) = delete;

    const HttpRequest& request() const { return request_; }
    // Set before the operation is queued.
    void setResponseSerializer(ResponseSerializer serializer);
    const ResponseSerializer& responseSerializer() const { return serializer_; }
    void setCompletion(Success success, Failure failure);

    // A queued operation ends at once with -999 and sends nothing; a running one is
    // aborted and ends with -999; a finished one is left alone. Any thread.
    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;

    // The reply as received (status 0 and no body before or without one).
    HttpResponse response() const;
    std::optional<HttpError> error() const;
    // "<HttpOperation POST https://host/path status>", for logs.
    std::string description() const;

    struct Private {};
    HttpOperation(Private, HttpRequest request);

  private:
    friend class HttpOperationQueue;
    struct State;
    // The queue's side: start, finish and hand the outcome to the main queue.
    bool begin();
    void run();
    void finish(std::optional<HttpResponse> response, std::optional<Value> object,
                std::optional<HttpError> error);
    void deliver();
    void logFailure(const HttpError& error) const;

    const HttpRequest request_;
    ResponseSerializer serializer_;
    std::unique_ptr<State> state_;
};

class HttpOperationQueue {
  public:
    // The platform's default width: enough for a screen full of pictures and requests.
    static constexpr size_t kDefaultMaxConcurrent = 32;

    // Workers idle for idleSeconds end at the next addOperation(), so a burst does not keep
    // them.
    explicit HttpOperationQueue(size_t maxConcurrentOperationCount = kDefaultMaxConcurrent,
                                double idleSeconds = 5.0);
    // Cancels what is left and waits for the workers.
    ~HttpOperationQueue();
    HttpOperationQueue(const HttpOperationQueue&) = delete;
    HttpOperationQueue& operator=(const HttpOperationQueue&) = delete;

    void addOperation(std::shared_ptr<HttpOperation> operation);
    // The queued and running operations, in the order they were added.
    std::vector<std::shared_ptr<HttpOperation>> operations() const;
    size_t operationCount() const;
    void cancelAllOperations();
    size_t maxConcurrentOperationCount() const;
    // Threads the queue holds, running an operation or waiting for one.
    size_t workerCount() const;
    // Ends the workers waiting for work now and joins them, for a queue that will get no
    // more: those running an operation stay.
    void endIdleWorkers();
    // The most operations that ran at the same time so far.
    size_t peakConcurrency() const;
    // Waits until no operation is queued or running; false at the timeout.
    bool waitUntilAllOperationsAreFinished(double timeoutSeconds) const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A request-operation manager: its own queue, a shared reply parser, completions on the
// main queue.
class HttpRequestOperationManager {
  public:
    HttpRequestOperationManager();
    ~HttpRequestOperationManager();

    HttpOperationQueue& operationQueue() { return queue_; }
    // The parser operations made here start with (a copy is taken at creation).
    ResponseSerializer& responseSerializer() { return serializer_; }

    // Makes an operation for the request with the shared parser; the caller queues it.
    std::shared_ptr<HttpOperation> HTTPRequestOperationWithRequest(HttpRequest request,
                                                                   HttpOperation::Success success,
                                                                   HttpOperation::Failure failure);
    // Queues a multipart form POST of `parts` to `url`.
    std::shared_ptr<HttpOperation> POST(const std::string& url, std::vector<MultipartPart> parts,
                                        HttpOperation::Success success,
                                        HttpOperation::Failure failure,
                                        const std::string& caFile = {});

  private:
    HttpOperationQueue queue_;
    ResponseSerializer serializer_;
};

}  // namespace platform
