// The common failure path of the managers (messages, the once-only session announcement,
// log records) and the upload of the log and crash files to the simulated log host.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/foundation/ov_write_file_tool.h"
#include "app/model/ov_notifications.h"
#include "app/service/ov_base_manager.h"
#include "app/service/ov_business_manager.h"
#include "app/model/ov_user_info.h"
#include "platform/device/network_status.h"
#include "platform/foundation/notifications.h"
#include "tests/service-client/service_fixture.h"

namespace servicetest {
namespace {

using platform::Dict;
using platform::NetworkReachability;
using platform::NetworkStatus;
using platform::Value;

constexpr const char* kSessionMessage = "验证用户信息失败，请重新登录";

class FailurePathTest : public ServiceClientTest {
  protected:
    void SetUp() override {
        ServiceClientTest::SetUp();
        observer_ = platform::NotificationCenter::shared().observe(
            kNotificationSessionFailure,
            [this](const platform::Notification&) { events_.push_back("notification"); });
    }

    OVBaseManager& manager() { return OVBusinessManager::sharedBusinessManager(); }

    std::string message(const Dict& reply) {
        std::string out = "<none>";
        manager().handleErrorFaileMsgBlock(reply, [&](const std::string& m) {
            events_.push_back("callback");
            out = m;
        });
        return out;
    }

    // The records appended to log.txt so far, without the writer's time stamp and tab.
    std::vector<std::string> records() {
        std::vector<std::string> out;
        std::string content =
            OVWriteFileTool::readFile(OVWriteFileTool::logFilePath()).value_or("");
        size_t pos = 0;
        while (pos < content.size()) {
            size_t end = content.find('\n', pos);
            std::string line = content.substr(pos, end - pos + 1);
            pos = end == std::string::npos ? content.size() : end + 1;
            auto tab = line.find('\t');
            out.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
        }
        return out;
    }

    std::vector<std::string> events_;
    platform::ObserverToken observer_;
};

TEST_F(FailurePathTest, MessagesFollowTheErrorCode) {
    struct Case {
        const char* name;
        Dict reply;
        std::string message;
        std::string record;
    };
    const Case cases[] = {
        {"no network", Dict{{"errorCode", -1009}, {"errorMsg", "x"}}, "网络不给力，请稍后重试",
         "\ttype=5\tstatus=1\tnet=0\n"},
        {"signalling", Dict{{"errorCode", -1}, {"taskid", "T1"}}, "信令请求出错",
         "\ttype=4\ttaskid=T1\terrorCode=-1\n"},
        {"camera offline", Dict{{"errorCode", 441}, {"errorMsg", "x"}}, "摄像机离线了！",
         "\ttype=4\ttaskid=(null)\terrorCode=441\n"},
        {"camera offline as text", Dict{{"errorCode", "441"}}, "摄像机离线了！",
         "\ttype=4\ttaskid=(null)\terrorCode=441\n"},
        {"other code", Dict{{"errorCode", 409}, {"errorMsg", "已被绑定"}, {"taskid", "T2"}},
         "已被绑定", "\ttype=4\ttaskid=T2\terrorCode=409\n"},
        {"no errorCode", Dict{{"errorMsg", "只有消息"}}, "只有消息",
         "\ttype=4\ttaskid=(null)\terrorCode=(null)\n"},
        {"nothing at all", Dict::dict(), "", "\ttype=4\ttaskid=(null)\terrorCode=(null)\n"},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        EXPECT_EQ(message(c.reply), c.message);
        EXPECT_EQ(events_, std::vector<std::string>{"callback"});
        auto written = records();
        ASSERT_EQ(written.size(), ++n);
        EXPECT_EQ(written.back(), c.record);
    }
    EXPECT_FALSE(OVUserInfo::sharedUser().sessionFailure());
}

TEST_F(FailurePathTest, SessionFailureIsAnnouncedOnceBeforeTheCallback) {
    for (int code : {442, 452, -109997}) {
        SCOPED_TRACE(code);
        OVUserInfo::sharedUser().setSessionFailure(false);
        events_.clear();
        EXPECT_EQ(message(Dict{{"errorCode", code}, {"errorMsg", "server text"}}), kSessionMessage);
        EXPECT_EQ(events_, (std::vector<std::string>{"notification", "callback"}));
        EXPECT_TRUE(OVUserInfo::sharedUser().sessionFailure());

        events_.clear();
        EXPECT_EQ(message(Dict{{"errorCode", 442}}), "");
        EXPECT_EQ(events_, std::vector<std::string>{"callback"});
    }
}

TEST_F(FailurePathTest, DictionaryVariantHandsOnTheSameReply) {
    Dict reply{{"errorCode", 442}, {"errorMsg", "m"}, {"taskid", "T9"}, {"extra", 1}};
    Dict got;
    manager().handleErrorFaileDictBlock(reply, [&](const Dict& d) {
        events_.push_back("callback");
        got = d;
    });
    EXPECT_EQ(got, reply);
    EXPECT_EQ(events_, (std::vector<std::string>{"notification", "callback"}));

    manager().handleErrorFaileDictBlock(Dict{{"errorCode", -1009}}, nullptr);
    auto written = records();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], "\ttaskid=T9\terrorCode=442\n");
    EXPECT_EQ(written[1], "\tstatus=1\tnet=0\n");
}

TEST_F(FailurePathTest, NoNetworkRecordTellsReachabilityAndRoute) {
    struct Case {
        NetworkStatus status;
        const char* record;
    };
    const Case cases[] = {
        {NetworkStatus::ReachableViaWiFi, "\ttype=5\tstatus=1\tnet=0\n"},
        {NetworkStatus::ReachableViaWWAN, "\ttype=5\tstatus=1\tnet=1\n"},
        {NetworkStatus::NotReachable, "\ttype=5\tstatus=2\tnet=-1\n"},
        {NetworkStatus::Unknown, "\ttype=5\tstatus=1\tnet=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        NetworkReachability::internet().setStatus(c.status);
        EXPECT_EQ(OVBaseManager::isReachable(), c.status != NetworkStatus::NotReachable);
        message(Dict{{"errorCode", -1009}});
        EXPECT_EQ(records().back(), c.record);
    }
}

TEST_F(FailurePathTest, ALoginLetsTheNextSessionErrorBeAnnouncedAgain) {
    message(Dict{{"errorCode", 442}});
    message(Dict{{"errorCode", 452}});
    loginFully();
    EXPECT_FALSE(OVUserInfo::sharedUser().sessionFailure());
    events_.clear();
    EXPECT_EQ(message(Dict{{"errorCode", 452}}), kSessionMessage);
    EXPECT_EQ(events_, (std::vector<std::string>{"notification", "callback"}));
}

TEST_F(FailurePathTest, ASessionErrorAfterALogoutBeganIsNotAnnounced) {
    // Requests still in flight when the user logs out come back refused by the service.
    loginFully();
    bool loggedOut = false;
    OVBusinessManager::sharedBusinessManager().logoutUserCenter([&] { loggedOut = true; });
    events_.clear();
    EXPECT_EQ(message(Dict{{"errorCode", 442}}), "");
    EXPECT_EQ(message(Dict{{"errorCode", 452}}), "");
    EXPECT_EQ(events_, (std::vector<std::string>{"callback", "callback"}));
    waitFor([&] { return loggedOut; });

    // Once the logout is done, a request made while nobody is logged in is refused and
    // announced, once.
    events_.clear();
    std::string versionFailure = "<none>";
    OVBusinessManager::sharedBusinessManager().checkAppVersion(
        nullptr, [&](const std::string& m) { versionFailure = m; });
    waitFor([&] { return versionFailure != "<none>"; });
    EXPECT_EQ(versionFailure, kSessionMessage);
    EXPECT_EQ(events_, std::vector<std::string>{"notification"});
    EXPECT_EQ(message(Dict{{"errorCode", -109997}}), "");
    EXPECT_EQ(events_, (std::vector<std::string>{"notification", "callback"}));

    loginFully();
    events_.clear();
    EXPECT_EQ(message(Dict{{"errorCode", 442}}), kSessionMessage);
    EXPECT_EQ(events_, (std::vector<std::string>{"notification", "callback"}));
}

// Log upload

class LogUploadTest : public ServiceClientTest {
  protected:
    // Waits for the upload's console line ("上传成功" or "上传失败").
    void waitForUploadResult(size_t count = 1) {
        waitFor([&] {
            return consoleCapture().count("上传成功----") +
                       consoleCapture().count("上传失败----") >=
                   count;
        });
        OVWriteFileTool::waitUntilWritten();
    }
    static std::string logFile() {
        return OVWriteFileTool::readFile(OVWriteFileTool::logFilePath()).value_or("<missing>");
    }
    static std::string crashFile() {
        return OVWriteFileTool::readFile(OVWriteFileTool::crashFilePath()).value_or("<missing>");
    }
};

TEST_F(LogUploadTest, LogFileIsSentAndOnlyTheSentPartRemoved) {
    OVWriteFileTool::writeFile("\ttype=4\ttaskid=A\terrorCode=1\n");
    OVWriteFileTool::writeFile("\ttype=4\ttaskid=B\terrorCode=2\n");
    const std::string sent = logFile();
    sim::LogServerScript slow;
    slow.delaySeconds = 0.5;
    logs_.script(slow);
    OVBaseManager::uploadLog("yuvo_ios.Q.D.T.txt", 0);
    ASSERT_TRUE(logs_.waitForRequests(1, 10));
    // Written while the upload is on its way: stays for the next one.
    OVWriteFileTool::writeFile("\ttype=6\tstatus=1\n");
    waitForUploadResult();

    auto uploads = logs_.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].src, "yuvo_ios");
    EXPECT_EQ(uploads[0].key, "9b7e15d0c4a2f86e3d19b7c0a5e4f2d6");
    EXPECT_EQ(uploads[0].fieldName, "file");
    EXPECT_EQ(uploads[0].fileName, "yuvo_ios.Q.D.T.txt");
    EXPECT_EQ(uploads[0].mimeType, "text/plain");
    EXPECT_EQ(uploads[0].content, sent);
    EXPECT_EQ(uploads[0].cookieHeader, "");
    EXPECT_TRUE(consoleCapture().contains("上传成功----"));
    std::string left = logFile();
    EXPECT_EQ(left.find("taskid=A"), std::string::npos);
    EXPECT_NE(left.find("\ttype=6\tstatus=1\n"), std::string::npos);
    EXPECT_EQ(left.find('\n'), left.size() - 1);  // one line left
}

TEST_F(LogUploadTest, CrashFileGoesUnderItsOwnSource) {
    OVWriteFileTool::writeCarshWithFileName("", "crash record\n");
    OVWriteFileTool::writeFile("log record\n");
    OVBaseManager::uploadLog("yuvo_ios_crash.Q.D.T.txt", 1);
    waitForUploadResult();
    auto uploads = logs_.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].src, "yuvo_ios_crash");
    EXPECT_EQ(uploads[0].key, "e2c90a7d5b1f64e8a03c9d2b7f1e5a40");
    EXPECT_NE(uploads[0].content.find("crash record"), std::string::npos);
    EXPECT_EQ(crashFile(), "");
    EXPECT_NE(logFile().find("log record"), std::string::npos);
}

TEST_F(LogUploadTest, NothingIsSentForAnEmptyOrMissingFileOrAnotherType) {
    OVBaseManager::uploadLog("a.txt", 0);  // no log.txt yet
    ASSERT_TRUE(OVWriteFileTool::writeLogWithFileName(OVWriteFileTool::crashFilePath(), ""));
    OVBaseManager::uploadLog("b.txt", 1);  // empty crash.txt
    OVWriteFileTool::writeFile("something\n");
    OVBaseManager::uploadLog("c.txt", 2);
    settle(0.3);
    EXPECT_EQ(logs_.requestCount(), 0u);
}

TEST_F(LogUploadTest, FileStaysUnlessTheHostReportsErrcodeZero) {
    auto script = [](auto edit) {
        sim::LogServerScript s;
        edit(s);
        return s;
    };
    struct Case {
        const char* name;
        sim::LogServerScript script;
        bool emptied;
    };
    const Case cases[] = {
        {"errcode 0 anywhere in the text",
         script([](auto& s) { s.body = "ok {\"data\":1,\"errcode\":0}"; }), true},
        {"a blank after the colon", script([](auto& s) { s.body = "{\"errcode\": 0}"; }), false},
        {"a refusal", script([](auto& s) { s.body = "{\"errcode\":403}"; }), false},
        {"declared text/html", script([](auto& s) {
             s.body = "{\"errcode\":0}";
             s.contentType = "text/html";
         }),
         false},
        {"HTTP 500", script([](auto& s) {
             s.body = "{\"errcode\":0}";
             s.httpStatus = 500;
         }),
         false},
        {"dropped connection", script([](auto& s) { s.drop = true; }), false},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OVWriteFileTool::clearFile(OVWriteFileTool::logFilePath());
        OVWriteFileTool::writeFile("one record\n");
        logs_.script(c.script);
        OVBaseManager::uploadLog("yuvo_ios.x.txt", 0);
        waitForUploadResult(++n);
        EXPECT_EQ(logFile().empty(), c.emptied) << logFile();
        logs_.clearScripts();
    }
    EXPECT_EQ(logs_.requestCount(), n);
}

}  // namespace
}  // namespace servicetest
