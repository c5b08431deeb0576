#pragma once

// The app's one downloader of pictures from an address, with a memory cache (pictures the
// picture cache holds, under its budget) and a disk cache in the app home's caches. Whatever asks,
// an address is downloaded once at a time; a picture is accepted only when its bytes decode (JPEG,
// PNG or BMP), redirects are followed, and no cookie goes with a request, so the service's session
// stays with the service. Everything but configure() is called on the main loop, and completions
// run there.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/basic_views.h"
#include "platform/ui/image.h"

namespace platform {

class ImageDownloader {
  public:
    // `image` is null when the picture could not be had; `error` then says why.
    using Completion = std::function<void(ImagePtr image, const std::string& error)>;

    struct Options {
        // Pictures kept in memory, in the picture cache's budget: a bound of their own on
        // their pixels and what drawing keeps of them (by default the budget alone).
        size_t memoryLimitBytes = std::numeric_limits<size_t>::max();
        size_t maxDownloadBytes = 8u << 20;  // a larger answer is refused
        double timeoutSeconds = 20;
        std::string caFile;  // extra trust anchors for https hosts
    };

    static ImageDownloader& shared();
    void configure(Options options);
    Options options() const;

    // Gets the picture at `url`; the completion runs exactly once on the main loop unless
    // cancel() comes first. Returns the request's number for cancel().
    uint64_t load(const std::string& url, Completion done);
    void cancel(uint64_t request);

    // Shows the picture of `url` in `view`, `placeholder` (when given) meanwhile. A later
    // call for the same view, or cancel(view), drops this one, so a reused row never shows
    // an earlier row's picture. `done` (optional) hears the outcome of a request that was
    // not dropped.
    void setImage(const std::shared_ptr<ImageView>& view, const std::string& url,
                  ImagePtr placeholder = nullptr, Completion done = {});
    void cancel(const ImageView* view);
    // setImage() on the shared downloader, with no placeholder: a loader for hooks.
    static void loadInto(const std::shared_ptr<ImageView>& view, const std::string& url) {
        shared().setImage(view, url);
    }

    // The picture in memory, none when it is not there.
    ImagePtr cachedImage(const std::string& url) const;
    // Where the disk cache keeps the bytes of `url`.
    static std::filesystem::path diskCachePath(const std::string& url);
    // Forgets the memory cache only (as when the app is short of memory).
    void clearMemory();

    // Drops every request and the memory cache; the disk cache stays, as it does on a
    // relaunch.
    static void resetForTesting();

    ImageDownloader();
    ~ImageDownloader();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
