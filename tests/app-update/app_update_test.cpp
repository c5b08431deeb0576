// The version prompt against the simulated service: the upgrade alert when the service
// knows a higher version code, the note that nothing newer exists when asked for, the
// failure's message, all over the discover tab of the root tab bar.

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/foundation/app_info_utility.h"
#include "app/shell/ov_app_delegate.h"
#include "app/shell/ov_app_update_service.h"
#include "app/shell/ov_root_tabbar_controller.h"
#include "app/service/ov_base_manager.h"
#include "app/service/ov_business_manager.h"
#include "platform/ui/alert.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/service-client/service_fixture.h"

namespace {

using platform::Application;
using platform::ProgressHUD;
using ::testing::ElementsAre;

// The installed app's version code, from which the tests build their records: 13 is an upgrade, 12
// and 11 are not.
constexpr int64_t kInstalledCode = 12;

std::string localized(const char* key) {
    return platform::Resources::localizedString(key, "TesselOkavo");
}

class AppUpdateTest : public servicetest::ServiceClientTest {
  protected:
    // The base set-up runs first because it provides the simulated service and the login used
    // here. The tab bar has to be in the visible key window before a check starts, since overlays
    // are looked up on one of its tabs.
    void SetUp() override {
        ServiceClientTest::SetUp();
        AppInfoUtility::setInfoDictionary(platform::Dict{{"CFBundleShortVersionString", "1.2.0"},
                                                         {"versionCode", kInstalledCode}});
        loginFully();
        // The delegate is not launched: its main window is this one, the key window.
        delegate_ = std::make_shared<OVAppDelegate>();
        Application::shared().setDelegate(delegate_);
        window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
        tabs_ = std::make_shared<OVRootTabbarController>();
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
        driver.settle();
    }
    void TearDown() override {
        window_.reset();
        tabs_.reset();
        delegate_.reset();
        ServiceClientTest::TearDown();
    }

    // The tab at index 3, the fourth. at() throws if the tab bar holds fewer, so a changed tab
    // order or count shows up here first.
    platform::View* discover() { return tabs_->viewControllers().at(3)->view(); }
    std::vector<ProgressHUD*> overlays() { return ProgressHUD::allHUDsForView(discover()); }

    // The record has to sit under "versionInfo". The last test sets a bare record on purpose to
    // get the failure path.
    void serveVersion(nlohmann::json versionInfo) {
        service_.setVersionRecord(nlohmann::json{{"versionInfo", std::move(versionInfo)}});
    }
    // Starts a check and waits until its spinner has given way to what the answer shows.
    void check(bool flag) {
        // Requests add up over a test, so the wait below is for one more than were there before. A
        // fixed count would let a second check in the same test pass on the first one's request.
        const size_t before = service_.requests("/app/getNewApp").size();
        OVAppUpdateService::shareInstance().checkAppVersion(flag);
        // Read straight after the call, before the loop has handled an answer. The ASSERT also
        // guards the index on the next line.
        ASSERT_EQ(overlays().size(), 1u);
        EXPECT_EQ(overlays()[0]->mode(), platform::ProgressHUDMode::Indeterminate);
        ASSERT_TRUE(service_.waitForRequests("/app/getNewApp", before + 1, 10.0));
        // A request that has arrived is not yet an answer handled. The loop runs on until the
        // overlay is either gone (upgrade alert, or nothing to say) or no longer a spinner (a
        // text).
        ASSERT_TRUE(runUntil([&] {
            auto now = overlays();
            return now.empty() || now[0]->mode() != platform::ProgressHUDMode::Indeterminate;
        }));
        settle();
    }
    // The text overlay on the discover tab, which must go exactly at `seconds`.
    void expectTextOverlayFor(const std::string& text, double seconds) {
        auto now = overlays();
        ASSERT_EQ(now.size(), 1u) << driver.dumpTree();
        EXPECT_EQ(now[0]->mode(), platform::ProgressHUDMode::Text);
        EXPECT_EQ(now[0]->detailsLabelText(), text);
        // Brackets the duration from both sides: for 2.0 s the overlay must still be there at 1.95
        // s and be gone at 2.05 s.
        advance(seconds - 0.05);
        drain();
        EXPECT_EQ(overlays().size(), 1u) << "gone too early";
        advance(0.1);
        drain();
        EXPECT_TRUE(overlays().empty()) << "still there after " << seconds << " s";
    }

    std::shared_ptr<OVAppDelegate> delegate_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<OVRootTabbarController> tabs_;
    platform::TestDriver driver;
};

TEST_F(AppUpdateTest, HigherVersionCodeOffersTheUpgradeAndItsAddress) {
    serveVersion({{"newVersion", "1.3.0"},
                  {"versionCode", kInstalledCode + 1},
                  {"desc", "更快的直播"},
                  {"url", "https://example.invalid/okavo.ipa"},
                  {"md5", "0123456789abcdef"},
                  {"status", 1}});
    check(false);

    EXPECT_TRUE(overlays().empty()) << "the spinner stays";
    auto alert = std::dynamic_pointer_cast<platform::AlertView>(driver.topAlert());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "发现新版本 1.3.0");
    EXPECT_EQ(alert->message(), "更快的直播");
    EXPECT_THAT(alert->buttonTitles(),
                ElementsAre(localized("Say Later"), localized("Upgrade Now")));
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->tag(), 1);
    // The cast brings both sides to the same pointer type. The delegate matters because pressing a
    // button below must reach it for the address to be opened.
    EXPECT_EQ(alert->delegate(), std::static_pointer_cast<platform::AlertViewDelegate>(delegate_));

    OVAppVersionInfo kept = OVAppUpdateService::shareInstance().latestAppVersion();
    EXPECT_EQ(kept.latesVersion(), "1.3.0");
    EXPECT_EQ(kept.versionCode(), kInstalledCode + 1);
    EXPECT_EQ(kept.desc(), "更快的直播");
    EXPECT_EQ(kept.url(), "https://example.invalid/okavo.ipa");
    EXPECT_EQ(kept.md5(), "0123456789abcdef");
    EXPECT_EQ(kept.status(), 1);

    // "Upgrade Now" goes through the application delegate to the record's address.
    ASSERT_TRUE(driver.pressAlertButton(localized("Upgrade Now")));
    EXPECT_THAT(Application::shared().openedURLs(),
                ElementsAre("https://example.invalid/okavo.ipa"));
    EXPECT_TRUE(driver.alerts().empty());
}

TEST_F(AppUpdateTest, SayLaterOpensNothing) {
    // The code comes as the string "40" here, and the alert still has to appear, so a numeric
    // string must be read as a number and found higher than 12.
    serveVersion(
        {{"newVersion", "2.0"}, {"versionCode", "40"}, {"url", "https://example.invalid/a"}});
    check(false);
    auto alert = driver.topAlert();
    ASSERT_TRUE(alert);
    // No "desc": the alert shows no message rather than "(null)".
    EXPECT_EQ(alert->alertMessage(), "");
    ASSERT_TRUE(driver.pressAlertButton(localized("Say Later")));
    EXPECT_TRUE(Application::shared().openedURLs().empty());
    EXPECT_TRUE(delegate_->url().empty());
}

// The version code decides, not the version text; equal or lower codes offer nothing.
TEST_F(AppUpdateTest, NoHigherVersionCodeTellsOnlyWhenAsked) {
    struct Case {
        const char* name;
        nlohmann::json versionInfo;
        bool flag;
    };
    // The first case pairs a much higher version text, 9.9.9, with the installed code 12 and must
    // still offer nothing. A record with no code at all counts as not higher.
    const Case cases[] = {
        {"same code, asked", {{"newVersion", "9.9.9"}, {"versionCode", kInstalledCode}}, true},
        {"lower code, asked", {{"newVersion", "1.0"}, {"versionCode", kInstalledCode - 1}}, true},
        {"no code, asked", {{"newVersion", "1.3.0"}}, true},
        {"same code, not asked", {{"newVersion", "1.2.0"}, {"versionCode", kInstalledCode}}, false},
    };
    // The cases share one window, and check() expects exactly one overlay at its start. Each case
    // therefore has to end with none left, which expectTextOverlayFor ensures by running past the
    // overlay's end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serveVersion(c.versionInfo);
        check(c.flag);
        EXPECT_TRUE(driver.alerts().empty());
        if (c.flag) {
            expectTextOverlayFor(localized("The latest version is already installed"), 1.0);
        } else {
            EXPECT_TRUE(overlays().empty());
        }
        // The record is kept even when it is no upgrade and no alert appears.
        EXPECT_EQ(OVAppUpdateService::shareInstance().latestAppVersion().latesVersion(),
                  c.versionInfo["newVersion"].get<std::string>());
    }
}

TEST_F(AppUpdateTest, FailureShowsTheMessageForTwoSeconds) {
    // Seeds a known record, so that "1.1" at the end proves the failure left it in place.
    OVAppVersionInfo before;
    before.setLatesVersion("1.1");
    OVAppUpdateService::shareInstance().setLatestAppVersion(before);

    sim::ServiceScript refusal;
    refusal.errorCode = 1001;
    refusal.errorMsg = "参数错误";
    service_.script("/app/getNewApp", refusal);
    check(true);
    EXPECT_TRUE(driver.alerts().empty());
    // The expected text comes from the app's own mapping rather than a literal, so rewording it
    // does not break the test. The check that it is not empty keeps a blank overlay from matching.
    const std::string message = OVBaseManager::messageForErrorCode(
        1001, platform::Dict{{"errorCode", 1001}, {"errorMsg", "参数错误"}});
    ASSERT_FALSE(message.empty());
    expectTextOverlayFor(message, 2.0);
    EXPECT_EQ(OVAppUpdateService::shareInstance().latestAppVersion().latesVersion(), "1.1");
}

// An answer without a version record is the server's fault: a failure, nothing kept.
TEST_F(AppUpdateTest, AnswerWithoutVersionRecordIsAFailure) {
    // The fields lie at the top level instead of under "versionInfo". Code 99 would be an upgrade
    // over 12 if it were read, so the lack of an alert shows that it was not.
    service_.setVersionRecord(nlohmann::json{{"newVersion", "1.3.0"}, {"versionCode", 99}});
    check(true);
    EXPECT_TRUE(driver.alerts().empty());
    expectTextOverlayFor(OVBusinessManager::createDefaultServerError()["errorMsg"].describe(), 2.0);
    EXPECT_EQ(OVAppUpdateService::shareInstance().latestAppVersion().versionCode(), 0);
}

}  // namespace
