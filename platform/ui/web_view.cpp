/*
 * Loads web pages for a view, records them and draws a plain text picture of them. A load passes
 * through begin, which asks the delegate, replaces the load in progress and posts the start
 * notice; the page then comes from given HTML, the cache or a worker running fetch. Results return
 * to deliver through the main queue, where the page is stored and the delegate told. The shared
 * Load object ties these steps together: its cancelled flag stops the worker, and its ended flag
 * lets one outcome through. View state belongs to the main loop, while the page cache is shared by
 * all web views behind a mutex.
 */
#include "platform/ui/web_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/device/curl_support.h"
#include "platform/foundation/log.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/graphics.h"

namespace platform {

namespace {

// A page bigger than this is refused rather than held in memory.
constexpr size_t kMaxPageBytes = 32 * 1024 * 1024;

// Held around each use of pageCache(), which hands out the map itself and does no locking. The
// keys are the URLs as requested, not the ones reached after redirects, so begin finds a page
// under the same text it was asked for.
std::mutex cacheMutex;
std::map<std::string, WebPage>& pageCache() {
    static std::map<std::string, WebPage> cache;
    return cache;
}

// The description is looked up from the code, while the caller's own wording goes into reason,
// which deliver writes to the log.
WebError makeError(int code, std::string reason, std::string url) {
    WebError e;
    e.code = code;
    e.description = url_error_codes::localizedDescription(code);
    e.reason = std::move(reason);
    e.failingURL = std::move(url);
    return e;
}

std::string schemeOf(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return lowerCased(url.substr(0, colon));
}

// Goes by the ending of the name, in any letter case, and never looks at the content: "A.HTM" is
// text/html, and an unknown ending is application/octet-stream.
std::string mimeFromPath(const std::string& path) {
    std::string l = lowerCased(path);
    auto ends = [&](const char* suffix) {
        std::string s = suffix;
        return l.size() >= s.size() && l.compare(l.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html") || ends(".htm")) return "text/html";
    if (ends(".txt")) return "text/plain";
    if (ends(".png")) return "image/png";
    if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
    return "application/octet-stream";
}

// Turns "a%20b" into "a b". A percent sign without two hex digits after it stays as it is, so
// "100%" and "%zz" come out unchanged; checking the digits first also keeps std::stoi from
// throwing.
std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Called by curl during the transfer; a result other than 0 makes curl abort it. This is how
// setting the cancelled flag on the main loop ends a request on the worker.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// Missing stands for any open that failed, whatever the cause, not just for a path that does not
// exist.
enum class FileRead { Read, TooBig, Missing };

// Asks for the large pages of the memory at `p`, not yet touched: each fresh page costs a
// fault, and 32 MB of small pages is 8,192 of them, most of a load's time on a busy machine.
void preferLargePages(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    // The range is narrowed to whole 2 MiB pages inside the block: the start is rounded up and the
    // end down. For 32 MiB starting at 5 MiB, the advice covers 6 to 36 MiB. A block holding no
    // whole large page gets none. The call is a hint, so its result is not checked.
    constexpr uintptr_t kLarge = 2 * 1024 * 1024;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kLarge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Reads the file at `path` into `body`, never more than `limit` + 1 bytes: a file declared
// larger is refused unread, and one that never ends (a device, a pipe) is refused once it
// passes the limit. The bytes go from the kernel straight into blocks that are never moved,
// and are joined only when the file ended within the limit: no copy a chunk and no growing
// buffer copied again and again, whose fresh pages are what a busy machine makes slow.
FileRead readPageFile(const std::string& path, size_t limit, const std::atomic<bool>& cancelled,
                      std::string& body) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FileRead::Missing;
    // Closes the descriptor on every way out, including the early returns and an exception from an
    // allocation.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A regular file says its size: one block of it, and one more byte to see it did not grow.
    constexpr size_t kBlockBytes = 4 * 1024 * 1024;
    // Used as it stands for whatever is not a regular file, since a pipe or device has no useful
    // size to go by.
    size_t next = kBlockBytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (size_t(st.st_size) > limit) return FileRead::TooBig;
        // For a file of 10,000 bytes the block is 10,001: the first read fills 10,000, the next
        // returns 0 and the loop ends with a single block. If the file grew meanwhile, the extra
        // byte is filled and reading goes on in 4 MiB blocks.
        next = size_t(st.st_size) + 1;
    }
    std::vector<std::string> blocks;
    size_t total = 0;
    bool ended = false;
    // A total equal to the limit still goes round once more, to tell a file that ends there from
    // one that goes on. An endless stream fills eight 4 MiB blocks, exactly 32 MiB, then a ninth
    // of one byte, which takes it past the limit.
    while (!ended && total <= limit && !cancelled) {
        std::string block;
        const size_t size = std::min(next, limit + 1 - total);
        // The order matters: reserve gets the memory without writing to it, the advice is given,
        // and only then does resize fill it with zeros and so touch the pages. Advice given after
        // resize would come too late for those faults.
        block.reserve(size);
        preferLargePages(block.data(), size);
        block.resize(size);
        size_t got = 0;
        // One read may return less than asked for, as pipes often do, so the block is filled in a
        // loop. A read interrupted by a signal is tried again instead of being taken for the end.
        while (got < block.size()) {
            const ssize_t n = ::read(fd, block.data() + got, block.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // The end, or a read that failed: what came so far is the page.
            if (n <= 0) {
                ended = true;
                break;
            }
            got += size_t(n);
            // A cancelled read falls through with a partial body and may still return Read. That
            // does no harm to the page shown, because deliver drops a load that has ended, and a
            // destroyed view is not reached at all.
            if (cancelled) break;
        }
        block.resize(got);
        total += got;
        if (got > 0) blocks.push_back(std::move(block));
        next = kBlockBytes;
    }
    if (total > limit) return FileRead::TooBig;
    // The usual case for a regular file: the block becomes the body without a copy. An empty file
    // leaves no blocks and takes the other branch, giving an empty body.
    if (blocks.size() == 1) {
        body = std::move(blocks.front());
        // A short stream read into a whole block keeps only what it holds.
        if (body.capacity() - body.size() > 64 * 1024) body.shrink_to_fit();
    } else {
        body.reserve(total);
        for (const std::string& b : blocks) body += b;
    }
    return FileRead::Read;
}

}  // namespace

// One load: made on the main loop, fetched on a worker, ended on the main loop.
struct WebView::Load {
    // Filled in by begin before the worker is queued and not changed afterwards, so the worker may
    // read it without a lock.
    URLRequest request;
    // Atomic because the main loop sets it while the worker polls it, between reads of a file and
    // in curl's progress callback.
    std::atomic<bool> cancelled{false};
    bool ended = false;  // main loop only
};

namespace {

// Runs on a worker thread; exactly one of the two results is set.
void fetch(const URLRequest& request, std::atomic<bool>& cancelled, std::optional<WebPage>& page,
           std::optional<WebError>& error) {
    std::string scheme = schemeOf(request.url);
    if (scheme == "file") {
        std::string path = request.url.substr(5);
        if (path.rfind("//", 0) == 0) path = path.substr(2);
        // "file://host/path": only the local host is ours.
        if (!path.empty() && path[0] != '/') {
            auto slash = path.find('/');
            std::string host = path.substr(0, slash);
            if (host != "localhost" || slash == std::string::npos) {
                error = makeError(web_error::kUnsupportedURL, "unsupported URL", request.url);
                return;
            }
            path = path.substr(slash);
        }
        // The query and fragment are cut off before decoding, so an encoded "%3F" or "%23" stays
        // part of the file name.
        path = percentDecoded(path.substr(0, path.find_first_of("?#")));
        std::string body;
        switch (readPageFile(path, kMaxPageBytes, cancelled, body)) {
            case FileRead::Missing:
                error = makeError(web_error::kFileDoesNotExist,
                                  "The requested URL was not found on this server.", request.url);
                return;
            case FileRead::TooBig:
                error = makeError(web_error::kDataLengthExceedsMaximum,
                                  "resource exceeds maximum size", request.url);
                return;
            case FileRead::Read:
                break;
        }
        WebPage p;
        p.url = request.url;
        // A file has no HTTP status; 200 lets delegates treat it like a page from a server that
        // answered well.
        p.statusCode = 200;
        p.mimeType = mimeFromPath(path);
        p.body = std::move(body);
        page = std::move(p);
        return;
    }
    if (scheme != "http" && scheme != "https") {
        error = makeError(web_error::kUnsupportedURL, "unsupported URL", request.url);
        return;
    }
    initCurlOnce();
    CurlEasy easy(curl_easy_init());
    // curl does not copy the header list, so it has to live until curl_easy_perform returns.
    CurlHeaderList headers;
    bool headersMade = true;
    for (const auto& [name, value] : request.headers) {
        // After one failed append the && skips the rest, and the request is given up below rather
        // than sent with headers left out.
        headersMade = headersMade && appendCurlHeader(headers, name + ": " + value);
    }
    if (!easy || !headersMade) {
        error = makeError(web_error::kUnknown, "could not start the request", request.url);
        return;
    }
    CURL* curl = easy.get();
    setCurlTransferOptions(curl, request.url, request.timeoutInterval);
    followCurlRedirects(curl, 10);
    configureSystemVerification(curl);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancelled);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0 (okavo) WebView");
    if (request.method != "GET") {
        // Changes only the method word of the request; URLRequest carries no body to send with it.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    std::string body;
    // A page declared larger than the limit is refused before any of it is read.
    CurlReplySink sink{nullptr, &body, kMaxPageBytes};
    // curl writes its detailed message here during the transfer, so the buffer must outlive the
    // perform call. It can stay empty on failure, in which case the general text for the code is
    // used.
    char errorText[CURL_ERROR_SIZE] = {};
    collectCurlReply(curl, headers.get(), &sink, errorText);
    const CURLcode rc = curl_easy_perform(curl);
    // Asked before the general check on rc, so that a page over the limit is reported as too large
    // and not as whatever curl error stopping it produced.
    if (sink.refused(rc)) {
        error = makeError(web_error::kDataLengthExceedsMaximum, "resource exceeds maximum size",
                          request.url);
        return;
    }
    if (rc != CURLE_OK) {
        error = makeError(urlErrorCodeForCurl(rc),
                          errorText[0] ? errorText : curl_easy_strerror(rc), request.url);
        return;
    }
    WebPage p;
    // The strings curl hands out here belong to the handle, so they are copied into the page while
    // the handle is alive. The response status is recorded without being judged.
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    p.url = effective ? effective : request.url;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &p.statusCode);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) p.mimeType = mimeTypeOf(type);
    p.body = std::move(body);
    page = std::move(p);
}

}  // namespace

// ---- WebView --------------------------------------------------------------------------

WebView::WebView() {
    static std::once_flag once;
    // Registers the hook once per process, however many web views are made, since the cache it
    // clears is shared.
    std::call_once(once, [] { registerResetHook("platform.ui.web", &WebView::clearCache); });
    setBackgroundColor(Color::white());
    scrollView_ = std::make_shared<ScrollView>();
    scrollView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(scrollView_);
    browserView_ = std::make_shared<View>();
    scrollView_->addSubview(browserView_);
    // The edge shadows: picture views in the scroll view, as the platform's web view has.
    for (int i = 0; i < 10; ++i) {
        auto shadow = std::make_shared<ImageView>();
        shadow->setTag(0);
        scrollView_->addSubview(shadow);
    }
}

WebView::WebView(const Rect& frame) : WebView() {
    setFrame(frame);
}

// Stops the worker early. The Load itself stays alive through the worker's shared pointer, and the
// posted results find the weak view pointer empty and do nothing.
WebView::~WebView() {
    if (current_) current_->cancelled = true;
}

// The content is exactly as large as the view, so there is nothing beyond its edges to scroll to.
void WebView::layoutSubviews() {
    scrollView_->setFrame(bounds());
    browserView_->setFrame({0, 0, bounds().width(), bounds().height()});
    scrollView_->setContentSize(bounds().size);
}

// current_ keeps pointing at the last load after it finishes, so having one is not enough: its
// ended flag decides.
bool WebView::isLoading() const {
    return current_ && !current_->ended;
}

void WebView::loadRequest(const URLRequest& request) {
    begin(request, std::nullopt, {});
}

void WebView::loadHTMLString(std::string html, std::string baseURL) {
    // The delegate is asked about this request, and request() returns it, though the HTML itself
    // comes from the caller.
    URLRequest r = URLRequest::make(baseURL.empty() ? "about:blank" : baseURL);
    begin(r, std::move(html), std::move(baseURL));
}

void WebView::reload() {
    // Repeats the last request that was let through: one the delegate refused was never stored.
    // Before the first load this does nothing.
    if (request_) begin(*request_, std::nullopt, {});
}

void WebView::stopLoading() {
    OKAVO_ASSERT_MAIN_THREAD();
    if (isLoading()) {
        endCurrent(makeError(web_error::kCancelled, "cancelled", current_->request.url));
    }
}

// Callers check isLoading() first, so current_ is set here. Marking the load as ended at once
// makes deliver ignore a result already on its way, which keeps a load from being reported twice.
void WebView::endCurrent(const WebError& error) {
    auto load = current_;
    load->cancelled = true;
    // The failure comes on the main loop, after the start that was announced for it.
    std::weak_ptr<View> weak = sharedView();
    load->ended = true;
    mainQueue().async([weak, error] {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        if (!self) return;
        // The delegate is looked up when the block runs, so one replaced or destroyed in the
        // meantime is not called.
        if (auto d = self->delegate()) d->webViewDidFailLoad(*self, error);
    });
}

void WebView::begin(const URLRequest& request, std::optional<std::string> html,
                    std::string baseURL) {
    OKAVO_ASSERT_MAIN_THREAD();
    // Keeps the view alive through this call, as the delegate asked below may let go of the last
    // other reference to it.
    auto keep = sharedView();
    if (auto d = delegate()) {
        // A refusal returns before anything has changed, so a load already in progress carries on,
        // and the refused one gets neither a start nor a failure.
        if (!d->webViewShouldStartLoad(*this, request, WebViewNavigationType::Other)) return;
    }
    // Has to come before current_ is replaced, since endCurrent works on current_. It also posts
    // the old load's failure ahead of the new load's start.
    if (isLoading())
        endCurrent(makeError(web_error::kCancelled, "cancelled", current_->request.url));
    auto load = std::make_shared<Load>();
    load->request = request;
    current_ = load;
    request_ = request;
    ++loadCount_;
    std::weak_ptr<View> weak = sharedView();
    // Posted rather than called, so the delegate hears of the start after the caller's loadRequest
    // has returned. Every outcome below is posted after it for the same reason, even one already
    // known here.
    mainQueue().async([weak] {
        auto view = std::static_pointer_cast<WebView>(weak.lock());
        if (!view) return;
        if (auto d = view->delegate()) d->webViewDidStartLoad(*view);
    });

    if (html) {
        WebPage p;
        p.url = baseURL.empty() ? "about:blank" : baseURL;
        p.statusCode = 200;
        p.mimeType = "text/html";
        p.body = std::move(*html);
        p.title = webPageTitle(p.body);
        mainQueue().async([weak, load, p] {
            auto view = std::static_pointer_cast<WebView>(weak.lock());
            if (view) view->deliver(load, p, std::nullopt);
        });
        return;
    }
    const std::string& url = request.url;
    std::string scheme = schemeOf(url);
    std::optional<WebError> early;
    // Only an address with no usable scheme is turned down here; a scheme that is well formed but
    // not supported goes to the worker and is refused by fetch.
    if (url.empty() || scheme.empty()) {
        early = makeError(web_error::kBadURL, "bad URL", url);
    } else if (scheme == "about") {
        WebPage p;
        p.url = url;
        p.statusCode = 200;
        p.mimeType = "text/html";
        mainQueue().async([weak, load, p] {
            auto view = std::static_pointer_cast<WebView>(weak.lock());
            if (view) view->deliver(load, p, std::nullopt);
        });
        return;
    }
    // Cache policies that may answer without the network.
    auto policy = request.cachePolicy;
    if (!early && (policy == URLRequestCachePolicy::ReturnCacheDataElseLoad ||
                   policy == URLRequestCachePolicy::ReturnCacheDataDontLoad)) {
        std::optional<WebPage> cached;
        {
            // The page is copied out under the lock, so the cache may change or be cleared before
            // the posted block runs.
            std::lock_guard<std::mutex> lock(cacheMutex);
            auto it = pageCache().find(url);
            if (it != pageCache().end()) cached = it->second;
        }
        // With ReturnCacheDataDontLoad a miss is an error and the network is never tried. With
        // ReturnCacheDataElseLoad a miss falls through to the worker.
        if (cached || policy == URLRequestCachePolicy::ReturnCacheDataDontLoad) {
            std::optional<WebError> miss;
            if (!cached) miss = makeError(web_error::kResourceUnavailable, "not in the cache", url);
            mainQueue().async([weak, load, cached, miss] {
                auto view = std::static_pointer_cast<WebView>(weak.lock());
                if (view) view->deliver(load, cached, miss);
            });
            return;
        }
    }
    if (early) {
        mainQueue().async([weak, load, early] {
            auto view = std::static_pointer_cast<WebView>(weak.lock());
            if (view) view->deliver(load, std::nullopt, early);
        });
        return;
    }
    // The worker carries the view's weak pointer without locking it. It is locked only back on the
    // main queue, so the worker never holds what could be the last reference and never destroys a
    // view on its own thread.
    globalQueue().async([weak, load] {
        std::optional<WebPage> page;
        std::optional<WebError> error;
        fetch(load->request, load->cancelled, page, error);
        if (page) page->title = webPageTitle(page->body);
        // The page is moved on, not copied: it may be the limit's 32 MB.
        mainQueue().async([weak, load, page = std::move(page), error = std::move(error)]() mutable {
            auto view = std::static_pointer_cast<WebView>(weak.lock());
            if (view) view->deliver(load, std::move(page), std::move(error));
        });
    });
}

void WebView::deliver(std::shared_ptr<Load> load, std::optional<WebPage> page,
                      std::optional<WebError> error) {
    // A load already ended (cancelled by a newer one or stopped) told its failure then.
    if (load->ended) return;
    // Set before the delegate is called, so isLoading() is already false inside the callback and
    // the delegate can start another load from there without this one being cancelled.
    load->ended = true;
    auto keep = sharedView();
    if (page) {
        // Copied into the cache before the page is moved into page_. The lock ends with this
        // block, so it is not held while the delegate runs, which may start a load that needs it.
        if (load->request.cachePolicy !=
            URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData) {
            std::lock_guard<std::mutex> lock(cacheMutex);
            pageCache()[load->request.url] = *page;
        }
        page_ = std::move(page);
        setNeedsDisplay();
        if (auto d = delegate()) d->webViewDidFinishLoad(*this);
        return;
    }
    // A failure leaves page_ alone, so the page from the last finished load stays on show.
    WebError e = error ? *error : makeError(-1, "unknown error", load->request.url);
    if (e.code != web_error::kCancelled) {
        console("web page failed: " + std::to_string(e.code) + " " + e.description + " (" +
                e.reason + ")");
    }
    if (auto d = delegate()) d->webViewDidFailLoad(*this, e);
}

// Finds the tags in a lower-cased copy and cuts the title from the original at the same positions,
// which keeps its letter case. In "<title>Hi</title>" the bracket is at 6 and the end tag at 9, so
// 2 characters are taken from 7. Searching for "<title" without its bracket lets the tag have
// attributes. The end tag must lie within the searched part too, or the title is "".
std::string webPageTitle(const std::string& html) {
    std::string l = lowerCased(html.substr(0, std::min<size_t>(html.size(), 65536)));
    auto open = l.find("<title");
    if (open == std::string::npos) return {};
    auto start = l.find('>', open);
    if (start == std::string::npos) return {};
    auto end = l.find("</title", start);
    if (end == std::string::npos) return {};
    return text::trim(html.substr(start + 1, end - start - 1));
}

// Tags and blanks only set a flag, and one blank is written before the next visible character, so
// none lead or trail: "<p>A  b</p>c" gives "A b c". The limit is checked before each step, and a
// step may add a blank and a character, so the result can be one byte over.
std::string webPageText(const std::string& html, size_t limit) {
    std::string out;
    std::string l = lowerCased(html.substr(0, std::min<size_t>(html.size(), 65536)));
    bool space = false;
    for (size_t i = 0; i < l.size() && out.size() < limit;) {
        if (l[i] == '<') {
            for (const char* skip : {"script", "style", "title"}) {
                if (l.compare(i + 1, std::strlen(skip), skip) == 0) {
                    // Jumps to the end tag, which the search for '>' below then steps over.
                    // Without an end tag, the rest of the text is skipped.
                    auto end = l.find(std::string("</") + skip, i);
                    i = end == std::string::npos ? l.size() : end;
                    break;
                }
            }
            auto close = l.find('>', i);
            i = close == std::string::npos ? l.size() : close + 1;
            space = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(html[i]))) {
            space = true;
        } else {
            if (space && !out.empty()) out += ' ';
            space = false;
            out += html[i];
        }
        ++i;
    }
    return out;
}

void WebView::drawRect(const Rect&) {
    GraphicsContext* gc = currentGraphicsContext();
    if (!gc || !page_) return;
    Rect b = bounds();
    TextStyle title;
    title.font = Font::boldSystem(17);
    title.maxLines = 1;
    // The body starts below the title: with a title 20 high it is drawn at 8 + 20 + 6 = 34, and
    // without one at 8.
    double y = 8;
    if (!page_->title.empty()) {
        y += gc->drawText(page_->title, {8, y, b.width() - 16, 24}, title).height + 6;
    }
    TextStyle body;
    body.font = Font::system(14);
    body.color = Color::darkGray();
    gc->drawText(webPageText(page_->body, 2000), {8, y, b.width() - 16, b.height() - y}, body);
}

std::string WebView::stringByEvaluatingJavaScript(const std::string& script) const {
    // Gives "" for the title as well until a first page has finished.
    if (text::trim(script) == "document.title" && page_) return page_->title;
    return {};
}

std::string WebView::describe() const {
    std::string s = View::describe();
    if (request_) s += " url=" + request_->url;
    if (isLoading()) s += " loading";
    return s;
}

std::string WebView::displayText() const {
    return page_ ? page_->title : std::string();
}

void WebView::clearCache() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    pageCache().clear();
}

// Leaves `view` itself as it is. It goes on below a hidden picture view too, so nested ones are
// hidden in their own right and stay so if the outer one is shown again.
void hidePictureViews(View& view) {
    for (const auto& sub : view.subviews()) {
        if (dynamic_cast<ImageView*>(sub.get())) sub->setHidden(true);
        hidePictureViews(*sub);
    }
}

}  // namespace platform
