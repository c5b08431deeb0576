// The picture downloader's readers of outside bytes: the body a picture host answers with
// (any bytes, over the size limit or not, directly or after a redirect; or no picture at
// all) and the file its disk cache holds for
// an address (damaged or replaced between runs). A picture comes back only when its bytes
// decode, and only such bytes are kept on disk; a damaged cache file is dropped.

#include <cstdlib>
#include <string>

#include "platform/device/image_downloader.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "sim/images/image_host.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    static sim::ImageHost* host = [] {
        platform::AppHome::setRoot(fuzz::scratchFolder() / "home");
        platform::mainQueue().adoptCurrentThread();
        auto* h = new sim::ImageHost();
        if (!h->start()) std::abort();
        h->redirect("/moved", "/moved/here");
        return h;
    }();
    auto& downloader = platform::ImageDownloader::shared();
    fuzz::Input in(data, size);
    const uint8_t flags = in.take<uint8_t>();
    // How the host answers: the body, nothing (404), or a redirect to the body.
    const int answer = (flags >> 1) & 7;
    platform::ImageDownloader::Options options;
    options.maxDownloadBytes = 64 + size_t(in.take<uint8_t>()) * 32;
    options.timeoutSeconds = 10;
    downloader.configure(options);

    // Both caches are emptied after each run, so the addresses can be the same every time.
    const std::string url = host->url(answer < 4 ? "/body" : answer < 6 ? "/none" : "/moved");
    const auto cached = platform::ImageDownloader::diskCachePath(url);
    std::error_code ec;
    std::filesystem::create_directories(cached.parent_path(), ec);
    if (flags & 1) {
        const auto bytes = in.takeBytes(in.take<uint16_t>());
        if (!platform::writeFileAtomically(cached, bytes)) std::abort();
    }
    const auto body = in.rest();
    host->put(answer < 4 ? "/body" : "/moved/here", std::string(body.begin(), body.end()),
              "image/jpeg");

    bool done = false;
    platform::ImagePtr image;
    std::string error;
    downloader.load(url, [&](platform::ImagePtr got, const std::string& why) {
        done = true;
        image = std::move(got);
        error = why;
    });
    if (!platform::mainQueue().runUntil([&] { return done; }, 30)) __builtin_trap();
    const auto kept = platform::readFileBytes(cached);
    if (image) {
        if (image->rgba().size() != size_t(image->pixelWidth()) * size_t(image->pixelHeight()) * 4)
            __builtin_trap();
        // What is kept is a picture too.
        if (!kept || !platform::Image::decode(*kept)) __builtin_trap();
    } else if (error.empty() || kept) {
        __builtin_trap();
    }
    std::filesystem::remove(cached, ec);
    downloader.clearMemory();
    return 0;
}
