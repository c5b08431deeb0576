/*
 * Loads pictures by address for callers and image views, from memory, then disk, then the network.
 * load() registers a waiter on the main loop, a worker runs fetch() without touching the shared
 * maps, and the result returns to the main loop, where deliver() remembers the picture and calls
 * the waiters. The maps in State have no lock, so load(), cancel(), setImage() and the memory
 * cache calls belong on the main loop; the options have a mutex of their own.
 */
#include "platform/device/image_downloader.h"

#include <openssl/evp.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/device/curl_support.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"

namespace platform {

namespace {

// Either image is set and error is empty, or image is null and error says why.
struct Fetched {
    ImagePtr image;
    std::string bytes;  // what to keep on disk; empty when it came from there
    std::string error;
};

Fetched download(const std::string& url, const ImageDownloader::Options& options) {
    initCurlOnce();
    CurlEasy c(curl_easy_init());
    if (!c) return {nullptr, {}, "out of memory"};
    setCurlTransferOptions(c.get(), url, options.timeoutSeconds);
    // Picture hosts move their files about; the session is never sent, so following is safe.
    followCurlRedirects(c.get(), 5);
    configureVerification(c.get(), options.caFile);
    std::string bytes;
    CurlReplySink sink{nullptr, &bytes, options.maxDownloadBytes};
    // Zeroed so that an empty first character later means curl wrote no text of its own. It has to
    // outlive the transfer, which writes into it.
    char errorText[CURL_ERROR_SIZE] = {};
    collectCurlReply(c.get(), nullptr, &sink, errorText);
    const CURLcode rc = curl_easy_perform(c.get());
    // Asked before the general check, so that a picture over the limit is reported with that limit
    // and not with curl's text.
    if (sink.refused(rc)) {
        return {
            nullptr,
            {},
            "the picture is larger than " + std::to_string(options.maxDownloadBytes) + " bytes"};
    }
    if (rc != CURLE_OK) {
        return {nullptr, {}, errorText[0] ? errorText : curl_easy_strerror(rc)};
    }
    long status = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) {
        return {nullptr, {}, "the host answered " + std::to_string(status)};
    }
    // The content decides, never the declared type or the address's ending.
    auto image = Image::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!image) return {nullptr, {}, "not a picture: " + Image::lastDecodeError()};
    // The bytes go on as received, so the disk file holds the picture in its original encoding.
    return {image, std::move(bytes), {}};
}

// Blocks on disk and network, so load() runs it on a worker.
Fetched fetch(const std::string& url, const ImageDownloader::Options& options) {
    const auto path = ImageDownloader::diskCachePath(url);
    if (auto bytes = readFileBytes(path)) {
        if (auto image = Image::decode(*bytes)) return {image, {}, {}};
        // A damaged cache file is fetched again.
        std::error_code ec;
        // The error_code form does not throw; if the removal fails, the download still goes ahead.
        std::filesystem::remove(path, ec);
    }
    Fetched got = download(url, options);
    // A failed write costs only a later download: the picture is delivered all the same. The log
    // shows the hashed file name, not the address.
    if (got.image && !writeFileAtomically(path, got.bytes)) {
        console("image cache: could not keep " + path.filename().string());
    }
    return got;
}

}  // namespace

struct ImageDownloader::State {
    mutable std::mutex optionsMutex;
    Options options;

    // Main loop only from here on.
    uint64_t nextRequest = 1;
    uint64_t generation = 0;  // bumped by a reset: answers of before are dropped
    struct Waiter {
        uint64_t request;
        Completion done;
    };
    std::map<std::string, std::vector<Waiter>> pending;  // one fetch per address
    // Leads from a request number to its address, so cancel() can find the right waiter list.
    std::map<uint64_t, std::string> requestURL;
    struct ViewRequest {
        std::weak_ptr<ImageView> view;
        uint64_t request;
    };
    // The raw pointer serves only as a key and is not dereferenced; the view itself is reached
    // through the weak pointer.
    std::map<const ImageView*, ViewRequest> views;

    // The pictures in memory are held by the picture cache, in a share of its budget bounded
    // by the options' memoryLimitBytes, which counts them as they come and go (and as drawing
    // keeps more of them); here each address finds its picture while the cache holds it.
    const PictureCache::Share share = PictureCache::shared().addShare(Options{}.memoryLimitBytes);
    std::map<std::string, std::weak_ptr<const Image>> memory;
    size_t sweptAt = 0;  // addresses the last sweep of those whose picture went left

    ~State() { PictureCache::shared().removeShare(share); }

    void remember(const std::string& url, const ImagePtr& image) {
        if (!image) return;
        memory[url] = image;
        PictureCache::shared().hold(image, share);
        // Addresses of pictures gone are forgotten when they are asked for again, and in a
        // sweep whenever their number doubles.
        if (memory.size() > 2 * sweptAt + 64) {
            std::erase_if(memory, [](const auto& kept) { return kept.second.expired(); });
            // From sweptAt 0 the first sweep comes when the map holds 65 addresses; if 40 survive
            // it, the next comes at 145.
            sweptAt = memory.size();
        }
    }
    ImagePtr find(const std::string& url) {
        auto it = memory.find(url);
        if (it == memory.end()) return nullptr;
        ImagePtr image = it->second.lock();
        // A picture still alive elsewhere is a miss too when holdAgain() refuses it; the address
        // is then forgotten and the caller loads it afresh.
        if (!image || !PictureCache::shared().holdAgain(*image)) {
            memory.erase(it);
            return nullptr;
        }
        return image;
    }
    void deliver(const std::string& url, const Fetched& got) {
        // Done before looking for waiters, so the picture is kept even when all of them have
        // cancelled.
        remember(url, got.image);
        auto it = pending.find(url);
        if (it == pending.end()) return;
        // The list is taken out of the map before any completion runs: a completion may call
        // load() for the same address, which then starts anew instead of growing the list being
        // walked.
        std::vector<Waiter> waiters = std::move(it->second);
        pending.erase(it);
        for (const auto& w : waiters) requestURL.erase(w.request);
        for (const auto& w : waiters) {
            if (w.done) w.done(got.image, got.error);
        }
    }
};

ImageDownloader::ImageDownloader() : state_(std::make_shared<State>()) {}
ImageDownloader::~ImageDownloader() = default;

ImageDownloader& ImageDownloader::shared() {
    static ImageDownloader* downloader = [] {
        registerResetHook("ImageDownloader", [] { ImageDownloader::resetForTesting(); });
        return new ImageDownloader();
    }();
    return *downloader;
}

void ImageDownloader::configure(Options options) {
    std::lock_guard lock(state_->optionsMutex);
    state_->options = std::move(options);
    // Applies to the memory share at once, while a fetch already started keeps the options copied
    // when it was queued.
    PictureCache::shared().setShareBound(state_->share, state_->options.memoryLimitBytes);
}

ImageDownloader::Options ImageDownloader::options() const {
    std::lock_guard lock(state_->optionsMutex);
    return state_->options;
}

std::filesystem::path ImageDownloader::diskCachePath(const std::string& url) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(url.data(), url.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string name;
    for (unsigned int i = 0; i < length; ++i) {
        // Two hex digits per byte, high half first: 0xa3 gives "a3". The 32 bytes of SHA-256 make
        // a 64-character name, whatever characters or length the address has.
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return AppHome::caches() / "ImageCache" / name;
}

uint64_t ImageDownloader::load(const std::string& url, Completion done) {
    auto state = state_;
    const uint64_t request = state->nextRequest++;
    state->requestURL[request] = url;
    // Read before the next line, whose operator[] creates the entry. An entry whose waiters have
    // all cancelled still counts as running, so a new request joins that fetch.
    const bool running = state->pending.contains(url);
    state->pending[url].push_back({request, std::move(done)});
    if (running) return request;

    // Compared again on the main loop: an answer begun in generation 0 is dropped whole once a
    // reset has made it 1, and is not remembered either.
    const uint64_t generation = state->generation;
    if (url.empty()) {
        dispatchMain([state, url, generation] {
            if (state->generation == generation) state->deliver(url, {nullptr, {}, "no address"});
        });
        return request;
    }
    if (auto image = cachedImage(url)) {
        // Even a memory hit is answered through the main queue, as setImage() needs the request
        // number before its completion runs.
        dispatchMain([state, url, generation, image] {
            if (state->generation == generation) state->deliver(url, {image, {}, {}});
        });
        return request;
    }
    const Options options = this->options();
    dispatchGlobal([state, url, generation, options] {
        auto got = std::make_shared<Fetched>(fetch(url, options));
        dispatchMain([state, url, generation, got] {
            if (state->generation == generation) state->deliver(url, *got);
        });
    });
    return request;
}

// The completion of a cancelled request is not called. A number already answered or cancelled is
// ignored.
void ImageDownloader::cancel(uint64_t request) {
    auto it = state_->requestURL.find(request);
    if (it == state_->requestURL.end()) return;
    // The fetch runs on for whoever else waits, and its picture is still kept.
    auto pending = state_->pending.find(it->second);
    if (pending != state_->pending.end()) {
        std::erase_if(pending->second, [request](const auto& w) { return w.request == request; });
    }
    state_->requestURL.erase(it);
}

void ImageDownloader::setImage(const std::shared_ptr<ImageView>& view, const std::string& url,
                               ImagePtr placeholder, Completion done) {
    if (!view) return;
    // Drops the view's earlier request first, so a slow older picture cannot replace the new one.
    cancel(view.get());
    if (placeholder) view->setImage(placeholder);
    if (auto image = cachedImage(url)) {
        view->setImage(image);
        // On a memory hit done runs before setImage() returns, unlike on the path through load().
        if (done) done(image, {});
        return;
    }
    auto state = state_;
    // The completion needs the number that load() has yet to return, so both share this cell,
    // filled in afterwards.
    auto request = std::make_shared<uint64_t>(0);
    std::weak_ptr<ImageView> weak = view;
    const ImageView* key = view.get();
    *request =
        load(url, [state, weak, key, request, done](ImagePtr image, const std::string& error) {
            auto it = state->views.find(key);
            // If the view asked again meanwhile, say request 8 after 7, the answer to 7 finds 8
            // here and leaves the view alone.
            if (it == state->views.end() || it->second.request != *request) return;
            state->views.erase(it);
            auto v = weak.lock();
            if (!v) return;
            if (image) v->setImage(image);
            if (done) done(image, error);
        });
    state->views[key] = {weak, *request};
}

void ImageDownloader::cancel(const ImageView* view) {
    auto it = state_->views.find(view);
    if (it == state_->views.end()) return;
    // Copied out first, as erasing the entry invalidates the iterator.
    const uint64_t request = it->second.request;
    state_->views.erase(it);
    cancel(request);
}

ImagePtr ImageDownloader::cachedImage(const std::string& url) const {
    return state_->find(url);
}

// Files on disk stay, so a later load can still be served from there.
void ImageDownloader::clearMemory() {
    state_->memory.clear();
    state_->sweptAt = 0;
    PictureCache::shared().releaseHeld(state_->share);
}

void ImageDownloader::resetForTesting() {
    auto& d = shared();
    auto& s = *d.state_;
    // Fetches still running are not stopped; the new generation makes their answers void. Waiters
    // are dropped without a call, and nextRequest runs on, so old numbers cannot match new
    // requests.
    ++s.generation;
    s.pending.clear();
    s.requestURL.clear();
    s.views.clear();
    d.clearMemory();
    d.configure({});
}

}  // namespace platform
