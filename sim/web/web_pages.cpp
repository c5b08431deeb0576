/*
 * Serves a fixed list of small HTML pages over http on a loopback port and records the requests it
 * gets. start() routes GETs of any path to Impl::handle, which logs the request first and then
 * answers with the page whose path matches, or with a 404 page. The request list is shared between
 * the server's worker threads and the caller, so both take the mutex; the page list is filled in
 * the constructor and only read afterwards, so it goes without one. The destructor stops the
 * server too.
 */
#include "sim/web/web_pages.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#include "sim/common/loopback_server.h"

namespace sim {

namespace {

// Quotes stay as they are, because the result is only put between tags and not inside an
// attribute. "a<b" becomes "a&lt;b".
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for a negative char, which a byte
               // above 127 can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// When a header was sent more than once, the first recorded value is returned.
std::string WebRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return "";
}

struct WebPageHost::Impl {
    std::vector<WebPage> pages;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::vector<WebRequest> requests;

    void handle(const httplib::Request& req, httplib::Response& res) {
        WebRequest seen{req.path, {}};
        // A repeated header gets one entry per value, which is why the headers are a list of pairs
        // and not a map.
        for (const auto& [name, value] : req.headers) seen.headers.emplace_back(name, value);
        {
            // The lock covers only the append, so the workers can build their pages in parallel.
            std::lock_guard lock(mutex);
            requests.push_back(std::move(seen));
        }
        auto page = std::find_if(pages.begin(), pages.end(),
                                 [&](const WebPage& p) { return p.path == req.path; });
        if (page == pages.end()) {
            res.status = 404;
            res.set_content(html({req.path, "找不到网页", "这里没有这个网页。"}),
                            "text/html; charset=utf-8");
            return;
        }
        res.set_content(html(*page), "text/html; charset=utf-8");
    }
};

WebPageHost::WebPageHost(std::vector<WebPage> pages) : impl_(std::make_unique<Impl>()) {
    impl_->pages = std::move(pages);
}

WebPageHost::~WebPageHost() {
    stop();
}

bool WebPageHost::start() {
    Impl& d = *impl_;
    // The server takes ownership of the pool.
    d.server.new_task_queue = [] { return new httplib::ThreadPool(4); };
    d.server.Get(".*", [&d](const httplib::Request& q, httplib::Response& r) { d.handle(q, r); });
    d.port = bindLoopback(d.server);
    // No thread has been started at this point, and port() keeps the value that the failed bind
    // gave.
    if (d.port <= 0) return false;
    d.thread = serveInBackground(d.server);
    return waitUntilListening({&d.server});
}

void WebPageHost::stop() {
    stopServing(&impl_->server, impl_->thread);
}

int WebPageHost::port() const {
    return impl_->port;
}

std::string WebPageHost::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

const std::vector<WebPage>& WebPageHost::pages() const {
    return impl_->pages;
}

std::vector<WebRequest> WebPageHost::requests() const {
    // Returns a copy made under the lock, so the caller can walk it while the server goes on
    // recording.
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::string WebPageHost::html(const WebPage& page) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + escape(page.title) +
           "</title></head>\n<body><p>" + escape(page.text) + "</p></body></html>\n";
}

std::vector<WebPage> WebPageHost::servicePages() {
    return {
        {"/", "Tessel 商城", "Tessel 智能摄像机和配件。"},
        {"/wap/sdfuixcvjsadhdfv.html", "购买摄像机", "选一台 Tessel 智能摄像机。"},
        {"/wap/iosxcjvhakyewdhsfajk.html", "常见问题",
         "摄像机离线了怎么办？先看看家里的无线网络。"},
        {"/wap/newappagreementapp1.html", "免责协议", "使用本产品即表示您同意本协议。"},
        {"/wap/newappagreementapp2.html", "隐私保护说明", "我们只为提供服务而使用您的信息。"},
        {"/wap/newappagreementapp3.html", "产品软件许可协议", "本软件许可您个人使用。"},
        {"/wap/newdevagreement.html", "摄像机开放协议",
         "公开摄像机后，所有人都能看到它的画面。请勿拍摄他人的隐私。"},
    };
}

std::vector<WebPage> WebPageHost::forumPages() {
    return {
        {"/thread-5268201-1-1.html", "家庭防护", "用摄像机照看家里的几个办法。"},
        {"/forum-2145-1.html", "去论坛吐槽", "说说你的想法。"},
    };
}

}  // namespace sim
