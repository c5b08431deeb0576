// Web views against a loopback HTTP server, a closed port and local files.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "sim/common/loopback_server.h"
#include <gtest/gtest.h>

#include "platform/ui/render.h"
#include "platform/ui/web_view.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test.h"
#include "tests/ui2/pixels.h"
#include "tests/support/closed_port.h"

namespace platform::uitest {
namespace {

// A web-page host on 127.0.0.1 with a page, a missing page, redirects and one that answers
// only when released.
class PageHost {
  public:
    PageHost() {
        server_.Get("/help", [this](const httplib::Request&, httplib::Response& res) {
            ++helpServed_;
            res.set_content("<html><head><title>常见问题</title></head><body>帮助</body></html>",
                            "text/html; charset=utf-8");
        });
        // Redirects: to a local file (a scheme no transfer may take) and to itself for ever.
        server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        server_.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/loop");
        });
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; });
            res.set_content("<title>late</title>", "text/html");
        });
        port_ = sim::bindLoopback(server_);
        thread_ = sim::serveInBackground(server_);
        // stop() reaches only a server whose accept loop runs; a test that ends before
        // the loop's thread has started (a load cut short) would wait for it forever.
        listening_ = sim::waitUntilListening({&server_});
    }
    ~PageHost() {
        release();
        sim::stopServing(&server_, thread_);
    }
    bool listening() const { return port_ > 0 && listening_; }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // How many times the server answered "/help": a load the cache answered never got here.
    int helpServed() const { return helpServed_; }

  private:
    httplib::Server server_;
    int port_ = 0;
    bool listening_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::atomic<int> helpServed_{0};
};

class Recorder : public WebViewDelegate {
  public:
    void webViewDidStartLoad(WebView&) override { log.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override { log.push_back("finish"); }
    void webViewDidFailLoad(WebView&, const WebError& e) override {
        log.push_back("fail " + std::to_string(e.code));
        lastError = e;
    }
    size_t ends() const {
        size_t n = 0;
        for (auto& s : log) n += s != "start";
        return n;
    }
    std::vector<std::string> log;
    WebError lastError;
};

class WebViewTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        WebView::clearCache();
        screen = std::make_shared<ViewController>();
        window = showWindow(screen);
        web = std::make_shared<WebView>(screen->view()->bounds());
        screen->view()->addSubview(web);
        recorder = std::make_shared<Recorder>();
        web->setDelegate(recorder);
    }
    // Every load ends by itself, with a page, an error or its own time-out: the wait is for
    // that end, however long a busy machine takes to reach it.
    bool waitForEnds(size_t n) {
        return runUntil([&] { return recorder->ends() >= n; },
                        std::numeric_limits<double>::infinity());
    }
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Window> window;
    std::shared_ptr<WebView> web;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(WebViewTest, AClosedPortFailsTheLoad) {
    platform::testsupport::ClosedPort closed;
    std::string url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/help";
    web->loadRequest(URLRequest::make(url, URLRequestCachePolicy::ReloadRevalidatingCacheData, 10));
    EXPECT_TRUE(web->isLoading());
    EXPECT_TRUE(recorder->log.empty());  // the delegate hears on the main loop, not inside the call
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"start", "fail -1004"}));
    EXPECT_EQ(recorder->lastError.domain, "NSURLErrorDomain");
    EXPECT_EQ(recorder->lastError.failingURL, url);
    // The phone's words; the library's stay in the log.
    EXPECT_EQ(recorder->lastError.description, "未能连接到服务器。");
    EXPECT_FALSE(recorder->lastError.reason.empty());
    EXPECT_FALSE(web->isLoading());
    EXPECT_FALSE(web->page());
    ASSERT_TRUE(web->request());
    EXPECT_EQ(web->request()->cachePolicy, URLRequestCachePolicy::ReloadRevalidatingCacheData);
    EXPECT_DOUBLE_EQ(web->request()->timeoutInterval, 10);
}

TEST_F(WebViewTest, ALoadedPageIsRecorded) {
    PageHost host;
    ASSERT_TRUE(host.listening());
    web->loadRequest(URLRequest::make(host.url("/help")));
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"start", "finish"}));
    ASSERT_TRUE(web->page());
    EXPECT_EQ(web->page()->statusCode, 200);
    EXPECT_EQ(web->page()->mimeType, "text/html");
    EXPECT_EQ(web->page()->title, "常见问题");
    EXPECT_NE(web->page()->body.find("帮助"), std::string::npos);
    EXPECT_EQ(web->stringByEvaluatingJavaScript("document.title"), "常见问题");
    EXPECT_EQ(web->stringByEvaluatingJavaScript("alert(1)"), "");
    // A picture of the screen shows the page's title and words.
    ImagePtr shot = renderView(*web, 1);
    EXPECT_GT(countPixels(*shot, {0, 0, 375, 60}, isDark), 50);
    // A page the server does not have still finishes: its error page shows.
    web->loadRequest(URLRequest::make(host.url("/missing")));
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_EQ(recorder->log.back(), "finish");
    EXPECT_EQ(web->page()->statusCode, 404);
    EXPECT_EQ(web->loadCount(), 2);
}

TEST_F(WebViewTest, ANewLoadOrAStopEndsTheOneInProgress) {
    PageHost host;
    ASSERT_TRUE(host.listening());
    web->loadRequest(URLRequest::make(host.url("/slow")));
    web->loadRequest(URLRequest::make(host.url("/help")));
    ASSERT_TRUE(waitForEnds(2));
    // Every load that started ends once: the first with a cancellation.
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"start", "fail -999", "start", "finish"}));
    EXPECT_EQ(web->page()->title, "常见问题");

    web->loadRequest(URLRequest::make(host.url("/slow")));
    drain();
    web->stopLoading();
    EXPECT_FALSE(web->isLoading());
    ASSERT_TRUE(waitForEnds(3));
    EXPECT_EQ(recorder->log.back(), "fail -999");
    host.release();
    // The late answer of the stopped load changes nothing.
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(recorder->ends(), 3u);
    EXPECT_EQ(web->page()->title, "常见问题");
}

// Pages go the client's one transfer road: http and https only, redirects included, and
// libcurl's results read through the one table of codes with the phone's words.
TEST_F(WebViewTest, RedirectsStayOnHttpAndFailuresReadAsTheSharedTableSays) {
    PageHost host;
    ASSERT_TRUE(host.listening());
    struct Case {
        std::string path;
        int code;
        std::string description;
    };
    const Case cases[] = {
        {"/to-file", web_error::kUnsupportedURL, "不支持的 URL。"},
        // Too many redirects is a code the table does not name: unknown, not "connection lost".
        {"/loop", web_error::kUnknown, "发生了未知错误。"},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        web->loadRequest(URLRequest::make(host.url(c.path)));
        ASSERT_TRUE(waitForEnds(++n));
        EXPECT_EQ(recorder->log.back(), "fail " + std::to_string(c.code));
        EXPECT_EQ(recorder->lastError.description, c.description);
        EXPECT_FALSE(recorder->lastError.reason.empty());  // libcurl's words, for the log
        EXPECT_FALSE(web->page());
    }
}

TEST_F(WebViewTest, ATimeOutFailsTheLoad) {
    PageHost host;
    ASSERT_TRUE(host.listening());
    web->loadRequest(
        URLRequest::make(host.url("/slow"), URLRequestCachePolicy::UseProtocolCachePolicy, 0.3));
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(recorder->log.back(), "fail -1001");
}

TEST_F(WebViewTest, FilesTextsAndBadAddresses) {
    testsupport::TempDir dir("okavo-web");
    std::ofstream(dir / "about.html") << "<html><title>关于</title></html>";
    struct Case {
        std::string url;
        std::string outcome;
    };
    const Case cases[] = {
        {"file://" + (dir / "about.html").string(), "finish"},
        {"file://" + (dir / "gone.html").string(), "fail -1100"},
        {"not a url", "fail -1000"},
        {"", "fail -1000"},
        {"ftp://127.0.0.1/x", "fail -1002"},
        {"about:blank", "finish"},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        web->loadRequest(URLRequest::make(c.url));
        ASSERT_TRUE(waitForEnds(++n));
        EXPECT_EQ(recorder->log.back(), c.outcome);
    }
    web->loadHTMLString("<title>协议</title><p>内容</p>", "http://127.0.0.1/");
    ASSERT_TRUE(waitForEnds(++n));
    EXPECT_EQ(web->page()->title, "协议");
    // A delegate that refuses a load keeps it from starting at all.
    struct Refuser : WebViewDelegate {
        bool webViewShouldStartLoad(WebView&, const URLRequest&, WebViewNavigationType) override {
            return false;
        }
    };
    auto refuser = std::make_shared<Refuser>();
    web->setDelegate(refuser);
    web->loadRequest(URLRequest::make("about:blank"));
    EXPECT_FALSE(web->isLoading());
}

// A page file that has no end (a device that never runs dry) is refused once it passes the
// size limit, instead of being read until memory runs out; one that says it is larger is
// refused without being read at all.
TEST_F(WebViewTest, AFilePagePastTheLimitIsRefusedWithoutReadingItAll) {
    constexpr uintmax_t kLimit = 32 * 1024 * 1024;
    testsupport::TempDir dir("okavo-web");
    // Files of no blocks on the disk, all zeros.
    for (const auto& [name, size] : {std::pair{"at.html", kLimit}, {"past.html", kLimit + 1}}) {
        std::ofstream(dir / name).flush();
        std::filesystem::resize_file(dir / name, size);
    }
    struct Case {
        std::string url;
        std::string outcome;
    };
    const Case cases[] = {
        {"file:///dev/zero", "fail -1103"},
        {"file://" + (dir / "past.html").string(), "fail -1103"},
        {"file://" + (dir / "at.html").string(), "finish"},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        web->loadRequest(URLRequest::make(c.url));
        ASSERT_TRUE(waitForEnds(++n));
        EXPECT_EQ(recorder->log.back(), c.outcome);
        if (c.outcome == "finish") {
            ASSERT_TRUE(web->page());
            EXPECT_EQ(web->page()->body.size(), kLimit);
            continue;
        }
        EXPECT_EQ(recorder->lastError.description, "资源超过了最大大小。");
        EXPECT_FALSE(web->page());
    }
}

TEST_F(WebViewTest, CachePoliciesThatMayAnswerFromTheCache) {
    // The server stays up (a stopped one frees its port for a parallel test's server);
    // its count of answers tells which loads reached it.
    PageHost host;
    ASSERT_TRUE(host.listening());
    std::string url = host.url("/help");
    web->loadRequest(URLRequest::make(url, URLRequestCachePolicy::ReturnCacheDataDontLoad));
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(recorder->log.back(), "fail -1008");  // not cached, and not to be loaded
    EXPECT_EQ(host.helpServed(), 0);
    web->loadRequest(URLRequest::make(url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData));
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_EQ(host.helpServed(), 1);
    web->loadRequest(URLRequest::make(url, URLRequestCachePolicy::ReturnCacheDataElseLoad));
    ASSERT_TRUE(waitForEnds(3));
    EXPECT_EQ(recorder->log.back(), "finish");
    EXPECT_EQ(web->page()->title, "常见问题");
    EXPECT_EQ(host.helpServed(), 1);  // answered from the cache
    web->loadRequest(URLRequest::make(url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData));
    ASSERT_TRUE(waitForEnds(4));
    EXPECT_EQ(recorder->log.back(), "finish");
    EXPECT_EQ(host.helpServed(), 2);  // past the cache to the server
    // Not cached yet: the cache-else-load policy goes to the server.
    web->loadRequest(
        URLRequest::make(host.url("/help?again"), URLRequestCachePolicy::ReturnCacheDataElseLoad));
    ASSERT_TRUE(waitForEnds(5));
    EXPECT_EQ(recorder->log.back(), "finish");
    EXPECT_EQ(host.helpServed(), 3);
}

TEST_F(WebViewTest, EdgeShadowsCanBeHiddenAndAGoneViewHearsNothing) {
    web->setOpaque(false);
    web->setBackgroundColor(Color::clear());
    web->setScalesPageToFit(true);
    web->setDataDetectorTypes(DataDetectorNone);
    int shadows = 0;
    for (auto& v : web->scrollView()->subviews()) {
        if (dynamic_cast<ImageView*>(v.get())) {
            ++shadows;
            EXPECT_FALSE(v->isHidden());
        }
    }
    EXPECT_GT(shadows, 0);
    hidePictureViews(*web);
    for (auto& v : web->scrollView()->subviews()) {
        if (dynamic_cast<ImageView*>(v.get())) {
            EXPECT_TRUE(v->isHidden());
        }
    }
    EXPECT_FALSE(web->scrollView()->isHidden());  // only the pictures
    EXPECT_TRUE(web->scalesPageToFit());

    PageHost host;
    ASSERT_TRUE(host.listening());
    web->loadRequest(URLRequest::make(host.url("/slow")));
    web->removeFromSuperview();
    web.reset();
    host.release();
    runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(recorder->log.empty());
}

}  // namespace
}  // namespace platform::uitest
