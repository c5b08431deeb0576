#include "sim/images/image_host.h"

#include <functional>
#include <mutex>
#include <thread>

#include "sim/common/loopback_server.h"

namespace sim {

struct ImageHost::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    struct Entry {
        std::string bytes;
        std::string contentType;
        std::string redirectTo;
    };
    std::map<std::string, Entry> entries;
    std::map<std::string, std::function<void()>> hooks;
    std::vector<ImageRequest> requests;

    void handle(const httplib::Request& req, httplib::Response& res) {
        ImageRequest seen{req.path, {}};
        for (const auto& [name, value] : req.headers) seen.headers[name] = value;
        Entry entry;
        bool found = false;
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(seen));
            auto it = entries.find(req.path);
            if (it != entries.end()) {
                entry = it->second;
                found = true;
            }
            if (auto h = hooks.find(req.path); h != hooks.end()) hook = h->second;
        }
        if (hook) hook();
        if (!found && req.path.rfind("/head/", 0) == 0) {
            // Everybody has a face here: a colour of their own, made from the name.
            const size_t h = std::hash<std::string>{}(req.path);
            res.set_content(sampleBmp(48, 48, uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16)),
                            "image/bmp");
        } else if (!found) {
            res.status = 404;
            res.set_content("not found", "text/plain");
        } else if (!entry.redirectTo.empty()) {
            const std::string to =
                entry.redirectTo.rfind("http", 0) == 0
                    ? entry.redirectTo
                    : "http://127.0.0.1:" + std::to_string(port) + entry.redirectTo;
            res.set_redirect(to, 302);
        } else {
            res.set_content(entry.bytes, entry.contentType);
        }
    }
};

ImageHost::ImageHost() : impl_(std::make_unique<Impl>()) {}

ImageHost::~ImageHost() {
    stop();
}

bool ImageHost::start() {
    Impl& d = *impl_;
    d.server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    d.server.Get(".*", [&d](const httplib::Request& q, httplib::Response& r) { d.handle(q, r); });
    d.port = bindLoopback(d.server);
    if (d.port <= 0) return false;
    d.thread = serveInBackground(d.server);
    return waitUntilListening({&d.server});
}

void ImageHost::stop() {
    stopServing(&impl_->server, impl_->thread);
}

int ImageHost::port() const {
    return impl_->port;
}

std::string ImageHost::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void ImageHost::put(const std::string& path, std::string bytes, const std::string& contentType) {
    std::lock_guard lock(impl_->mutex);
    impl_->entries[path] = {std::move(bytes), contentType, {}};
}

void ImageHost::beforeAnswer(const std::string& path, std::function<void()> hook) {
    std::lock_guard lock(impl_->mutex);
    if (hook) {
        impl_->hooks[path] = std::move(hook);
    } else {
        impl_->hooks.erase(path);
    }
}

void ImageHost::redirect(const std::string& path, const std::string& to) {
    std::lock_guard lock(impl_->mutex);
    impl_->entries[path] = {{}, {}, to};
}

std::vector<ImageRequest> ImageHost::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

size_t ImageHost::requestCount(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    size_t n = 0;
    for (const auto& r : impl_->requests) n += r.path == path;
    return n;
}

std::string ImageHost::sampleBmp(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const uint32_t pixels = uint32_t(rowBytes * height);
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(char(v & 0xff));
        out.push_back(char(v >> 8));
    };
    out += "BM";
    u32(54 + pixels);
    u32(0);
    u32(54);
    u32(40);
    u32(uint32_t(width));
    u32(uint32_t(height));
    u16(1);
    u16(24);
    u32(0);
    u32(pixels);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool middle =
                x >= width / 4 && x < width * 3 / 4 && y >= height / 4 && y < height * 3 / 4;
            auto light = [&](uint8_t c) { return middle ? uint8_t(c / 2 + 128) : c; };
            out.push_back(char(light(b)));
            out.push_back(char(light(g)));
            out.push_back(char(light(r)));
        }
        out.append(size_t(rowBytes - width * 3), '\0');
    }
    return out;
}

}  // namespace sim
