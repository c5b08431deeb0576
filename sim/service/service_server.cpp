#include "sim/service/service_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include <jpeglib.h>
#include <sys/socket.h>

#include "sim/common/cookie_header.h"
#include "sim/common/loopback_server.h"
#include "sim/common/test_ca.h"
#include "sim/service/service_wire.h"

namespace sim {

namespace {

using nlohmann::json;

bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::map<std::string, std::string> parseCookies(const std::string& header) {
    auto out = splitCookieHeader(header);
    for (auto& [name, value] : out) value = percentDecode(value);
    return out;
}

std::string randomToken(std::mt19937_64& rng, int length) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < length; ++i) s.push_back(digits[rng() % 16]);
    return s;
}

// A picture of `components` samples a pixel (1: grey, 3: red, green, blue), row by row.
std::string encodeJpeg(int w, int h, int components, const std::vector<JSAMPLE>& samples) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 80, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {const_cast<JSAMPLE*>(samples.data()) +
                            size_t(cinfo.next_scanline) * size_t(w) * size_t(components)};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

// A small grey gradient standing in for a camera's thumbnail.
std::string thumbnailJpeg() {
    const int w = 32, h = 18;
    std::vector<JSAMPLE> grey(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            grey[size_t(y) * size_t(w) + size_t(x)] = JSAMPLE((x * 8 + y * 4) & 0xFF);
    }
    return encodeJpeg(w, h, 1, grey);
}

struct Session {
    std::string qid;
    std::string pushKey;
    uint64_t order = 0;
};

}  // namespace

std::string sampleJpeg(int width, int height, int variant) {
    const int w = std::max(1, width), h = std::max(1, height);
    std::vector<JSAMPLE> rgb(size_t(w) * size_t(h) * 3);
    // A sky over a floor, with a square that moves with the variant: each picture differs.
    const int bx = (variant * 37) % std::max(1, w - h / 3), by = h / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            JSAMPLE* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            const bool box = x >= bx && x < bx + h / 3 && y >= by && y < by + h / 3;
            if (box) {
                p[0] = JSAMPLE(200), p[1] = JSAMPLE(60 + variant * 13 % 120), p[2] = JSAMPLE(40);
            } else if (y < h / 2) {
                p[0] = JSAMPLE(90 + y * 60 / h), p[1] = JSAMPLE(140 + y * 80 / h), p[2] = 220;
            } else {
                p[0] = JSAMPLE(120 + x * 40 / w), p[1] = JSAMPLE(100), p[2] = JSAMPLE(80);
            }
        }
    }
    return encodeJpeg(w, h, 3, rgb);
}

std::string ServiceRequestRecord::header(const std::string& name) const {
    std::string found;
    for (const auto& [k, v] : headers) {
        if (equalsNoCase(k, name)) found = v;
    }
    return found;
}

std::string ServiceRequestRecord::cookie(const std::string& name) const {
    auto it = cookies.find(name);
    return it == cookies.end() ? std::string() : it->second;
}

struct ServiceServer::Impl {
    explicit Impl(Options o) : options(o), rng(std::random_device{}()) {}

    Options options;
    std::unique_ptr<httplib::Server> server;
    ServerIdentity identity;
    std::thread thread;
    int port = 0;
    std::string thumbnail = thumbnailJpeg();
    CameraModel model{thumbnail};
    std::atomic<uint64_t> streamed{0};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::mt19937_64 rng;
    std::function<bool(const std::string&, const std::string&, const std::string&)> credentials;
    std::map<std::string, Session> sessions;  // by sid
    uint64_t sessionCounter = 0;
    json versionRecord = json{{"newVersion", "1.0.0"},
                              {"desc", "当前已是最新版本"},
                              {"url", "https://okavo.example/app"},
                              {"status", 0},
                              {"md5", ""}};
    std::map<std::string, Handler> handlers;
    std::map<std::string, std::vector<ServiceScript>> scripts;
    std::vector<ServiceRequestRecord> records;
    size_t inFlight = 0;
    size_t peak = 0;

    // Takes the first script for the path (or "*"), counting it down.
    std::optional<ServiceScript> takeScript(const std::string& path) {
        std::lock_guard lock(mutex);
        for (const std::string& key : {path, std::string("*")}) {
            auto it = scripts.find(key);
            if (it == scripts.end() || it->second.empty()) continue;
            ServiceScript s = it->second.front();
            if (it->second.front().times > 0 && --it->second.front().times == 0) {
                it->second.erase(it->second.begin());
            }
            return s;
        }
        return std::nullopt;
    }

    // Waits up to `seconds`; false when the server is stopping.
    bool sleep(double seconds) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [this] { return stopping; });
    }

    ServiceRequestRecord record(const httplib::Request& req) {
        ServiceRequestRecord r;
        r.method = req.method;
        r.path = req.path;
        auto q = req.target.find('?');
        if (q != std::string::npos) r.query = req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        r.cookieHeader = req.get_header_value("Cookie");
        r.cookies = parseCookies(r.cookieHeader);
        r.body = req.body;
        r.authorizationOk = req.get_header_value("Authorization") == kServiceAuthorization;
        r.envelope = json::parse(req.body, nullptr, false);
        if (r.envelope.is_discarded()) r.envelope = nullptr;
        if (r.envelope.is_object() && r.envelope.contains("parad") &&
            r.envelope["parad"].is_string()) {
            r.parad = json::parse(r.envelope["parad"].get<std::string>(), nullptr, false);
            if (r.parad.is_discarded()) r.parad = nullptr;
        }
        return r;
    }

    // The account id of the request's session, "" when the cookie names none that lives.
    std::string sessionQid(const ServiceRequestRecord& r) {
        std::lock_guard lock(mutex);
        auto it = sessions.find(r.cookie("sid"));
        if (it == sessions.end() || it->second.qid != r.cookie("qid")) return "";
        return it->second.qid;
    }

    json login(const ServiceRequestRecord& r) {
        std::string q = r.cookie("q"), t = r.cookie("t"), qid = r.cookie("qid");
        if (q.empty() || t.empty() || qid.empty()) return reply(442, "用户未登录");
        std::function<bool(const std::string&, const std::string&, const std::string&)> check;
        {
            std::lock_guard lock(mutex);
            check = credentials;
        }
        if (check && !check(q, t, qid)) return reply(442, "验证用户信息失败");
        if (!r.parad.is_object() || !r.parad.contains("clientInfo") ||
            !r.parad["clientInfo"].is_object()) {
            return reply(kBadParameters, "参数错误");
        }
        std::lock_guard lock(mutex);
        Session s{qid, randomToken(rng, 16), ++sessionCounter};
        std::string sid = randomToken(rng, 32);
        sessions[sid] = s;
        json out = reply(0, "登录成功");
        out["sid"] = sid;
        out["pushKey"] = s.pushKey;
        return out;
    }

    json dispatch(const ServiceRequestRecord& r, CameraModel::Later& later) {
        if (r.path == "/app/login") return login(r);
        // The version is asked before anyone logs in.
        if (r.path == "/app/getNewApp") {
            std::lock_guard lock(mutex);
            json out = reply(0, "ok");
            for (auto& [k, v] : versionRecord.items()) out[k] = v;
            return out;
        }
        std::string qid = sessionQid(r);
        if (qid.empty()) return reply(442, "验证用户信息失败");
        if (!r.parad.is_object()) return reply(kBadParameters, "参数错误");
        if (r.path == "/app/logout") {
            std::lock_guard lock(mutex);
            sessions.erase(r.cookie("sid"));
            return reply(0, "ok");
        }
        Handler handler;
        {
            std::lock_guard lock(mutex);
            auto it = handlers.find(r.path);
            if (it != handlers.end()) handler = it->second;
        }
        if (handler) return handler(r, qid);
        CameraModel::Caller caller{qid, r.cookie("sid"), ""};
        {
            std::lock_guard lock(mutex);
            auto it = sessions.find(caller.sid);
            if (it != sessions.end()) caller.pushKey = it->second.pushKey;
        }
        if (auto out = model.answer(r.path, r.parad, caller, later)) return *out;
        return reply(404, "unknown path");
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        ServiceRequestRecord r = record(req);
        {
            std::lock_guard lock(mutex);
            records.push_back(r);
            ++inFlight;
            peak = std::max(peak, inFlight);
        }
        changed.notify_all();
        answer(r, res);
        std::lock_guard lock(mutex);
        --inFlight;
    }

    // `total` blanks in pieces of 64 KB, counted as the connection takes them; a client
    // that hangs up ends it.
    void stream(uint64_t total, bool declareLength, const std::string& type,
                httplib::Response& res) {
        auto piece = std::make_shared<const std::string>(64 * 1024, ' ');
        auto write = [this, piece, total](size_t offset, httplib::DataSink& sink) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(piece->size(), total - offset));
            if (!sink.write(piece->data(), n)) return false;
            streamed += n;
            return true;
        };
        if (declareLength) {
            res.set_content_provider(total, type,
                                     [write](size_t offset, size_t, httplib::DataSink& sink) {
                                         return write(offset, sink);
                                     });
            return;
        }
        res.set_chunked_content_provider(type,
                                         [write, total](size_t offset, httplib::DataSink& sink) {
                                             if (offset >= total) {
                                                 sink.done();
                                                 return true;
                                             }
                                             return write(offset, sink);
                                         });
    }

    void answer(const ServiceRequestRecord& r, httplib::Response& res) {
        const std::string html = "text/html; charset=UTF-8";
        auto script = takeScript(r.path);
        if (script && script->delaySeconds > 0 && !sleep(script->delaySeconds)) {
            res.status = 503;
            return;
        }
        if (script && script->beforeAnswer) script->beforeAnswer();
        if (script && script->drop) {
            res.set_content_provider(64, script->contentType.value_or(html),
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (script && script->httpStatus) res.status = *script->httpStatus;
        std::string type = script && script->contentType ? *script->contentType : html;
        if (script && script->streamedBytes) {
            stream(*script->streamedBytes, script->declareLength, type, res);
            return;
        }
        if (script && script->body) {
            res.set_content(*script->body, type);
            return;
        }
        if (r.method == "GET") {
            if (r.path.rfind("/thumb/", 0) == 0) {
                res.set_content(
                    thumbnail, script && script->contentType ? *script->contentType : "image/jpeg");
            } else {
                res.status = 404;
                res.set_content("not found", "text/plain");
            }
            return;
        }
        if (!r.authorizationOk) {
            res.status = 401;
            res.set_content("unauthorized", "text/plain");
            return;
        }
        json out;
        CameraModel::Later later;
        if (script && script->errorCode) {
            out = reply(*script->errorCode, script->errorMsg);
        } else if (!r.envelope.is_object() || !r.envelope.contains("parad")) {
            out = reply(kBadParameters, "参数错误");
        } else {
            out = dispatch(r, later);
        }
        if (script && script->editReply) script->editReply(out);
        if (later.empty()) {
            res.set_content(out.dump(), type);
            return;
        }
        // Work that must follow the reply (a camera's answer over push) runs once the
        // reply has been written.
        auto body = std::make_shared<std::string>(out.dump());
        res.set_content_provider(
            body->size(), type,
            [body](size_t offset, size_t length, httplib::DataSink& sink) {
                return sink.write(body->data() + offset, length);
            },
            [later = std::move(later)](bool) {
                for (const auto& work : later) work();
            });
    }
};

ServiceServer::ServiceServer() : ServiceServer(Options{}) {}
ServiceServer::ServiceServer(Options options) : impl_(std::make_unique<Impl>(options)) {}
ServiceServer::~ServiceServer() {
    stop();
}

bool ServiceServer::start() {
    Impl& d = *impl_;
    if (d.options.https) {
        d.server = makeLoopbackTlsServer(d.identity);
        if (!d.server) return false;
    } else {
        d.server = std::make_unique<httplib::Server>();
    }
    size_t threads = std::max<size_t>(1, d.options.threads);
    d.server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Replies go out as header and body writes; without this Nagle holds the second one.
    d.server->set_tcp_nodelay(true);
    d.server->set_keep_alive_max_count(1000);
    auto handler = [&d](const httplib::Request& q, httplib::Response& r) { d.handle(q, r); };
    d.server->Post(".*", handler);
    d.server->Get(".*", handler);
    // The library listens with a backlog of 5, so a burst of connects would lose SYNs and
    // wait a second for their retry; the socket is taken here and its backlog raised.
    auto listening = std::make_shared<int>(-1);
    d.server->set_socket_options([listening](socket_t sock) {
        httplib::default_socket_options(sock);
        *listening = sock;
    });
    d.port = bindLoopback(*d.server);
    if (d.port <= 0) return false;
    if (*listening >= 0) ::listen(*listening, 256);
    d.thread = serveInBackground(*d.server);
    return waitUntilListening({d.server.get()});
}

void ServiceServer::stop() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.changed.notify_all();
    d.model.stop();
    stopServing(d.server.get(), d.thread);
}

int ServiceServer::port() const {
    return impl_->port;
}

std::string ServiceServer::baseURL() const {
    return std::string(impl_->options.https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string ServiceServer::caFile() {
    return TestCA::shared().caFile();
}

void ServiceServer::setCredentialCheck(
    std::function<bool(const std::string&, const std::string&, const std::string&)> check) {
    std::lock_guard lock(impl_->mutex);
    impl_->credentials = std::move(check);
}

std::optional<std::string> ServiceServer::sessionOf(const std::string& qid) const {
    std::lock_guard lock(impl_->mutex);
    std::optional<std::string> found;
    uint64_t order = 0;
    for (const auto& [sid, s] : impl_->sessions) {
        if (s.qid == qid && s.order >= order) {
            found = sid;
            order = s.order;
        }
    }
    return found;
}

std::optional<std::string> ServiceServer::pushKeyOf(const std::string& qid) const {
    auto sid = sessionOf(qid);
    if (!sid) return std::nullopt;
    std::lock_guard lock(impl_->mutex);
    return impl_->sessions.at(*sid).pushKey;
}

bool ServiceServer::sessionAlive(const std::string& sid) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessions.count(sid) > 0;
}

void ServiceServer::expireSessions() {
    std::lock_guard lock(impl_->mutex);
    impl_->sessions.clear();
}

void ServiceServer::addCamera(const std::string& qid, nlohmann::json camera) {
    impl_->model.addCamera(qid, std::move(camera));
}

std::vector<nlohmann::json> ServiceServer::cameras(const std::string& qid) const {
    return impl_->model.cameras(qid);
}

CameraModel& ServiceServer::model() {
    return impl_->model;
}

void ServiceServer::setVersionRecord(nlohmann::json record) {
    std::lock_guard lock(impl_->mutex);
    impl_->versionRecord = std::move(record);
}

void ServiceServer::setHandler(const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[path] = std::move(handler);
}

std::string ServiceServer::thumbnailURL(const std::string& name) const {
    return baseURL() + "/thumb/" + name;
}

const std::string& ServiceServer::thumbnailBytes() const {
    return impl_->thumbnail;
}

void ServiceServer::script(const std::string& path, ServiceScript script) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[path].push_back(std::move(script));
}

void ServiceServer::clearScripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

std::vector<ServiceRequestRecord> ServiceServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records;
}

std::vector<ServiceRequestRecord> ServiceServer::requests(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<ServiceRequestRecord> out;
    for (const auto& r : impl_->records) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

void ServiceServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->records.clear();
}

bool ServiceServer::waitForRequests(const std::string& path, size_t count,
                                    double timeoutSeconds) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
        size_t n = 0;
        for (const auto& r : impl_->records) {
            if (path == "*" || r.path == path) ++n;
        }
        return n >= count;
    });
}

uint64_t ServiceServer::streamedBytesSent() const {
    return impl_->streamed.load();
}

size_t ServiceServer::peakConcurrency() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->peak;
}

}  // namespace sim
