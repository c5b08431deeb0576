#include "sim/logserver/log_server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/common/loopback_server.h"

namespace sim {

struct LogServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::vector<LogServerScript> scripts;
    std::vector<LogUpload> uploads;
    size_t requests = 0;

    std::optional<LogServerScript> takeScript() {
        std::lock_guard lock(mutex);
        if (scripts.empty()) return std::nullopt;
        LogServerScript s = scripts.front();
        if (scripts.front().times > 0 && --scripts.front().times == 0) {
            scripts.erase(scripts.begin());
        }
        return s;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        LogUpload upload;
        upload.src = req.get_param_value("src");
        upload.key = req.get_param_value("key");
        upload.cookieHeader = req.get_header_value("Cookie");
        if (!req.files.empty()) {
            const auto& [field, file] = *req.files.begin();
            upload.fieldName = field;
            upload.fileName = file.filename;
            upload.mimeType = file.content_type;
            upload.content = file.content;
        }
        {
            std::lock_guard lock(mutex);
            uploads.push_back(upload);
            ++requests;
        }
        changed.notify_all();
        auto script = takeScript();
        if (script && script->delaySeconds > 0) {
            std::unique_lock lock(mutex);
            if (changed.wait_for(lock, std::chrono::duration<double>(script->delaySeconds),
                                 [this] { return stopping; })) {
                res.status = 503;
                return;
            }
        }
        if (script && script->drop) {
            res.set_content_provider(64, script->contentType,
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (script && script->httpStatus) res.status = *script->httpStatus;
        if (script && script->body) {
            res.set_content(*script->body, script->contentType);
            return;
        }
        bool keyOk = (upload.src == "yuvo_ios" && upload.key == kLogKey) ||
                     (upload.src == "yuvo_ios_crash" && upload.key == kCrashKey);
        std::string type = script ? script->contentType : "text/plain";
        if (!keyOk) {
            res.set_content("{\"errcode\":403,\"errmsg\":\"bad key\"}", type);
        } else if (upload.fieldName != "file" || upload.content.empty()) {
            res.set_content("{\"errcode\":400,\"errmsg\":\"no file\"}", type);
        } else {
            res.set_content("{\"errcode\":0,\"errmsg\":\"ok\"}", type);
        }
    }
};

LogServer::LogServer() : impl_(std::make_unique<Impl>()) {}
LogServer::~LogServer() {
    stop();
}

bool LogServer::start() {
    Impl& d = *impl_;
    d.server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    d.server.set_tcp_nodelay(true);
    d.server.Post("/upload",
                  [&d](const httplib::Request& q, httplib::Response& r) { d.handle(q, r); });
    d.port = bindLoopback(d.server);
    if (d.port <= 0) return false;
    d.thread = serveInBackground(d.server);
    return waitUntilListening({&d.server});
}

void LogServer::stop() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.changed.notify_all();
    stopServing(&d.server, d.thread);
}

int LogServer::port() const {
    return impl_->port;
}

std::string LogServer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void LogServer::script(LogServerScript script) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.push_back(std::move(script));
}

void LogServer::clearScripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

std::vector<LogUpload> LogServer::uploads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->uploads;
}

size_t LogServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

bool LogServer::waitForRequests(size_t count, double timeoutSeconds) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                   [&] { return impl_->requests >= count; });
}

}  // namespace sim
