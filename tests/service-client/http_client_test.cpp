// The HTTP client component against the simulated service and log host: error codes,
// reply checking, concurrency, cancellation and multipart upload.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "platform/device/curl_support.h"
#include "platform/device/http_client.h"
#include "platform/device/network_status.h"
#include "sim/logserver/log_server.h"
#include "sim/service/service_server.h"
#include "tests/support/answer_gate.h"
#include "tests/support/app_test.h"
#include "tests/support/closed_port.h"

namespace {

using platform::HttpError;
using platform::HttpOperation;
using platform::HttpRequest;
using platform::ResponseSerializer;
using platform::Value;

struct Result {
    int successes = 0;
    int failures = 0;
    bool onMainThread = true;
    Value object;
    HttpError error;
    int calls() const { return successes + failures; }
};

class HttpClientTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(service_.start());
        ASSERT_TRUE(logs_.start());
    }
    void TearDown() override {
        logs_.stop();
        service_.stop();
        AppTest::TearDown();
    }

    HttpRequest post(const std::string& path) {
        HttpRequest r;
        r.method = "POST";
        r.url = service_.baseURL() + path;
        r.headers.set("Authorization", sim::kServiceAuthorization);
        r.headers.set("Content-Type", "application/json");
        r.body = R"({"parad":"{}","from":"x"})";
        r.timeoutSeconds = 10;
        r.caFile = sim::ServiceServer::caFile();
        return r;
    }

    std::shared_ptr<HttpOperation> make(
        HttpRequest request, const std::shared_ptr<Result>& out,
        ResponseSerializer serializer = ResponseSerializer::json({"text/html"})) {
        auto op = HttpOperation::make(std::move(request));
        op->setResponseSerializer(std::move(serializer));
        op->setCompletion(
            [out](const HttpOperation&, const Value& object) {
                ++out->successes;
                out->onMainThread = out->onMainThread && platform::isMainThread();
                out->object = object;
            },
            [out](const HttpOperation&, const HttpError& error) {
                ++out->failures;
                out->onMainThread = out->onMainThread && platform::isMainThread();
                out->error = error;
            });
        return op;
    }

    Result run(HttpRequest request,
               ResponseSerializer serializer = ResponseSerializer::json({"text/html"})) {
        auto out = std::make_shared<Result>();
        queue_.addOperation(make(std::move(request), out, std::move(serializer)));
        EXPECT_TRUE(runUntil([&] { return out->calls() > 0; }));
        runUntil([] { return false; }, 0.05);
        return *out;
    }

    sim::ServiceServer service_;
    sim::LogServer logs_;
    platform::HttpOperationQueue queue_;
};

TEST_F(HttpClientTest, RepliesAndErrorsCarryThePlatformCodes) {
    struct Case {
        const char* name;
        std::function<void(sim::ServiceServer&, HttpRequest&)> setUp;
        int code;                 // 0: success
        const char* description;  // the phone's words, all a screen may show
    };
    const Case cases[] = {
        {"json declared text/html", [](auto&, auto&) {}, 0, ""},
        {"declared application/json",
         [](auto& t, auto&) {
             sim::ServiceScript s;
             s.contentType = "application/json";
             t.script("/x", s);
         },
         platform::http_error::kCannotDecodeContentData, "无法解码原始数据。"},
        {"not json",
         [](auto& t, auto&) {
             sim::ServiceScript s;
             s.body = "<html>oops</html>";
             t.script("/x", s);
         },
         platform::http_error::kJsonReadCorrupt, "未能读取数据，因为它的格式不正确。"},
        {"status 500",
         [](auto& t, auto&) {
             sim::ServiceScript s;
             s.httpStatus = 500;
             t.script("/x", s);
         },
         platform::http_error::kBadServerResponse, "服务器响应错误。"},
        {"dropped connection",
         [](auto& t, auto&) {
             sim::ServiceScript s;
             s.drop = true;
             t.script("/x", s);
         },
         platform::http_error::kNetworkConnectionLost, "网络连接已中断。"},
        {"stall past the time-out",
         [](auto& t, HttpRequest& r) {
             sim::ServiceScript s;
             s.delaySeconds = 5;
             t.script("/x", s);
             r.timeoutSeconds = 0.3;
         },
         platform::http_error::kTimedOut, "请求超时。"},
        {"closed port",
         [](auto&, HttpRequest& r) {
             static const platform::testsupport::ClosedPort closed;
             r.url = "https://127.0.0.1:" + std::to_string(closed.port()) + "/x";
         },
         platform::http_error::kCannotConnectToHost, "未能连接到服务器。"},
        {"untrusted certificate", [](auto&, HttpRequest& r) { r.caFile.clear(); },
         platform::http_error::kServerCertificateUntrusted, "此服务器的证书无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = post("/x");
        c.setUp(service_, request);
        Result r = run(request);
        EXPECT_EQ(r.calls(), 1);
        EXPECT_TRUE(r.onMainThread);
        if (c.code == 0) {
            EXPECT_EQ(r.successes, 1);
            EXPECT_EQ(r.object["errorCode"].integerValue(), 442);  // no session
        } else {
            EXPECT_EQ(r.failures, 1);
            EXPECT_EQ(r.error.code, c.code) << r.error.describe();
            // The library's or the reply's own words stay with the error, for the log.
            EXPECT_EQ(r.error.description, c.description);
            EXPECT_FALSE(r.error.reason.empty());
            EXPECT_NE(r.error.describe().find(r.error.reason), std::string::npos);
        }
        service_.clearScripts();
    }
}

// The five failures a person meets most, in the phone's words; libcurl's own text stays in
// the reason, for the log.
TEST(HttpErrorTest, TransportFailuresReadInThePhonesWords) {
    struct Case {
        CURLcode curl;
        int code;
        const char* description;
    };
    const Case cases[] = {
        {CURLE_OPERATION_TIMEDOUT, platform::http_error::kTimedOut, "请求超时。"},
        {CURLE_COULDNT_CONNECT, platform::http_error::kCannotConnectToHost, "未能连接到服务器。"},
        {CURLE_COULDNT_RESOLVE_HOST, platform::http_error::kCannotFindHost,
         "未能找到使用指定主机名的服务器。"},
        {CURLE_PEER_FAILED_VERIFICATION, platform::http_error::kServerCertificateUntrusted,
         "此服务器的证书无效。"},
        {CURLE_FILESIZE_EXCEEDED, platform::http_error::kDataLengthExceedsMaximum,
         "资源超过了最大大小。"},
        // One the table does not name reads as unknown, whichever transfer met it.
        {CURLE_TOO_MANY_REDIRECTS, platform::http_error::kUnknown, "发生了未知错误。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const HttpError withDetail = platform::httpErrorFromCurl(c.curl, "the library's words");
        EXPECT_EQ(withDetail.code, c.code);
        EXPECT_EQ(withDetail.description, c.description);
        EXPECT_EQ(withDetail.reason, "the library's words");
        const HttpError bare = platform::httpErrorFromCurl(c.curl);
        EXPECT_EQ(bare.description, c.description);
        EXPECT_EQ(bare.reason, curl_easy_strerror(c.curl));
    }
}

// What belongs to one host goes only where scheme, host and port are the same, as libcurl
// reads them: an address that only looks like the host's is another host.
TEST(SameOriginTest, SchemeHostAndPortAsATransferReadsThem) {
    const std::string own = "http://127.0.0.1:8080";
    struct Case {
        std::string url;
        bool same;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/thumb/a.jpg", true},
        {"HTTP://127.0.0.1:8080/x?y#z", true},
        {"http://127.0.0.1:8081/thumb/a.jpg", false},
        {"https://127.0.0.1:8080/thumb/a.jpg", false},
        {"http://localhost:8080/thumb/a.jpg", false},
        {"http://127.0.0.1:8080@pictures.example/a.jpg", false},
        {"http://pictures.example/?http://127.0.0.1:8080", false},
        {"127.0.0.1:8080/a.jpg", false},
        {"", false},
        {"not an address", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(platform::sameOrigin(c.url, own), c.same);
    }
    // A port left out is the scheme's own.
    EXPECT_TRUE(
        platform::sameOrigin("https://API.okavo.example/app", "https://api.okavo.example:443"));
    EXPECT_TRUE(platform::sameOrigin("http://api.okavo.example:80/a", "http://api.okavo.example"));
    EXPECT_FALSE(platform::sameOrigin("http://api.okavo.example/a", "https://api.okavo.example"));
}

TEST_F(HttpClientTest, EmptyBodyIsNoObjectAndDataKeepsTheBytes) {
    sim::ServiceScript empty;
    empty.body = "";
    empty.contentType = "application/json";  // not checked when there is nothing to parse
    service_.script("/x", empty);
    Result r = run(post("/x"));
    ASSERT_EQ(r.successes, 1);
    EXPECT_TRUE(r.object.isMissing());

    HttpRequest get;
    get.url = service_.thumbnailURL("a.jpg");
    get.caFile = sim::ServiceServer::caFile();
    Result pic = run(get, ResponseSerializer::data({"image/jpeg"}));
    ASSERT_EQ(pic.successes, 1);
    const auto& bytes = pic.object.byteValue();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), service_.thumbnailBytes());
}

TEST_F(HttpClientTest, OfflineFailsAtOnceWithoutSending) {
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::NotReachable);
    platform::NetworkReachability::localWiFi().setStatus(platform::NetworkStatus::NotReachable);
    Result r = run(post("/x"));
    EXPECT_EQ(r.failures, 1);
    EXPECT_EQ(r.error.code, platform::http_error::kNotConnectedToInternet);
    EXPECT_EQ(r.error.description, "似乎已断开与互联网的连接。");
    EXPECT_TRUE(service_.requests().empty());
}

// A reply larger than the request allows is refused before it is held, whether its length
// is declared (nothing of the body is read) or found as it comes (reading stops at the
// limit): the service goes on offering hundreds of megabytes and is hung up on early.
TEST_F(HttpClientTest, AReplyOverItsLimitIsRefusedBeforeItIsHeld) {
    constexpr uint64_t kHuge = 400ull << 20;
    constexpr size_t kLimit = HttpRequest::kDefaultMaxResponseBytes;
    struct Case {
        const char* name;
        uint64_t bytes;
        bool declareLength;
        bool refused;
    };
    const Case cases[] = {
        {"400 MB declared", kHuge, true, true},
        {"400 MB chunked", kHuge, false, true},
        {"one byte over the limit, chunked", kLimit + 1, false, true},
        {"the limit itself, declared", kLimit, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = service_.streamedBytesSent();
        sim::ServiceScript huge;
        huge.streamedBytes = c.bytes;
        huge.declareLength = c.declareLength;
        service_.script("/x", huge);
        platform::ConsoleCapture log;
        auto out = std::make_shared<Result>();
        auto op = make(post("/x"), out, ResponseSerializer::data());
        queue_.addOperation(op);
        ASSERT_TRUE(runUntil([&] { return out->calls() > 0; }, 60));
        const uint64_t sent = service_.streamedBytesSent() - before;
        if (!c.refused) {
            EXPECT_EQ(out->successes, 1) << out->error.describe();
            EXPECT_EQ(out->object.byteValue().size(), c.bytes);
            continue;
        }
        ASSERT_EQ(out->failures, 1);
        EXPECT_EQ(out->error.code, platform::http_error::kDataLengthExceedsMaximum);
        EXPECT_EQ(out->error.description, "资源超过了最大大小。");
        EXPECT_TRUE(log.contains("the reply is larger than " + std::to_string(kLimit)));
        // Nothing of it is kept, and the service was stopped far short of its offer: what
        // went is the limit and what the two ends' socket buffers took in.
        EXPECT_TRUE(op->response().body.empty());
        EXPECT_LT(sent, kLimit + (32u << 20));
        if (c.declareLength) EXPECT_LT(sent, 32u << 20) << "refused on the declared length";
    }
}

TEST_F(HttpClientTest, RunsTwentyRequestsAtOnce) {
    // Answers are held until twenty requests have landed, however long their connects take.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::ServiceScript slow;
    slow.beforeAnswer = [gate] { gate->pass(); };
    slow.times = -1;
    service_.script("/slow", slow);
    auto done = std::make_shared<int>(0);
    std::vector<std::shared_ptr<Result>> results;
    for (int i = 0; i < 24; ++i) {
        auto out = std::make_shared<Result>();
        results.push_back(out);
        queue_.addOperation(make(post("/slow"), out));
    }
    EXPECT_TRUE(service_.waitForRequests("/slow", 20, 20.0));
    gate->letGo();
    ASSERT_TRUE(runUntil(
        [&] {
            for (auto& r : results) {
                if (r->calls() == 0) return false;
            }
            return true;
        },
        20.0));
    for (auto& r : results) EXPECT_EQ(r->successes, 1);
    EXPECT_GE(queue_.peakConcurrency(), 20u);
    EXPECT_GE(service_.peakConcurrency(), 20u);
}

// The workers a burst started end once idle past the limit, at the next operation added; an
// operation added then still runs. A queue told it gets no more ends its waiting workers.
TEST_F(HttpClientTest, WorkersABurstStartedEndWhenIdlePastTheLimit) {
    platform::HttpOperationQueue burst(8, 0.05);
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::ServiceScript slow;
    slow.beforeAnswer = [gate] { gate->pass(); };
    slow.times = 6;
    service_.script("/slow", slow);
    std::vector<std::shared_ptr<Result>> results;
    for (int i = 0; i < 6; ++i) {
        results.push_back(std::make_shared<Result>());
        burst.addOperation(make(post("/slow"), results.back()));
    }
    ASSERT_TRUE(service_.waitForRequests("/slow", 6, 20.0));
    EXPECT_EQ(burst.workerCount(), 6u);
    gate->letGo();
    ASSERT_TRUE(burst.waitUntilAllOperationsAreFinished(20.0));

    // A worker counts as idle once it waits again: each round waits past the limit first.
    bool shrunk = false;
    for (int round = 0; round < 50 && !shrunk; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto out = std::make_shared<Result>();
        burst.addOperation(make(post("/x"), out));
        shrunk = burst.workerCount() == 1;
        ASSERT_TRUE(runUntil([&] { return out->calls() > 0; }));
        EXPECT_EQ(out->successes, 1);
    }
    EXPECT_TRUE(shrunk);
    // A queue that will get no more work lets its waiting workers go at once.
    bool ended = false;
    for (int round = 0; round < 50 && !ended; ++round) {
        burst.endIdleWorkers();
        ended = burst.workerCount() == 0;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(ended);
    ASSERT_TRUE(runUntil([&] {
        for (auto& r : results) {
            if (r->calls() == 0) return false;
        }
        return true;
    }));
    for (auto& r : results) EXPECT_EQ(r->successes, 1);
}

TEST_F(HttpClientTest, CancelEndsQueuedOperationsUnsentAndAbortsRunningOnes) {
    platform::HttpOperationQueue narrow(1);
    sim::ServiceScript stall;
    stall.delaySeconds = 60;
    service_.script("/stall", stall);
    auto running = std::make_shared<Result>();
    auto queued = std::make_shared<Result>();
    auto runningOp = make(post("/stall"), running);
    auto queuedOp = make(post("/queued"), queued);
    narrow.addOperation(runningOp);
    narrow.addOperation(queuedOp);
    ASSERT_TRUE(service_.waitForRequests("/stall", 1, 10));
    ASSERT_EQ(narrow.operations().size(), 2u);
    EXPECT_EQ(narrow.operations()[0], runningOp);

    queuedOp->cancel();
    ASSERT_TRUE(runUntil([&] { return queued->calls() > 0; }));
    EXPECT_EQ(queued->error.code, platform::http_error::kCancelled);
    EXPECT_EQ(narrow.operations().size(), 1u);

    // Aborted well before the server's 60 s and before the 10 s wait gives up.
    runningOp->cancel();
    ASSERT_TRUE(runUntil([&] { return running->calls() > 0; }));
    EXPECT_EQ(running->error.code, platform::http_error::kCancelled);
    runUntil([] { return false; }, 0.05);
    EXPECT_EQ(running->calls(), 1);
    EXPECT_EQ(queued->calls(), 1);
    EXPECT_TRUE(service_.requests("/queued").empty());

    // A cancel after the end changes nothing.
    runningOp->cancel();
    runUntil([] { return false; }, 0.05);
    EXPECT_EQ(running->calls(), 1);
}

TEST_F(HttpClientTest, MultipartUploadCarriesTheFilePart) {
    platform::HttpRequestOperationManager manager;
    manager.responseSerializer() = ResponseSerializer::data({"text/plain"});
    auto out = std::make_shared<Result>();
    manager.POST(
        logs_.baseURL() + "/upload?src=yuvo_ios&key=" + sim::LogServer::kLogKey,
        {{"file", "yuvo_ios.a.b.c.txt", "text/plain", "line one\nline two\n"}},
        [out](const HttpOperation&, const Value& object) {
            ++out->successes;
            out->object = object;
        },
        [out](const HttpOperation&, const HttpError& error) {
            ++out->failures;
            out->error = error;
        });
    ASSERT_TRUE(runUntil([&] { return out->calls() > 0; }));
    ASSERT_EQ(out->successes, 1) << out->error.describe();
    auto uploads = logs_.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].fieldName, "file");
    EXPECT_EQ(uploads[0].fileName, "yuvo_ios.a.b.c.txt");
    EXPECT_EQ(uploads[0].mimeType, "text/plain");
    EXPECT_EQ(uploads[0].content, "line one\nline two\n");
    EXPECT_EQ(uploads[0].src, "yuvo_ios");
}

}  // namespace
