#pragma once

// A simulated log-upload host on 127.0.0.1 over plain http. It takes multipart uploads at
// "/upload?src=<source tag>&key=<key>", checks the key of the source, keeps every upload and
// answers with a text/plain body holding "errcode" (0 when it took the file). Tests script
// other answers: a refusal, another content type, a dropped connection, a delay.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct LogUpload {
    std::string src;
    std::string key;
    std::string fieldName;
    std::string fileName;
    std::string mimeType;
    std::string content;
    std::string cookieHeader;
};

struct LogServerScript {
    // Answers exactly this body in place of {"errcode":0,...}.
    std::optional<std::string> body;
    std::string contentType = "text/plain";
    std::optional<int> httpStatus;
    bool drop = false;
    double delaySeconds = 0;
    int times = 1;  // -1 for all
};

class LogServer {
  public:
    // The keys each source tag must bring.
    static constexpr const char* kLogKey = "9b7e15d0c4a2f86e3d19b7c0a5e4f2d6";
    static constexpr const char* kCrashKey = "e2c90a7d5b1f64e8a03c9d2b7f1e5a40";

    LogServer();
    ~LogServer();
    LogServer(const LogServer&) = delete;
    LogServer& operator=(const LogServer&) = delete;

    bool start();
    void stop();
    int port() const;
    // "http://127.0.0.1:<port>", the host the upload path is appended to.
    std::string baseURL() const;

    void script(LogServerScript script);
    void clearScripts();
    // Every upload request, also refused ones, in arrival order.
    std::vector<LogUpload> uploads() const;
    size_t requestCount() const;
    bool waitForRequests(size_t count, double timeoutSeconds) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
