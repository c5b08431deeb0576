#pragma once

// A simulated picture host on 127.0.0.1 over plain http: the user centre's "head_pic" and
// the public cameras' owner pictures point at it. It serves the bytes it was given under a
// path, sends redirects it was told to, gives every "/head/<name>" it was not given a face
// of its own (a colour made from the name), and keeps every request it saw (with its headers,
// so a test can tell that no cookie came along).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct ImageRequest {
    std::string path;
    std::map<std::string, std::string> headers;
};

class ImageHost {
  public:
    ImageHost();
    ~ImageHost();
    ImageHost(const ImageHost&) = delete;
    ImageHost& operator=(const ImageHost&) = delete;

    bool start();
    void stop();
    int port() const;
    // "http://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const;

    // Serves `bytes` at `path` (a path not given answers 404).
    void put(const std::string& path, std::string bytes,
             const std::string& contentType = "image/bmp");
    // Answers `path` with a 302 to `to` (a path on this host or a whole address).
    void redirect(const std::string& path, const std::string& to);
    // Runs `hook` on the server's thread before each answer of `path`, so a test can hold
    // the answer back; an empty hook ends that.
    void beforeAnswer(const std::string& path, std::function<void()> hook);

    std::vector<ImageRequest> requests() const;
    size_t requestCount(const std::string& path) const;

    // A small uncompressed 24-bit BMP of one colour with a lighter square in its middle.
    static std::string sampleBmp(int width, int height, uint8_t r, uint8_t g, uint8_t b);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
