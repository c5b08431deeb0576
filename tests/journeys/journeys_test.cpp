// Each case is one road a person walks through the app, from a fresh launch, with taps and
// typing only; what is read back is what the screens show or what the simulated service
// received.

#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/service/app_configuration.h"
#include "app/album/ov_about_comment_view_controller.h"
#include "app/album/ov_about_us_view_controller.h"
#include "app/album/ov_more_view_controller.h"
#include "app/album/ov_pic_view_controller.h"
#include "app/album/ov_pub_camera_view_controller.h"
#include "app/album/ov_web_pages.h"
#include "app/cameras/ov_camera_cell.h"
#include "app/model/ov_device_info.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/cameras/ov_seting_camera_name_view_controller.h"
#include "app/cameras/ov_setting_camera_cells.h"
#include "app/cameras/ov_setting_camera_view_controller.h"
#include "app/account/ov_about_me_view_controller.h"
#include "app/account/ov_login_vc.h"
#include "app/account/ov_pattern_lock_view_controller.h"
#include "app/messages/ov_event_screens.h"
#include "app/messages/ov_message_manager.h"
#include "app/messages/ov_msg_cells.h"
#include "app/foundation/ov_app_kits.h"
#include "app/store/ov_db_tool.h"
#include "app/liveview/corvane_player.h"
#include "app/liveview/ov_play_indicators.h"
#include "app/liveview/ov_play_video_view_controller.h"
#include "app/liveview/player_gl_view.h"
#include "app/model/ov_event_info.h"
#include "app/pairing/ov_add_camera_start_view_controller.h"
#include "app/pairing/ov_add_done_view_controller.h"
#include "app/pairing/ov_add_wifi_view_controller.h"
#include "app/pairing/ov_scan_qr_view_controller.h"
#include "app/pairing/ov_tool_qr_code.h"
#include "app/sharing/ov_agreement_controller.h"
#include "app/sharing/ov_family_info_view_controller.h"
#include "app/sharing/ov_hot_view_controller.h"
#include "app/sharing/ov_share_my_camera_view_controller.h"
#include "app/sharing/ov_sharer_cell.h"
#include "app/sharing/ov_managepub_controller.h"
#include "app/sharing/ov_set_show_controller.h"
#include "app/sharing/ov_share_view.h"
#include "platform/device/kernel_network.h"
#include "platform/media/audio_input.h"
#include "platform/media/movie_player.h"
#include "cmd/media_checks.h"
#include "cmd/road_helpers.h"
#include "sim/relay/relay_media.h"
#include "sim/pairing/wave_decoder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/photo_browser.h"
#include "platform/ui/refresh.h"
#include "platform/ui/resources.h"
#include "tests/journeys/journey_fixture.h"
#include "tests/support/own_network.h"

namespace journeys {
namespace {

using Strings = std::vector<std::string>;

std::string localized(const std::string& key) {
    return platform::Resources::localizedString(key);
}

using okavo::refreshing;
using okavo::showsItsPicture;

using okavo::patternThrough;

// ---- a network of the road's own: a loopback, and a default route through it that the
// road takes away.
using testsupport::defaultRoute;
using testsupport::loopbackUp;
using testsupport::runInANetworkOfItsOwn;
constexpr const char* kOwnNetwork = "OKAVO_JOURNEY_OWN_NETWORK";

class Journey : public JourneyTest {
  protected:
    // Launch, sign in as the seeded account, wait for its cameras.
    OVMineCameraViewController* signIn() {
        launch();
        loginFirstAccount();
        auto* list = top<OVMineCameraViewController>();
        EXPECT_NE(list, nullptr) << driver.dumpTree();
        if (!list) return nullptr;
        EXPECT_TRUE(waitFor([&] {
            return list->tableView() && list->tableView()->numberOfRows(0) == 2 &&
                   !refreshing(*list->tableView());
        })) << driver.dumpTree();
        return list;
    }

    // The titles the list's rows show, top to bottom.
    Strings rowTitles(OVMineCameraViewController& list) {
        Strings out;
        auto* table = list.tableView();
        for (int r = 0; r < table->numberOfRows(0); ++r) {
            table->scrollToRow({0, r}, platform::TableViewScrollPosition::Top, false);
            driver.layout();
            auto* cell = dynamic_cast<OVCameraCell*>(table->cellForRow({0, r}));
            out.push_back(cell ? cell->cellLabel()->text() : "?");
        }
        table->scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
        driver.layout();
        return out;
    }

    // From the camera list to the More page, by the list's user button.
    OVMoreViewController* openMore(OVMineCameraViewController& list) {
        tapView(list.leftBtn(), "the user button");
        pass(0.5);
        auto* more = top<OVMoreViewController>();
        EXPECT_NE(more, nullptr) << driver.dumpTree();
        return more;
    }

    // From the More page, the logout row and its confirmation; back at the login screen.
    void logOutFromMore() {
        tapText("退出登录");
        pass(0.5);
        ASSERT_TRUE(driver.topAlert()) << driver.dumpTree();
        ASSERT_TRUE(driver.pressAlertButton("继续退出"));
        ASSERT_TRUE(waitFor([&] { return top<OVLoginVC>() != nullptr; }, 30)) << driver.dumpTree();
        pass(0.5);
    }

    // The lock screen that comes up over the app at a login.
    OVPatternLockViewController* waitLock() {
        EXPECT_TRUE(waitFor([&] { return top<OVPatternLockViewController>() != nullptr; }))
            << driver.dumpTree();
        return top<OVPatternLockViewController>();
    }
    void draw(OVPatternLockViewController& lock, const std::vector<int>& circles) {
        ASSERT_TRUE(driver.panThrough(lock.plView(), patternThrough(circles))) << driver.dumpTree();
        driver.settle();
    }

    // The settings screen of the camera in `row` of the list, by the row's settings button.
    OVSettingCameraViewController* openSettings(OVMineCameraViewController& list, int row) {
        auto* cell = dynamic_cast<OVCameraCell*>(list.tableView()->cellForRow({0, row}));
        EXPECT_NE(cell, nullptr) << driver.dumpTree();
        if (!cell) return nullptr;
        tapView(cell->settingBtn(), "the row's settings button");
        pass(0.5);
        auto* screen = top<OVSettingCameraViewController>();
        EXPECT_NE(screen, nullptr) << driver.dumpTree();
        if (screen) waitSpinner(*screen);
        return screen;
    }
    void waitSpinner(OVBaseViewController& screen) {
        EXPECT_TRUE(waitFor([&] {
            const auto& hud = screen.hud();
            return !hud || hud->isFinished() ||
                   hud->mode() != platform::ProgressHUDMode::Indeterminate;
        }));
    }
    OVSetingCameraCell* settingsRow(OVSettingCameraViewController& screen, int row) {
        auto* table = screen.meunTableView();
        table->scrollToRow({0, row}, platform::TableViewScrollPosition::Middle, false);
        driver.layout();
        return dynamic_cast<OVSetingCameraCell*>(table->cellForRow({0, row}));
    }
    std::vector<nlohmann::json> commands(const std::string& name) {
        std::vector<nlohmann::json> out;
        for (const auto& r : stack_.service().requests("/app/cmd")) {
            if (r.parad.value("command", "") == name) out.push_back(r.parad);
        }
        return out;
    }
    void tapRightBarButton() {
        auto* nav = driver.topViewController()->navigationController();
        ASSERT_NE(nav, nullptr);
        driver.layout();
        auto right = nav->navigationBar()->rightItemViews();
        ASSERT_FALSE(right.empty()) << driver.dumpTree();
        tapView(right.front(), "the right bar button");
    }

    void waitIdle(platform::TableView& table) {
        ASSERT_TRUE(waitFor([&] { return !refreshing(table); })) << driver.dumpTree();
    }

    // The list's title and the state badge of each row, top to bottom.
    std::string listTitle(OVMineCameraViewController& list) {
        auto* label = dynamic_cast<platform::Label*>(list.navigationItem().titleView().get());
        return label ? label->text() : std::string();
    }
    Strings stateBadges(OVMineCameraViewController& list) {
        Strings out;
        for (int r = 0; r < list.tableView()->numberOfRows(0); ++r) {
            auto* cell = dynamic_cast<OVCameraCell*>(list.tableView()->cellForRow({0, r}));
            auto badge = cell ? cell->cameraTypeImg()->image() : nullptr;
            out.push_back(badge ? badge->name() : "?");
        }
        return out;
    }
    std::string describe(const Strings& strings) {
        std::string out;
        for (const auto& s : strings) out += "[" + s + "]";
        return out;
    }
};

// a. Sign in on the login screen; the camera list shows the cameras in the manager's order.
TEST_F(Journey, SignInListsTheCamerasInTheManagersOrder) {
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    // Each row's cover comes from the service's thumbnail (a named picture is a stand-in).
    EXPECT_TRUE(waitFor([&] {
        for (int r = 0; r < 2; ++r) {
            auto* cell = dynamic_cast<OVCameraCell*>(list->tableView()->cellForRow({0, r}));
            auto cover = cell ? cell->cellImg()->image() : nullptr;
            if (!cover || !cover->name().empty()) return false;
        }
        return true;
    })) << "the rows show no thumbnail";
    picture("camera-list");
    Strings managerOrder;
    for (const auto& camera : *OVMyDeviceManager::sharedMyDeviceManager().data())
        managerOrder.push_back(camera->title().value_or(""));
    EXPECT_EQ(managerOrder, (Strings{stack_.options().onlineTitle, stack_.options().offlineTitle}));
    EXPECT_EQ(rowTitles(*list), managerOrder);
}

// h. Alarm events: the account's list and a camera's list load and page, and a picture opens
// full screen.
TEST_F(Journey, AlarmEventsLoadPageAndOpenTheirPictures) {
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    auto* more = openMore(*list);
    ASSERT_NE(more, nullptr);
    picture("more-page");

    tapText("报警消息");
    pass(0.5);
    auto* messages = top<OVMsgViewController>();
    ASSERT_NE(messages, nullptr) << driver.dumpTree();
    auto& table = *messages->msgTableView();
    ASSERT_TRUE(waitFor([&] { return messages->msgList() && messages->msgList()->size() == 20; }))
        << driver.dumpTree();
    waitIdle(table);
    EXPECT_TRUE(messages->noMessageLabel()->isHidden());
    // The newest events are the online camera's picture changes; each row fetches its
    // picture.
    ASSERT_TRUE(waitFor([&] {
        return showsItsPicture(table.cellForRow({0, 0}), messages->msgList()->at(0));
    })) << driver.dumpTree();
    picture("account-events");

    // Pulling up pages on: 20 more, then the last 19.
    ASSERT_TRUE(driver.pullUpToLoadMore(&table));
    waitIdle(table);
    EXPECT_EQ(messages->msgList()->size(), 40u);
    ASSERT_TRUE(driver.pullUpToLoadMore(&table));
    waitIdle(table);
    const size_t all = size_t(stack_.options().onlineEvents + stack_.options().offlineEvents);
    EXPECT_EQ(messages->msgList()->size(), all);
    table.scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
    driver.layout();

    // A picture row opens its picture full screen: the row's small picture first, then the
    // event's own once it is read.
    auto* pictured = dynamic_cast<OVMsgCell*>(table.cellForRow({0, 0}));
    ASSERT_NE(pictured, nullptr);
    const platform::ImagePtr small = pictured->myCameraCachImageView()->image();
    ASSERT_TRUE(driver.selectRow(&table, {0, 0}));
    pass(0.5);
    auto* browser = top<platform::PhotoBrowser>();
    ASSERT_NE(browser, nullptr) << driver.dumpTree();
    ASSERT_TRUE(waitFor([&] {
        return browser->currentImageView() && browser->currentImageView()->image() &&
               browser->currentImageView()->image() != small;
    }));
    EXPECT_EQ(browser->currentImageView()->image()->pixelWidth(), 320);
    picture("account-event-picture");
    tapView(browser->doneButton(), "the browser's done button");
    pass(0.5);
    ASSERT_EQ(top<OVMsgViewController>(), messages);

    // The camera's name in a row leads to that camera's own list.
    auto* row = dynamic_cast<OVMsgCell*>(table.cellForRow({0, 0}));
    ASSERT_NE(row, nullptr);
    tapView(row->myCameraNameBtn().get(), "the camera name of the first row");
    pass(0.5);
    auto* camera = top<OVWarningViewController>();
    ASSERT_NE(camera, nullptr) << driver.dumpTree();
    EXPECT_EQ(camera->title(), stack_.options().onlineTitle);
    auto& cameraTable = *camera->warningTableView();
    ASSERT_TRUE(waitFor([&] { return camera->warningList().size() == 50; })) << driver.dumpTree();
    waitIdle(cameraTable);
    ASSERT_TRUE(waitFor([&] {
        return showsItsPicture(cameraTable.cellForRow({0, 0}), camera->warningList()[0]);
    }));
    picture("camera-events");
    ASSERT_TRUE(driver.pullUpToLoadMore(&cameraTable));
    waitIdle(cameraTable);
    EXPECT_EQ(camera->warningList().size(), size_t(stack_.options().onlineEvents));
    cameraTable.scrollToRow({0, 1}, platform::TableViewScrollPosition::Top, false);
    driver.layout();
    ASSERT_TRUE(waitFor([&] {
        return showsItsPicture(cameraTable.cellForRow({0, 1}), camera->warningList()[1]);
    }));
    ASSERT_TRUE(driver.selectRow(&cameraTable, {0, 1}));
    pass(0.5);
    auto* full = top<platform::PhotoBrowser>();
    ASSERT_NE(full, nullptr) << driver.dumpTree();
    picture("camera-event-picture");
    tapView(full->doneButton(), "the browser's done button");
    pass(0.5);

    // And back the way it came.
    goBack();
    EXPECT_EQ(top<OVMsgViewController>(), messages);
    picture("back-to-account-events");
}

// j. The More page: feedback reaches the service, the version check answers, the about page
// opens, and the logout returns to the login screen with no push connection left.
TEST_F(Journey, MorePageFeedbackVersionAboutAndLogout) {
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return stack_.push().openConnections() > 0; }));
    auto* more = openMore(*list);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->outlets().cameras_count->text(), "2 台");
    picture("more-page");

    // The web pages behind the page come from the web hosts, each a page of its own, and
    // none of them is sent the service's session.
    auto shownPage = [&](const std::string& title) {
        OVBuyEquipmentViewController* page = nullptr;
        EXPECT_TRUE(waitFor([&] {
            page = top<OVBuyEquipmentViewController>();
            return page && page->webView() && page->webView()->page().has_value();
        })) << driver.dumpTree();
        if (!page || !page->webView()->page()) return;
        EXPECT_EQ(page->webView()->page()->statusCode, 200);
        EXPECT_EQ(page->webView()->page()->title, title);
        pass(0.5);
        picture("web-page");
        goBack();
    };
    tapText("常见问题");
    shownPage("常见问题");
    ASSERT_EQ(top<OVMoreViewController>(), more) << driver.dumpTree();

    tapText("意见反馈");
    pass(0.5);
    auto* feedback = top<OVAboutCommentViewController>();
    ASSERT_NE(feedback, nullptr) << driver.dumpTree();
    tapView(feedback->forumLink(), "the forum link");
    shownPage("去论坛吐槽");
    ASSERT_EQ(top<OVAboutCommentViewController>(), feedback) << driver.dumpTree();
    ASSERT_TRUE(driver.type(feedback->phoneNumber(), "13800138000"));
    ASSERT_TRUE(driver.pressReturn(feedback->phoneNumber()));
    ASSERT_TRUE(driver.type(feedback->inputTextView()->textView(), "回放时画面偶尔卡住，请看看"));
    picture("feedback-typed");
    tapText(localized("Submit"));
    ASSERT_TRUE(waitToast(localized("ok msg for submitting feedback"))) << driver.currentToast();
    picture("feedback-sent");
    const auto sent = stack_.service().model().feedback();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("contact", ""), "13800138000");
    EXPECT_EQ(sent[0].value("content", ""), "回放时画面偶尔卡住，请看看");
    pass(1.5);
    ASSERT_EQ(top<OVMoreViewController>(), more) << driver.dumpTree();

    tapText("版本更新");
    ASSERT_TRUE(waitFor([&] {
        return driver.currentToast() == "当前App已经是最新版本" || driver.topAlert() != nullptr;
    })) << driver.dumpTree();
    picture("version-check");
    EXPECT_EQ(driver.currentToast(), "当前App已经是最新版本");
    pass(2.5);

    tapText("关于");
    pass(0.5);
    ASSERT_NE(top<OVAboutUsViewController>(), nullptr) << driver.dumpTree();
    picture("about");
    tapText("Tessel智能摄像机免责协议");
    shownPage("免责协议");
    ASSERT_NE(top<OVAboutUsViewController>(), nullptr) << driver.dumpTree();
    goBack();
    for (const auto& host : {&stack_.webPages(), &stack_.forum()}) {
        for (const auto& asked : host->requests()) {
            SCOPED_TRACE(asked.path);
            EXPECT_EQ(asked.header("Cookie"), "");
        }
    }
    EXPECT_EQ(stack_.webPages().requests().size(), 2u);
    EXPECT_EQ(stack_.forum().requests().size(), 1u);
    ASSERT_EQ(top<OVMoreViewController>(), more) << driver.dumpTree();

    tapText("退出登录");
    pass(0.5);
    ASSERT_TRUE(driver.topAlert());
    picture("logout-asks");
    ASSERT_TRUE(driver.pressAlertButton("继续退出"));
    ASSERT_TRUE(waitFor([&] { return top<OVLoginVC>() != nullptr; }, 30)) << driver.dumpTree();
    ASSERT_TRUE(waitFor([&] { return stack_.push().openConnections() == 0; }, 15));
    pass(0.5);
    picture("login-again");
}

// i. Gesture lock: a pattern set on the account-and-security page comes up at the next
// login of a fresh start, above the tab bar; the right drawing unlocks, five wrong ones log
// out.
TEST_F(Journey, GestureLockSetOnTheSecurityPageGuardsTheNextLogin) {
    const std::vector<int> pattern = {0, 1, 2, 4};  // 1235
    const std::vector<int> wrong = {0, 3, 6, 7};
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(openMore(*list), nullptr);
    tapText("账号与安全");
    pass(0.5);
    auto* page = top<OVAboutMeViewController>();
    ASSERT_NE(page, nullptr) << driver.dumpTree();
    EXPECT_EQ(page->email()->text(), stack_.options().account);
    EXPECT_FALSE(page->patternSwitch()->isOn());
    picture("security-page");

    // The switch asks for the account password first.
    tapView(page->patternSwitch(), "the gesture password switch");
    pass(0.5);
    auto alert = driver.topAlert();
    ASSERT_TRUE(alert) << driver.dumpTree();
    ASSERT_EQ(alert->alertTextFields().size(), 1u);
    ASSERT_TRUE(driver.type(alert->alertTextFields()[0], stack_.options().password));
    picture("password-check");
    ASSERT_TRUE(driver.pressAlertButton(1));
    auto* setup = waitLock();
    ASSERT_NE(setup, nullptr);
    pass(0.5);
    picture("pattern-setup");
    draw(*setup, pattern);
    picture("pattern-drawn-once");
    draw(*setup, pattern);
    pass(0.5);
    ASSERT_TRUE(waitFor([&] { return top<OVAboutMeViewController>() == page; }))
        << driver.dumpTree();
    EXPECT_TRUE(page->patternSwitch()->isOn());
    picture("pattern-set");

    goBack();
    ASSERT_NE(top<OVMoreViewController>(), nullptr) << driver.dumpTree();
    logOutFromMore();

    // A new start without a session: the login brings the lock up over the tab bar.
    relaunchApp();
    loginFirstAccount();
    auto* lock = waitLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->style(), unsigned(OVPatternLockViewController::kStyleVerify));
    ASSERT_NE(driver.tabBarController(), nullptr);
    picture("lock-after-login");
    draw(*lock, wrong);
    EXPECT_EQ(lock->infoLabel()->textColor(), platform::Color::red());
    picture("lock-wrong-drawing");
    draw(*lock, pattern);
    pass(0.5);
    ASSERT_TRUE(waitFor([&] { return top<OVMineCameraViewController>() != nullptr; }))
        << driver.dumpTree();
    picture("unlocked");

    // Again, and five wrong drawings end the session.
    list = top<OVMineCameraViewController>();
    ASSERT_NE(openMore(*list), nullptr);
    logOutFromMore();
    relaunchApp();
    loginFirstAccount();
    lock = waitLock();
    ASSERT_NE(lock, nullptr);
    for (int i = 0; i < 5; ++i) draw(*lock, wrong);
    picture("five-wrong-drawings");
    pass(2.5);
    ASSERT_TRUE(waitFor([&] { return top<OVLoginVC>() != nullptr; }, 30)) << driver.dumpTree();
    picture("logged-out");
    ASSERT_TRUE(waitFor([&] { return stack_.push().openConnections() == 0; }, 15));
}

// d. Camera settings: rename, a firmware check, and the removal of the offline camera.
TEST_F(Journey, CameraSettingsRenameFirmwareCheckAndRemoval) {
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    const std::string online = stack_.options().relay.serial;
    auto* settings = openSettings(*list, 0);
    ASSERT_NE(settings, nullptr);
    picture("settings");

    // Rename.
    ASSERT_TRUE(driver.selectRow(settings->meunTableView(), {0, 1}));
    pass(0.5);
    auto* naming = top<OVSetingCameraNameViewController>();
    ASSERT_NE(naming, nullptr) << driver.dumpTree();
    ASSERT_TRUE(driver.clearText(naming->nameField()));
    ASSERT_TRUE(driver.type(naming->nameField(), "书房"));
    picture("rename");
    tapRightBarButton();
    ASSERT_TRUE(waitFor([&] { return top<OVSettingCameraViewController>() == settings; }))
        << driver.dumpTree();
    pass(0.5);
    EXPECT_EQ(settingsRow(*settings, 1)->lblTitle()->text(), "书房");
    EXPECT_EQ(stack_.service().cameras(stack_.options().qid)[0].value("title", ""), "书房");
    picture("renamed");

    // A firmware check: the camera runs the newest.
    ASSERT_TRUE(driver.selectRow(settings->meunTableView(), {0, 10}));
    ASSERT_TRUE(waitToast("当前固件已是最新版本")) << driver.currentToast();
    picture("firmware-checked");
    pass(2.5);

    // Back at the list the row has its new name.
    goBack();
    ASSERT_EQ(top<OVMineCameraViewController>(), list) << driver.dumpTree();
    EXPECT_EQ(rowTitles(*list), (Strings{"书房", stack_.options().offlineTitle}));

    // The offline camera goes.
    settings = openSettings(*list, 1);
    ASSERT_NE(settings, nullptr);
    // The camera cannot be read; the screen says so and keeps the stored settings.
    ASSERT_TRUE(waitToast("摄像机离线了！")) << driver.currentToast();
    picture("offline-camera-settings");
    pass(2.5);
    ASSERT_TRUE(driver.selectRow(settings->meunTableView(), {0, 13}));
    ASSERT_TRUE(driver.topAlert()) << driver.dumpTree();
    EXPECT_EQ(driver.topAlert()->alertTitle(), "删除摄像机");
    picture("removal-asks");
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    ASSERT_TRUE(waitToast(localized("Delete success"))) << driver.currentToast();
    pass(1.5);
    ASSERT_TRUE(waitFor([&] { return top<OVMineCameraViewController>() == list; }))
        << driver.dumpTree();
    ASSERT_TRUE(waitFor([&] { return list->tableView()->numberOfRows(0) == 1; }));
    EXPECT_EQ(rowTitles(*list), (Strings{"书房"}));
    EXPECT_EQ(stack_.service().cameras(stack_.options().qid).size(), 1u);
    picture("list-after-removal");
}

// d. One drag of the volume slider sends one command with where the drag ended.
TEST_F(Journey, CameraSettingsVolumeDragSendsOneCommand) {
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    auto* settings = openSettings(*list, 0);
    ASSERT_NE(settings, nullptr);
    auto* slider = settingsRow(*settings, 8)->mySlider();
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(driver.slide(slider, 30));
    waitSpinner(*settings);
    ASSERT_TRUE(waitFor([&] { return !commands("setDevice").empty(); }, 10))
        << "the drag sent nothing";
    pass(1.0);
    const auto sent = commands("setDevice");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["key"], "sound");
    EXPECT_EQ(sent[0]["value"], 30);
    EXPECT_EQ(stack_.service().model().cameraSettings(stack_.options().relay.serial)["sound"], 30);
    picture("volume-dragged");
}

// l. A kept session the service no longer knows (it restarted): the push server refuses that
// session's BIND, the first request meets the session failure and the login comes up. Signing
// in again binds the new session: the list shows the cameras as the service gives them, a
// camera command is answered as on a fresh sign-in, and a pushed state change is shown. The
// same after a session the service forgot while its link was up.
TEST_F(Journey, SigningInAgainAfterASessionFailureBindsTheNewSession) {
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    const std::string qid = stack_.options().qid;
    const std::string sn = stack_.options().relay.serial;
    const std::string keptSid = stack_.service().sessionOf(qid).value_or("");
    ASSERT_FALSE(keptSid.empty());
    auto bindsAs = [&](const std::string& sid, bool bound) {
        int n = 0;
        for (const auto& b : stack_.push().binds()) n += b.u == sid + "@60002" && b.bound == bound;
        return n;
    };
    // The list shows before the push link is bound: the kept session must be bound first,
    // or its BIND would meet the expired session below.
    ASSERT_TRUE(waitFor([&] { return bindsAs(keptSid, true) > 0; }))
        << "the first session was never bound";

    // The service restarts and forgets every session; the app starts again with its own.
    stack_.service().expireSessions();
    relaunchApp();
    ASSERT_TRUE(waitFor([&] { return bindsAs(keptSid, false) > 0; }))
        << "the kept session's BIND was not refused";
    ASSERT_TRUE(waitFor([&] {
        auto alert = driver.topAlert();
        return alert && alert->alertMessage() == "验证用户信息失败，请重新登录";
    })) << driver.dumpTree();
    picture("session-failure");
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    pass(0.5);

    loginFirstAccount();
    const std::string sid = stack_.service().sessionOf(qid).value_or("");
    ASSERT_FALSE(sid.empty());
    ASSERT_NE(sid, keptSid);
    list = top<OVMineCameraViewController>();
    ASSERT_NE(list, nullptr) << driver.dumpTree();
    // The cameras as the service has them: one online, one off-line.
    ASSERT_TRUE(waitFor([&] {
        return !refreshing(*list->tableView()) &&
               stateBadges(*list) == Strings{"satus", "off-line"};
    })) << describe(stateBadges(*list));
    EXPECT_EQ(listTitle(*list), "我的1台智能摄像机在线");
    EXPECT_EQ(rowTitles(*list),
              (Strings{stack_.options().onlineTitle, stack_.options().offlineTitle}));
    picture("signed-in-again");
    // The failed fetch's toast goes.
    pass(2.5);

    // The answer of a command comes over the new session's link.
    ASSERT_TRUE(waitFor([&] { return bindsAs(sid, true) > 0; })) << "no BIND under the new session";
    auto* settings = openSettings(*list, 0);
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(driver.currentToast(), "超时了。。。");
    auto* volume = settingsRow(*settings, 8);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->mySlider()->value(), 60);
    EXPECT_EQ(commands("getInfo").size(), 1u);
    EXPECT_TRUE(waitFor([&] { return stack_.answeredCommands() == Strings{sn}; }));
    picture("settings-answered");
    pass(2.5);
    goBack();
    ASSERT_EQ(top<OVMineCameraViewController>(), list) << driver.dumpTree();

    // The camera goes off-line: the service pushes it to the new session, the row shows it.
    stack_.service().model().setCameraState(sn, 0);
    const auto key = stack_.service().pushKeyOf(qid);
    ASSERT_TRUE(key);
    ASSERT_TRUE(stack_.push().pushMessage(sid, {{"type", 2}, {"sn", sn}}, *key));
    ASSERT_TRUE(waitFor([&] {
        return stateBadges(*list) == Strings{"off-line", "off-line"};
    })) << describe(stateBadges(*list));
    picture("pushed-offline");
    // Nothing was bound under the dead session after it was refused.
    EXPECT_EQ(bindsAs(keptSid, true), 1);

    // Again, but the service forgets the session while its link is up: pulling the list
    // down meets the failure, and signing in again moves the link to the newest session.
    stack_.service().expireSessions();
    ASSERT_TRUE(driver.pullToRefresh(list->tableView()));
    ASSERT_TRUE(waitFor([&] {
        auto alert = driver.topAlert();
        return alert && alert->alertMessage() == "验证用户信息失败，请重新登录";
    })) << driver.dumpTree();
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    pass(0.5);
    loginFirstAccount();
    const std::string newest = stack_.service().sessionOf(qid).value_or("");
    ASSERT_FALSE(newest.empty());
    ASSERT_NE(newest, sid);
    ASSERT_TRUE(waitFor([&] { return bindsAs(newest, true) > 0; }))
        << "the link stayed on the forgotten session";
    ASSERT_EQ(top<OVMineCameraViewController>(), list) << driver.dumpTree();
    ASSERT_TRUE(waitFor([&] {
        return !refreshing(*list->tableView()) &&
               stateBadges(*list) == Strings{"off-line", "off-line"};
    })) << describe(stateBadges(*list));
    // The camera comes back: pushed to the newest session, shown.
    stack_.service().model().setCameraState(sn, 1);
    const auto newestKey = stack_.service().pushKeyOf(qid);
    ASSERT_TRUE(newestKey);
    ASSERT_TRUE(stack_.push().pushMessage(newest, {{"type", 1}, {"sn", sn}}, *newestKey));
    ASSERT_TRUE(waitFor([&] {
        return stateBadges(*list) == Strings{"satus", "off-line"};
    })) << describe(stateBadges(*list));
    picture("pushed-online");
}

// g. Publish a camera: the discover tab lists it first among the latest; manage it and
// withdraw it.
TEST_F(Journey, PublishACameraSeeItDiscoveredThenWithdrawIt) {
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    const std::string online = stack_.options().relay.serial;
    auto* row = dynamic_cast<OVCameraCell*>(list->tableView()->cellForRow({0, 0}));
    ASSERT_NE(row, nullptr);
    tapView(row->showBtn(), "the row's publish button");
    pass(0.5);
    auto* publish = top<OVSetShowController>();
    ASSERT_NE(publish, nullptr) << driver.dumpTree();
    const auto& o = publish->outlets();
    picture("publish");

    // The camera is pushed up into the sky, then named.
    driver.layout();
    const double dy = publish->moveCenterY() - o.showCamera->frame().origin.y - 1;
    ASSERT_TRUE(driver.pan(o.showCamera.get(), platform::Point{0, dy}));
    driver.settle();
    ASSERT_TRUE(publish->state()) << driver.dumpTree();
    ASSERT_TRUE(driver.clearText(o.caremaName.get()));
    ASSERT_TRUE(driver.type(o.caremaName.get(), "我家门口\n"));
    picture("publish-named");

    // The agreement behind its link is the web host's own page, fetched without the
    // service's cookie; back on the publish screen as it was.
    tapView(o.agreenBtn.get(), "the agreement link");
    OVAgreementController* agreement = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* nav =
            dynamic_cast<platform::NavigationController*>(publish->presentedViewController().get());
        agreement = nav ? dynamic_cast<OVAgreementController*>(nav->topViewController()) : nullptr;
        return agreement && agreement->webView() && agreement->webView()->page().has_value();
    })) << driver.dumpTree();
    EXPECT_EQ(agreement->webView()->page()->statusCode, 200);
    EXPECT_EQ(agreement->webView()->page()->title, "摄像机开放协议");
    const auto asked = stack_.webPages().requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().path, "/wap/newdevagreement.html");
    EXPECT_EQ(asked.back().header("Cookie"), "") << "the session goes to the service only";
    pass(0.5);
    EXPECT_EQ(driver.currentToast(), "") << "a loaded page keeps no spinner";
    picture("publish-agreement");
    goBack();
    ASSERT_TRUE(waitFor([&] { return !publish->presentedViewController(); })) << driver.dumpTree();
    ASSERT_TRUE(publish->state()) << "the camera is still up";
    tapView(o.saveBtn.get(), "the save button");
    ASSERT_TRUE(waitFor([&] { return top<OVSetShowController>() == nullptr; }))
        << driver.dumpTree();
    pass(0.5);
    ASSERT_EQ(stack_.service().requests("/public/createPublic").size(), 1u);

    // The discover tab, the latest first.
    auto* hot = top<OVHotViewController>();
    ASSERT_NE(hot, nullptr) << driver.dumpTree();
    ASSERT_TRUE(waitFor([&] {
        return hot->latestList() && !hot->latestList()->empty() &&
               !refreshing(*hot->latestTableView());
    })) << driver.dumpTree();
    pass(0.5);
    ASSERT_TRUE(hot->latestList() && !hot->latestList()->empty()) << driver.dumpTree();
    EXPECT_EQ((*hot->latestList())[0]->sn(), online);
    picture("discover-latest");

    // Back to the list, where the row's button now manages the publication, once the
    // discover tab's tips cover has gone.
    pass(2);
    ASSERT_TRUE(driver.tapTab(0)) << driver.untouchableReason(
        driver.tabBarController()->tabBar()->buttons()[0]);
    pass(0.5);
    ASSERT_EQ(top<OVMineCameraViewController>(), list) << driver.dumpTree();
    row = dynamic_cast<OVCameraCell*>(list->tableView()->cellForRow({0, 0}));
    ASSERT_NE(row, nullptr);
    tapView(row->showBtn(), "the row's publish button");
    pass(0.5);
    auto* manage = top<OVManagepubController>();
    ASSERT_NE(manage, nullptr) << driver.dumpTree();
    ASSERT_TRUE(waitFor([&] { return !refreshing(*list->tableView()); }));
    picture("manage");
    tapView(manage->outlets().cancelPubBtn.get(), "the stop button");
    ASSERT_TRUE(driver.topAlert()) << driver.dumpTree();
    ASSERT_TRUE(driver.pressAlertButton("我要停止"));
    ASSERT_TRUE(waitFor([&] { return top<OVMineCameraViewController>() == list; }))
        << driver.dumpTree();
    pass(2.5);
    EXPECT_EQ(stack_.service().cameras(stack_.options().qid)[0].value("public", 1), 0);
    picture("withdrawn");

    // The discover tab's latest list no longer has it.
    ASSERT_TRUE(driver.tapTab(3));
    pass(0.5);
    ASSERT_TRUE(driver.pullToRefresh(hot->latestTableView()));
    waitIdle(*hot->latestTableView());
    EXPECT_TRUE(!hot->latestList() || hot->latestList()->empty());
    picture("discover-after-withdrawal");
}

// k. Offline: with the internet route down the camera list shows the stored copy under the
// offline title, and a relaunch without the route shows it again from the store. The road
// runs in a network of its own, whose default route it takes away.
class OfflineJourney : public Journey {
  protected:
    void SetUp() override {
        if (std::getenv(kOwnNetwork)) {
            // Inside: the loopback for the servers, a default route for the internet, and
            // the monitor following the kernel, as the program does at launch.
            ASSERT_TRUE(loopbackUp());
            ASSERT_TRUE(defaultRoute(true));
            followKernelNetwork_ = true;
        }
        Journey::SetUp();
    }
};

TEST_F(OfflineJourney, WithTheRouteDownTheListIsTheStoredCopy) {
    if (!std::getenv(kOwnNetwork)) {
        EXPECT_EQ(runInANetworkOfItsOwn("OfflineJourney.WithTheRouteDownTheListIsTheStoredCopy",
                                        kOwnNetwork),
                  0)
            << "90: no namespace, 91: no id map, 92: no exec, 1: the road failed (see above)";
        return;
    }
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    auto title = [&] {
        auto* label = dynamic_cast<platform::Label*>(list->navigationItem().titleView().get());
        return label ? label->text() : std::string();
    };
    auto offlineBadges = [&] {
        int n = 0;
        for (int r = 0; r < list->tableView()->numberOfRows(0); ++r) {
            auto* cell = dynamic_cast<OVCameraCell*>(list->tableView()->cellForRow({0, r}));
            auto badge = cell ? cell->cameraTypeImg()->image() : nullptr;
            n += badge && badge->name() == "off-line";
        }
        return n;
    };
    EXPECT_EQ(title(), "我的1台智能摄像机在线");
    picture("online");

    // The route goes: the monitor hears the kernel, the list says so.
    ASSERT_TRUE(defaultRoute(false));
    ASSERT_TRUE(waitFor([&] { return title() == "我的2台智能摄像机"; }, 20))
        << "title \"" << title() << "\"";
    EXPECT_EQ(offlineBadges(), 2);
    EXPECT_EQ(rowTitles(*list),
              (Strings{stack_.options().onlineTitle, stack_.options().offlineTitle}));
    picture("route-down");

    // A new start without the route: the stored list, asked of nobody.
    const size_t asked = stack_.service().requests("/app/getIpcList").size();
    relaunchApp();
    list = nullptr;
    ASSERT_TRUE(waitFor([&] {
        list = top<OVMineCameraViewController>();
        return list && list->tableView() && list->tableView()->numberOfRows(0) == 2;
    })) << driver.dumpTree();
    ASSERT_TRUE(waitFor([&] { return title() == "我的2台智能摄像机"; }, 20))
        << "title \"" << title() << "\"";
    EXPECT_EQ(offlineBadges(), 2);
    EXPECT_EQ(stack_.service().requests("/app/getIpcList").size(), asked);
    picture("relaunched-offline");
}

// e. Pairing from the add button, by sound and then by QR code: the prompts play, the
// modem's sound plays, the camera that heard it (or read the code) joins the service, which
// binds it to the account; it is named and listed.
class PairingJourney : public Journey {
  protected:
    void pair(OVMineCameraViewController& list, bool byCode, const std::string& sn,
              const std::string& name) {
        const std::string step = byCode ? "code-" : "sound-";
        tapRightBarButton();
        pass(0.5);
        auto* start = top<OVAddCameraStartViewController>();
        ASSERT_NE(start, nullptr) << driver.dumpTree();
        picture(step + "start");
        tapView(start->outlets().nextControl.get(), "the start screen's next control");
        pass(0.5);
        auto* light = top<OVAddCameraViewController>();
        ASSERT_NE(light, nullptr) << driver.dumpTree();
        picture(step + "green-light");
        tapView(light->stepOutlets().nextButton.get(), "the next button");
        pass(0.5);
        auto* reset = top<OVAddNewCameraViewController>();
        ASSERT_NE(reset, nullptr) << driver.dumpTree();
        picture(step + "reset");
        tapView(reset->stepOutlets().nextButton.get(), "the next button");
        pass(0.5);

        auto* wifi = top<OVAddWIFIViewController>();
        ASSERT_NE(wifi, nullptr) << driver.dumpTree();
        const auto& w = wifi->outlets();
        if (w.wifiNameTextField->text().empty()) {
            ASSERT_TRUE(driver.type(w.wifiNameTextField.get(), "HomeNet"));
        }
        const std::string ssid = w.wifiNameTextField->text();
        if (!w.passwordNewText->text().empty()) {
            ASSERT_TRUE(driver.clearText(w.passwordNewText.get()));
        }
        ASSERT_TRUE(driver.type(w.passwordNewText.get(), "correct-horse-42"));
        picture(step + "wifi");
        tapView(wifi->stepOutlets().nextButton.get(), "the next button");
        pass(0.5);

        auto* send = top<OVScanQRViewController>();
        ASSERT_NE(send, nullptr) << driver.dumpTree();
        const auto& o = send->outlets();
        // The spoken prompts play in their own time before the sound can be sent.
        ASSERT_TRUE(waitFor([&] { return o.soundBut->isEnabled(); }, 60)) << driver.dumpTree();
        picture(step + "send-screen");
        auto sendSound = [&] {
            tapView(o.soundBut.get(), "the send button");
            auto player = send->avAudioPlayer();
            ASSERT_TRUE(player && player->isPlaying()) << "the modem's sound does not play";
            ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }, 60));
            pass(0.7);
        };
        sendSound();
        // What the camera hears: the sound the app made for this network.
        const auto heard =
            wavetest::decodeWave(wavetest::readFile(OVToolQRCode::soundWavePath(ssid).string()));
        ASSERT_TRUE(heard.ok && heard.text) << heard.error;
        const auto payload = wavetest::decryptPayload(*heard.text);
        ASSERT_TRUE(payload);
        std::string ts = okavo::pairingTimeStamp(*payload);
        platform::Button* next = send->stepOutlets().nextButton.get();
        if (byCode) {
            // The third send offers the code instead.
            sendSound();
            sendSound();
            ASSERT_TRUE(waitFor([&] { return driver.isTouchable(o.switchButton.get()); }))
                << driver.dumpTree();
            tapView(o.switchButton.get(), "the switch to the code");
            pass(1.0);
            ASSERT_TRUE(o.qrCodeImageView->image());
            picture(step + "qr-code");
            const auto file =
                std::filesystem::path(::testing::TempDir()) / ("journey-qr-" + ts + ".png");
            const auto png = o.qrCodeImageView->image()->encodePng();
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            std::string error;
            const auto code = okavo::readQrCode(file, &error);
            std::filesystem::remove(file);
            ASSERT_TRUE(code) << error;
            const auto inCode = wavetest::decryptPayload(*code);
            ts = okavo::pairingTimeStamp(inCode ? *inCode : *code);
            next = o.nextButton2.get();
        }
        ASSERT_FALSE(ts.empty()) << *payload;
        // The camera joins the network and tells the service who it is.
        stack_.service().model().addPendingCamera(ts, sn);
        tapView(next, "the next button");
        pass(0.5);
        ASSERT_NE(top<OVAddDoneViewController>(), nullptr) << driver.dumpTree();
        picture(step + "waiting");
        // The wait asks the service every five seconds.
        ASSERT_TRUE(waitFor(
            [&] {
                if (top<OVAddCameraSuccessViewController>()) return true;
                driver.advance(1.0);
                return false;
            },
            60))
            << driver.dumpTree();
        pass(0.5);
        auto* added = top<OVAddCameraSuccessViewController>();
        picture(step + "added");
        tapView(added->outlets().nameButton.get(), "the name button");
        pass(0.5);
        auto* naming = top<OVAddCameraNameViewController>();
        ASSERT_NE(naming, nullptr) << driver.dumpTree();
        // Touching the field takes away the suggested name.
        ASSERT_TRUE(driver.type(naming->outlets().textField.get(), name));
        ASSERT_EQ(naming->outlets().textField->text(), name);
        picture(step + "naming");
        tapView(naming->stepOutlets().nextButton.get(), "the next button");
        ASSERT_TRUE(waitToast("修改成功")) << driver.currentToast();
        pass(2.5);
        ASSERT_TRUE(waitFor([&] { return top<OVMineCameraViewController>() == &list; }))
            << driver.dumpTree();
        // Back at the list, which says once that a camera was added.
        ASSERT_TRUE(waitFor([&] { return driver.find("知道了") != nullptr; })) << driver.dumpTree();
        picture(step + "added-overlay");
        tapText("知道了");
        pass(0.5);
    }
};

TEST_F(PairingJourney, BySoundThenByCodeFromTheAddButton) {
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    pair(*list, false, "OKV-SIM-0101", "书房");
    ASSERT_TRUE(waitFor([&] { return list->tableView()->numberOfRows(0) == 3; }));
    picture("listed-after-sound");
    pair(*list, true, "OKV-SIM-0102", "阳台");
    ASSERT_TRUE(waitFor([&] { return list->tableView()->numberOfRows(0) == 4; }));
    auto titles = rowTitles(*list);
    std::sort(titles.begin(), titles.end());
    Strings expected{"书房", "阳台", stack_.options().onlineTitle, stack_.options().offlineTitle};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(stack_.service().cameras(stack_.options().qid).size(), 4u);
    picture("listed-after-code");
}

// f. Sharing between two accounts through the chat app: the owner invites, the second
// account opens the message, accepts and lists the camera as shared; the owner sees the
// member and ends the share; the member's next list no longer has the camera.
TEST_F(Journey, SharingBetweenTwoAccountsThroughTheChatApp) {
    const auto& o = stack_.options();
    const std::string sn = o.relay.serial;
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    auto openShare = [&](OVMineCameraViewController& from) -> OVShareMyCameraViewController* {
        auto* row = dynamic_cast<OVCameraCell*>(from.tableView()->cellForRow({0, 0}));
        EXPECT_NE(row, nullptr);
        if (!row) return nullptr;
        tapView(row->shareBtn(), "the row's share button");
        pass(0.5);
        auto* share = top<OVShareMyCameraViewController>();
        EXPECT_NE(share, nullptr) << driver.dumpTree();
        if (share) {
            EXPECT_TRUE(waitFor([&] { return !share->refreshing(); }));
        }
        return share;
    };
    auto card = [&](OVShareMyCameraViewController& share, int row) {
        share.tableView()->scrollToRow({0, row}, platform::TableViewScrollPosition::Top, false);
        driver.layout();
        return dynamic_cast<OVSharerCell*>(share.tableView()->cellForRow({0, row}));
    };
    // From the share screen (whose own bar has the way back) to the list, then the More page.
    auto switchAccount = [&](const std::string& account, const std::string& password) {
        auto* from_share = top<OVShareMyCameraViewController>();
        ASSERT_NE(from_share, nullptr) << driver.dumpTree();
        tapView(from_share->backBtn(), "the share screen's back button");
        pass(0.5);
        auto* from = top<OVMineCameraViewController>();
        ASSERT_NE(from, nullptr) << driver.dumpTree();
        ASSERT_NE(openMore(*from), nullptr);
        logOutFromMore();
        login(account, password);
    };
    auto listed = [&] {
        auto* l = top<OVMineCameraViewController>();
        return l && l->tableView() && !refreshing(*l->tableView()) ? l->tableView()->numberOfRows(0)
                                                                   : -1;
    };

    // The owner invites through the chat app.
    auto* share = openShare(*list);
    ASSERT_NE(share, nullptr);
    ASSERT_EQ(share->tableView()->numberOfRows(0), 2) << "two invitation cards";
    picture("owner-share-screen");
    ASSERT_TRUE(driver.selectRow(share->tableView(), {0, 0}));
    ASSERT_TRUE(waitFor([&] { return driver.findFirst<OVShareView>() != nullptr; }));
    pass(0.5);
    picture("owner-channels");
    tapView(driver.findFirst<OVShareView>()->menuButtonWithTag(OVShareView::kWeChatTag),
            "the chat app's button");
    ASSERT_TRUE(waitFor([&] { return WeChatKit::shared().outboxMessages().size() == 1; }))
        << "no invitation left for the chat app; toast \"" << driver.currentToast() << "\"";
    const auto message = WeChatKit::shared().outboxMessages()[0];
    // The invitation waits on its own card, before the one that invites again.
    ASSERT_TRUE(waitFor([&] { return share->dataArray().size() == 1; }));
    pass(0.7);
    ASSERT_EQ(share->tableView()->numberOfRows(0), 2);
    picture("owner-invited");

    // The second account opens the message in the chat app, which opens the app.
    switchAccount(o.secondAccount, o.secondPassword);
    ASSERT_TRUE(waitFor([&] { return listed() == 0; })) << driver.dumpTree();
    const auto url = WeChatKit::openURLForMessage(message, AppConfiguration::current().weChatAppId);
    ASSERT_TRUE(url);
    ASSERT_TRUE(platform::Application::shared().handleOpenURL(*url));
    driver.settle();
    auto* sheet = driver.findFirst<OVShareView>();
    ASSERT_NE(sheet, nullptr) << driver.dumpTree();
    EXPECT_EQ(sheet->titleLabel()->text(), "您收到来自" + o.nickname + "的邀请");
    picture("member-invitation");
    tapView(sheet->acceptButton(), "the accept button");
    ASSERT_TRUE(waitFor([&] { return listed() == 1; })) << driver.dumpTree();
    pass(0.5);
    const auto accepted = OVMyDeviceManager::sharedMyDeviceManager().data();
    ASSERT_EQ(accepted->size(), 1u);
    EXPECT_EQ((*accepted)[0]->sn(), sn);
    EXPECT_EQ((*accepted)[0]->role(), 1) << "listed as shared";
    EXPECT_EQ(rowTitles(*top<OVMineCameraViewController>()), (Strings{o.onlineTitle}));
    picture("member-lists-the-camera");

    // The owner sees the member and ends the share from the member's page.
    ASSERT_NE(openMore(*top<OVMineCameraViewController>()), nullptr);
    logOutFromMore();
    loginFirstAccount();
    list = top<OVMineCameraViewController>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return listed() == 2; }));
    share = openShare(*list);
    ASSERT_NE(share, nullptr);
    auto* member = card(*share, 0);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->nickLabel()->text(), o.secondNickname);
    // The member's card and page show the member's own head picture from the picture host.
    auto shows = [](platform::ImageView* view) {
        return view && view->image() && !view->image()->isPlaceholder();
    };
    EXPECT_TRUE(waitFor([&] {
        auto* c = card(*share, 0);
        return c && shows(c->placeHolderImageView());
    })) << "the member's card shows no picture of the member";
    member = card(*share, 0);
    ASSERT_NE(member, nullptr);
    picture("owner-sees-the-member");
    tapView(member->mangeButton(), "the member's button");
    pass(0.7);
    auto* page = top<OVFamilyInfoViewController>();
    ASSERT_NE(page, nullptr) << driver.dumpTree();
    EXPECT_TRUE(waitFor([&] { return shows(page->iconImageView()); }))
        << "the member's page shows no picture of the member";
    picture("member-page");
    ASSERT_TRUE(driver.selectRow(page->tableView(), {1, 0}));
    pass(0.5);
    ASSERT_TRUE(driver.topAlert()) << driver.dumpTree();
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    ASSERT_TRUE(waitFor([&] { return top<OVShareMyCameraViewController>() == share; }))
        << driver.dumpTree();
    pass(0.7);
    EXPECT_TRUE(waitFor([&] {
        auto* c = card(*share, 0);
        return !share->refreshing() && c && c->nickLabel()->text() != o.secondNickname;
    })) << driver.dumpTree();
    picture("owner-ended-the-share");
    pass(2.5);

    // The member's next list has no camera.
    switchAccount(o.secondAccount, o.secondPassword);
    ASSERT_TRUE(waitFor([&] { return listed() == 0; })) << driver.dumpTree();
    EXPECT_TRUE(stack_.service().cameras(o.secondQid).empty());
    picture("member-list-without-it");
}

// b. The online camera's live view from its row: pictures drawn, sound on, a snapshot and
// a three-second clip, talk-back that reaches the relay as the tone; leaving hands the row
// its cover. c. The album then shows the snapshot and the clip under today; the pager
// shares the picture to the chat app and deletes it; the clip opens the movie player.
TEST_F(Journey, LiveViewThenTheAlbumOfWhatItTook) {
    // What the person says into the phone while holding the talk button: a 1 kHz tone.
    constexpr double kToneHz = 1000;
    platform::AudioInputQueue::setSourceForTesting(
        [phase = 0.0](std::vector<int16_t>& buffer) mutable {
            for (auto& sample : buffer) {
                sample = static_cast<int16_t>(12000 * std::sin(phase));
                phase += 2 * std::numbers::pi * kToneHz / 48000;
            }
            return true;
        });
    auto* list = signIn();
    ASSERT_NE(list, nullptr);
    auto& player = CorvanePlayer::sharedCorvanePlayer();

    ASSERT_TRUE(driver.selectRow(list->tableView(), {0, 0}));
    pass(0.5);
    auto* live = top<OVPlayVideoViewController>();
    ASSERT_NE(live, nullptr) << driver.dumpTree();
    const auto& o = live->outlets();
    EXPECT_EQ(live->title(), stack_.options().onlineTitle);
    ASSERT_TRUE(waitFor([&] { return player.isPlaying(); }, 60)) << "no picture came";
    ASSERT_TRUE(waitFor([&] { return player.playGLView()->framesDrawn() > 3; }, 30));
    ASSERT_TRUE(waitFor([&] { return o.btnSound->myBtn()->isEnabled(); }));
    picture("live-view");

    // Sound on.
    tapView(o.btnSound->myBtn().get(), "the sound button");
    ASSERT_TRUE(waitFor([&] { return player.audioIsOpen(); }));

    // A snapshot.
    ASSERT_TRUE(waitFor([&] { return o.btnScreenshot->isEnabled(); }));
    tapView(o.btnScreenshot.get(), "the snapshot button");
    ASSERT_TRUE(waitToast(localized("Save image succeed"))) << driver.currentToast();
    EXPECT_FALSE(o.viewImageThum->isHidden());
    picture("snapshot-taken");
    pass(1.1);

    // A clip of three seconds, timed by the pictures the relay sends.
    tapView(o.btnRecord.get(), "the record button");
    ASSERT_TRUE(waitFor([&] { return player.isRecording(); }));
    picture("recording");
    const auto started = std::chrono::steady_clock::now();
    waitFor(
        [&] {
            return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(3200);
        },
        10);
    // The app's own clock, which decides whether a clip is long enough, moves as well.
    pass(3.2);
    tapView(o.btnRecord.get(), "the record button");
    ASSERT_TRUE(waitToast("录像已保存到我的相册", 30)) << driver.currentToast();
    picture("clip-saved");
    pass(1.1);

    // Talk-back: held until the relay has heard about a second of it, then let go.
    ASSERT_TRUE(waitFor([&] { return o.btnTalk->isEnabled(); }));
    ASSERT_TRUE(driver.holdDown(o.btnTalk.get()));
    ASSERT_TRUE(waitFor([&] { return player.isTalking(); }));
    ASSERT_TRUE(waitFor([&] {
        auto talk = stack_.relay().talkback();
        return std::count_if(talk.begin(), talk.end(),
                             [](const auto& p) { return !p.payload.empty(); }) >= 25;
    })) << "the relay heard too little of the talk";
    picture("talking");
    ASSERT_TRUE(driver.lift(o.btnTalk.get()));
    pass(1.2);
    ASSERT_TRUE(waitFor([&] {
        auto talk = stack_.relay().talkback();
        return !talk.empty() && talk.back().payload.empty() && talk.back().time == 0;
    })) << "the relay never heard the end of the talk";
    std::vector<sim::RelayBytes> packets;
    for (const auto& p : stack_.relay().talkback()) {
        if (!p.payload.empty()) packets.push_back(p.payload);
    }
    ASSERT_FALSE(packets.empty());
    EXPECT_NEAR(sim::dominantFrequency(sim::decodeOpus(packets, 48000), 48000), kToneHz, 30);

    // Leaving: the row shows the cover the live view handed back.
    goBack();
    ASSERT_EQ(top<OVMineCameraViewController>(), list) << driver.dumpTree();
    const auto camera = (*OVMyDeviceManager::sharedMyDeviceManager().data())[0];
    ASSERT_TRUE(waitFor([&] {
        auto* cell = dynamic_cast<OVCameraCell*>(list->tableView()->cellForRow({0, 0}));
        return camera->thumbnail() && cell && cell->cellImg()->image() == camera->thumbnail();
    })) << driver.dumpTree();
    // The stop follows the cover's snapshot on a background queue and may end after the
    // cover is drawn.
    EXPECT_TRUE(waitFor([&] { return !player.isPlaying(); }));
    picture("row-with-cover");

    // c. The album tab: today's snapshot and clip, newest first.
    ASSERT_TRUE(driver.tapTab(1));
    pass(0.5);
    auto* album = top<OVPubCameraViewController>();
    ASSERT_NE(album, nullptr) << driver.dumpTree();
    ASSERT_TRUE(waitFor([&] {
        return album->dataArray() && !album->dataArray()->empty() &&
               !refreshing(*album->tableView());
    })) << driver.dumpTree();
    ASSERT_EQ(album->dataArray()->size(), 1u) << "one day";
    ASSERT_EQ(album->tableView()->numberOfRows(0), 2);
    picture("album");

    // The snapshot (the older row) opens the pager; it shares to the chat app.
    ASSERT_TRUE(driver.selectRow(album->tableView(), {0, 1}));
    pass(0.5);
    auto* pager = top<OVPicViewController>();
    ASSERT_NE(pager, nullptr) << driver.dumpTree();
    ASSERT_TRUE(waitFor([&] { return pager->outlets().pageLabel->text() == "1/1"; }));
    picture("pager");
    tapView(pager->outlets().shareButton.get(), "the pager's share button");
    pass(0.5);
    picture("share-sheet");
    auto* sheet = driver.findFirst<OVShareView>();
    ASSERT_NE(sheet, nullptr) << driver.dumpTree();
    tapView(sheet->menuButtonWithTag(OVShareView::kWeChatTag), "the chat app's button");
    ASSERT_TRUE(waitFor([&] { return WeChatKit::shared().outboxMessages().size() == 1; }))
        << "nothing reached the chat app; toast \"" << driver.currentToast() << "\"";
    pass(0.5);

    // Deleting it empties the pager, which closes.
    tapView(pager->outlets().deleteButton.get(), "the pager's delete button");
    if (driver.topAlert()) {
        ASSERT_TRUE(driver.pressAlertButton(1));
    }
    pass(1.0);
    ASSERT_TRUE(waitFor([&] { return top<OVPubCameraViewController>() == album; }))
        << driver.dumpTree();
    ASSERT_TRUE(waitFor([&] { return album->tableView()->numberOfRows(0) == 1; }));
    picture("album-after-delete");

    // The clip opens the movie player.
    ASSERT_TRUE(driver.selectRow(album->tableView(), {0, 0}));
    pass(0.5);
    auto* movie = top<platform::MoviePlayerViewController>();
    ASSERT_NE(movie, nullptr) << driver.dumpTree();
    EXPECT_TRUE(waitFor([&] { return movie->moviePlayer().duration() >= 2.5; }))
        << "the clip lasts " << movie->moviePlayer().duration() << " s";
    picture("movie-player");
}

}  // namespace
}  // namespace journeys
