/*
 * Checks what the shared user record keeps in memory, in user defaults and in the account's
 * database row, and which of these come back after relaunch(). Tests set up login state through
 * the fixture, change the record through its setters, then relaunch and fetch
 * OVUserInfo::sharedUser() again before looking at the result. A login needs both cookie values
 * from the user-centre session and the record's own sid, so the helper that plants cookies resets
 * that session. Later tests cover copying, the head picture flags and reads from a second thread.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/store/ov_db_tool.h"
#include "app/model/ov_user_info.h"
#include "app/service/tluc_session.h"
#include "app/service/uc_cookies.h"
#include "app/service/uc_store.h"
#include "app/service/user_center_request.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/image.h"
#include "tests/support/app_test.h"

namespace {

using Text = std::optional<std::string>;

class SessionTest : public platform::testsupport::AppTest {
  protected:
    // The record reads the store and the user-centre session as at the app's launch.
    void SetUp() override {
        AppTest::SetUp();
        OVAppHooks::install();
    }

    // What a user-centre login leaves behind: the q and t cookies in the jar and the
    // stored profile; the session reads them back as at a launch.
    void userCentreHas(const Text& q, const Text& t, const Text& headPic = std::nullopt) {
        std::vector<HTTPCookie> jar;
        // A missing value and an empty one differ here: std::nullopt adds no cookie, while "" adds
        // a cookie whose value is empty. With q "" and t "T1" the jar holds two cookies; with q
        // missing it holds one.
        for (const auto& [name, value] : {std::pair{"q", q}, std::pair{"t", t}}) {
            if (!value) continue;
            HTTPCookie c;
            c.name = name;
            c.value = *value;
            c.domain = ".okavo.example";
            jar.push_back(c);
        }
        // Clears what an earlier call saved, so a case that leaves out q or t cannot pick up the
        // cookie of the case before it. When both are missing, this is the only save.
        UserCenterRequest::saveCookies(std::nullopt);
        if (!jar.empty()) UserCenterRequest::saveCookies(jar);
        // Written only when given; a call without a picture leaves any stored head_pic as it was.
        if (headPic) uc::writeProtected("head_pic", platform::Value(*headPic));
        // Must come last: the session has to be read back after the cookies and the profile are in
        // place.
        TLUCSession::resetForTesting();
    }

    platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    bool stored(const char* key) { return defaults().objectForKey(key).exists(); }

    // A distinct picture handle; the record only compares them.
    static OVUserInfo::Picture picture() {
        // The returned pointer shares ownership of the int but is typed as an Image, so it may be
        // compared and held but never dereferenced. Two handles have different addresses as long
        // as both are alive.
        auto owner = std::make_shared<int>(0);
        return OVUserInfo::Picture(owner, reinterpret_cast<const platform::Image*>(owner.get()));
    }
};

TEST_F(SessionTest, LoggedInNeedsQAndTAndSid) {
    struct Case {
        const char* name;
        Text q, t, sid;
        bool logined;
    };
    const Case cases[] = {
        {"all three", "Q1", "T1", "S1", true},
        {"q empty", "", "T1", "S1", false},
        {"q missing", std::nullopt, "T1", "S1", false},
        {"t missing", "Q1", std::nullopt, "S1", false},
        {"no sid", "Q1", "T1", std::nullopt, false},
        {"empty sid", "Q1", "T1", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        // The sid outlives a relaunch, so without this the "S1" of the first case would still be
        // stored in the ones that follow.
        defaults().removeObjectForKey("id_u_session");
        userCentreHas(c.q, c.t);
        OVUserInfo& user = OVUserInfo::sharedUser();
        user.setSid(c.sid);
        EXPECT_EQ(user.logined(), c.logined);
        // A missing q cookie reads as an empty string, the same as an empty one.
        EXPECT_EQ(user.q(), c.q.value_or(""));
    }
}

TEST_F(SessionTest, SidLivesInUserDefaultsAndSurvivesARelaunch) {
    OVUserInfo& user = OVUserInfo::sharedUser();
    EXPECT_EQ(user.sid(), "");
    user.setSid(std::string("S-42"));
    EXPECT_EQ(defaults().stringForKey("id_u_session"), "S-42");

    // The same value again writes nothing: take the key away behind its back.
    defaults().removeObjectForKey("id_u_session");
    // The setter compares with the value held in memory, not with the store, so the removed key
    // stays absent.
    user.setSid(std::string("S-42"));
    EXPECT_FALSE(stored("id_u_session"));

    user.setSid(std::string("S-43"));
    relaunch();
    EXPECT_EQ(OVUserInfo::sharedUser().sid(), "S-43");
}

TEST_F(SessionTest, LogoutForgetsTheSidInMemoryToo) {
    userCentreHas("Q1", "T1");
    OVUserInfo& user = OVUserInfo::sharedUser();
    user.setSid(std::string("S-1"));
    ASSERT_TRUE(user.logined());
    user.logout();
    EXPECT_FALSE(stored("id_u_session"));
    EXPECT_EQ(user.sid(), "");
    EXPECT_FALSE(user.logined());
    // Shows that the launch itself does not bring the sid back from somewhere else.
    relaunch();
    EXPECT_FALSE(stored("id_u_session"));
    // A new login stores its sid again.
    OVUserInfo::sharedUser().setSid(std::string("S-2"));
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("id_u_session"), "S-2");
}

TEST_F(SessionTest, SignedUpNameIsKeptInUserDefaultsAndNeverCleared) {
    OVUserInfo& user = OVUserInfo::sharedUser();
    EXPECT_FALSE(user.signedUpName());
    user.setSignedUpName(std::string("alice"));
    // Passing no name is ignored and "alice" stays, unlike the pattern below, where passing none
    // gives 0.
    user.setSignedUpName(std::nullopt);
    EXPECT_EQ(user.signedUpName(), "alice");
    EXPECT_FALSE(stored("signedUpName"));  // only shareUserInfoSave writes it
    user.shareUserInfoSave();
    EXPECT_EQ(defaults().stringForKey("signedUpName"), "alice");
    relaunch();
    EXPECT_EQ(OVUserInfo::sharedUser().signedUpName(), "alice");

    user.setPattern(std::nullopt);
    EXPECT_EQ(user.pattern(), 0);
}

TEST_F(SessionTest, ARelaunchRestoresOnlyThePushKey) {
    {
        OVUserInfo& user = OVUserInfo::sharedUser();
        user.setSignedUpName(std::string("alice"));
        // The name has to reach user defaults before the relaunch; saveUser then stores the
        // account's row. Pattern and disturb flag are also set before that save, yet both read as
        // unset afterwards.
        user.shareUserInfoSave();
        user.setPushKey(std::string("PK-1"));
        user.setPattern(1236987);
        user.setIsOpenDisturb(true);
        ASSERT_TRUE(OVDBTool::saveUser(user));
    }
    relaunch();
    OVUserInfo& user = OVUserInfo::sharedUser();
    EXPECT_EQ(user.signedUpName(), "alice");
    EXPECT_EQ(user.pushKey(), "PK-1");
    EXPECT_EQ(user.pattern(), 0);
    EXPECT_FALSE(user.isOpenDisturb());
    EXPECT_FALSE(user.sessionFailure());
}

// Which pattern the account has, as the security page and a save of the account's row ask,
// while the lock's timing keeps going by the record's own pattern.
TEST_F(SessionTest, TheAccountsPatternIsTheRecordsOwnElseItsStoredRow) {
    struct Case {
        const char* name;
        // 0 means a row exists but holds no pattern, which is a different setup from no row,
        // though both give an account pattern of 0.
        std::optional<int64_t> stored;  // the account's row before the relaunch; none: no row
        std::optional<int64_t> own;     // set on the record after the relaunch
        int64_t account;
    };
    const Case cases[] = {
        {"a kept session restores none, the row has one", 2589, std::nullopt, 2589},
        {"no row for the account", std::nullopt, std::nullopt, 0},
        {"the row holds none", 0, std::nullopt, 0},
        {"a pattern set since the launch", 0, 1478, 1478},
        {"the record's own over an older row", 2589, 1236987, 1236987},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        // An account of its own, beside another account's row that must not answer for it.
        const std::string name = "user" + std::to_string(++n);
        const std::string other = "other" + std::to_string(n);
        {
            OVUserInfo& user = OVUserInfo::sharedUser();
            user.setSignedUpName(other);
            // If the lookup ignored the account name, 9999 would turn up in the results.
            user.setPattern(9999);
            ASSERT_TRUE(OVDBTool::saveUser(user));
            user.setSignedUpName(name);
            // Only this second name is shared to user defaults, so the relaunch comes up as
            // "user1", not "other1". Without a stored value no row is saved for it, and the 9999
            // still in memory is lost with the relaunch.
            user.shareUserInfoSave();
            if (c.stored) {
                user.setPattern(*c.stored);
                ASSERT_TRUE(OVDBTool::saveUser(user));
            }
        }
        relaunch();
        OVUserInfo& user = OVUserInfo::sharedUser();
        ASSERT_EQ(user.signedUpName(), name);
        EXPECT_EQ(user.pattern(), 0);
        if (c.own) user.setPattern(*c.own);
        // In the last case the row says 2589 and the record 1236987, so the record wins; in the
        // first the record has 0 and the row's 2589 is used.
        EXPECT_EQ(user.accountPattern(), c.account);
        EXPECT_EQ(user.pattern(), c.own.value_or(0)) << "asking changed the lock's timing";
    }
}

TEST_F(SessionTest, AFreshRecordStartsWithTheUserPictureAndNoPushKey) {
    OVUserInfo& user = OVUserInfo::sharedUser();
    EXPECT_FALSE(user.pushKey());
    ASSERT_TRUE(user.head_img());
    EXPECT_EQ(user.head_img()->name(), "user");
    EXPECT_FALSE(user.isLoadHeaderSuc());
}

TEST_F(SessionTest, CopyKeepsOnlyTheStoredFields) {
    userCentreHas("Q1", "T1");
    OVUserInfo& user = OVUserInfo::sharedUser();
    user.setSignedUpName(std::string("alice"));
    user.setPushKey(std::string("PK"));
    user.setPattern(42);
    user.setIsOpenDisturb(true);
    user.setSessionFailure(true);
    user.setSid(std::string("S"));
    // The source has its failure flag set, so a false flag in the copy shows that it was not
    // carried over.
    auto copy = OVUserInfo::initWithUserInfo(user);
    EXPECT_EQ(copy->signedUpName(), "alice");
    EXPECT_EQ(copy->pushKey(), "PK");
    EXPECT_EQ(copy->pattern(), 42);
    EXPECT_TRUE(copy->isOpenDisturb());
    EXPECT_FALSE(copy->sessionFailure());
    EXPECT_FALSE(copy->head_img());
}

TEST_F(SessionTest, HeadPictureFlags) {
    struct Case {
        const char* name;
        Text headPic;
        bool isDefault;
    };
    const Case cases[] = {
        {"own picture", "http://img.example/me.png", false},
        {"first default", OVUserInfo::kDefaultHeadPicURL1, true},
        {"second default", OVUserInfo::kDefaultHeadPicURL2, true},
        {"a default address inside a longer one",
         std::string(OVUserInfo::kDefaultHeadPicURL1) + "?x=1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        auto first = picture();
        // Captures the handle by value, so init() assigns the very picture the test compares with.
        OVUserInfo::setDefaultHeadImageProvider([first] { return first; });
        userCentreHas("Q", "T", c.headPic);
        auto user = OVUserInfo::init();  // makes the first assignment itself
        EXPECT_EQ(user->head_img(), first);
        EXPECT_FALSE(user->isLoadHeaderSuc());
        EXPECT_FALSE(user->isTheDefaultHeader());
        user->setHead_img(first);  // the picture already held changes nothing
        EXPECT_FALSE(user->isLoadHeaderSuc());
        auto downloaded = picture();
        // A second, different picture is what counts as loaded. Only from here on does the stored
        // address decide the default flag, which was false in all four cases before.
        user->setHead_img(downloaded);
        EXPECT_TRUE(user->isLoadHeaderSuc());
        EXPECT_EQ(user->isTheDefaultHeader(), c.isDefault);
        EXPECT_EQ(user->head_img(), downloaded);
        // The provider is static and would outlast this test. The loop uses only EXPECT checks, so
        // a failed one still reaches this line.
        OVUserInfo::setDefaultHeadImageProvider(nullptr);
    }
}

// The push start and the store read the record off the main thread.
TEST_F(SessionTest, FieldsReadOnAnotherThreadWhileTheMainThreadWrites) {
    OVUserInfo& user = OVUserInfo::sharedUser();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            auto name = user.signedUpName();
            // Name and key may still be unset when the reader starts, hence the checks for a value
            // before the prefix tests.
            auto key = user.pushKey();
            // Each value is read whole: one of the names and keys written, never a mix.
            if (name && name->rfind("user", 0) != 0) ADD_FAILURE() << *name;
            if (key && key->rfind("key", 0) != 0) ADD_FAILURE() << *key;
            (void)user.sid();
            (void)user.pattern();
        }
    });
    // i % 10 changes on each pass, so consecutive names and keys always differ and no call repeats
    // the value just set.
    for (int i = 0; i < 2000; ++i) {
        user.setSignedUpName("user" + std::to_string(i % 10));
        user.setPushKey("key" + std::to_string(i % 10));
        user.setPattern(i);
    }
    stop = true;
    // The reader holds references to user and stop, so it must end before this scope does.
    reader.join();
}

}  // namespace
