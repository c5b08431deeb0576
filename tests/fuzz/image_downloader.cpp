// The picture downloader's readers of outside bytes: the body a picture host answers with
// (any status, any bytes, over the size limit or not) and the file its disk cache holds for
// an address (damaged or replaced between runs). A picture comes back only when its bytes
// decode, and only such bytes are kept on disk; a damaged cache file is dropped.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/device/image_downloader.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// A picture host on loopback answering every request with the reply set last.
class Host {
  public:
    Host() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len)) {
            std::abort();
        }
        port_ = ntohs(addr.sin_port);
        std::thread([this] { serve(); }).detach();
    }
    int port() const { return port_; }
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }

  private:
    void serve() {
        for (;;) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string request;
            char chunk[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                request.append(chunk, size_t(n));
            }
            std::string reply;
            {
                std::lock_guard lock(mutex_);
                reply = "HTTP/1.1 " + std::to_string(status_) +
                        " Reply\r\nContent-Type: image/jpeg\r\nConnection: close\r\n"
                        "Content-Length: " +
                        std::to_string(body_.size()) + "\r\n\r\n" + body_;
            }
            for (size_t at = 0; at < reply.size();) {
                const ssize_t n = send(c, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += size_t(n);
            }
            close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    static Host* host = [] {
        platform::AppHome::setRoot(fuzz::scratchFolder() / "home");
        platform::mainQueue().adoptCurrentThread();
        return new Host();
    }();
    static uint64_t runs = 0;
    auto& downloader = platform::ImageDownloader::shared();
    fuzz::Input in(data, size);
    const uint8_t flags = in.take<uint8_t>();
    static const int kStatus[] = {200, 200, 200, 203, 204, 404, 500, 301};
    const int status = kStatus[(flags >> 1) & 7];
    platform::ImageDownloader::Options options;
    options.maxDownloadBytes = 64 + size_t(in.take<uint8_t>()) * 32;
    options.timeoutSeconds = 10;
    downloader.configure(options);

    const std::string url =
        "http://127.0.0.1:" + std::to_string(host->port()) + "/p/" + std::to_string(++runs);
    const auto cached = platform::ImageDownloader::diskCachePath(url);
    std::error_code ec;
    std::filesystem::create_directories(cached.parent_path(), ec);
    if (flags & 1) {
        const auto bytes = in.takeBytes(in.take<uint16_t>());
        if (!platform::writeFileAtomically(cached, bytes)) std::abort();
    }
    const auto body = in.rest();
    host->answer(status, std::string(body.begin(), body.end()));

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
