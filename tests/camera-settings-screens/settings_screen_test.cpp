// The camera settings screen: the stored settings at once and the camera's own after the
// first read, switch, volume and orientation commands with what is kept on success and
// shown again on failure, the firmware check and upgrade, firmware results from the push
// channel, removal with and without network, and the screens its rows open.

#include <algorithm>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "app/model/ov_device_firmware.h"
#include "app/cameras/ov_seting_camera_info_screens.h"
#include "app/cameras/ov_seting_camera_name_view_controller.h"
#include "app/store/ov_db_tool.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"
#include "tests/camera-settings-screens/settings_fixture.h"
#include "tests/support/answer_gate.h"
#include "tests/support/damaged_page.h"
#include "tests/support/set_aside.h"
#include "tests/ui/told_apart.h"

namespace settingstest {
namespace {

// Reads the store's copy through the manager, apart from the record a screen holds, so a test can
// compare the two. A failed read comes back as a null pointer through valueOr, and the callers
// here dereference the result at once, so the camera's row has to be readable.
std::shared_ptr<OVDeviceSetting> storedSetting(const std::string& sn) {
    return OVMyDeviceManager::sharedMyDeviceManager().getCacheDeviceSettingWithSn(sn).valueOr({});
}

TEST_F(SettingsScreensTest, ShowsTheStoredSettingsAtOnceThenTheCameraOnesInTheSameRecord) {
    // The stored values all differ from what the camera answers later (light 0 against 1, sound 10
    // against 60, mute false against true), so each check shows which of the two sources filled
    // the screen.
    OVDeviceSetting::Fields kept;
    kept.sn = kOnline;
    kept.light = 0;
    kept.sound = 10;
    kept.mute = false;
    auto stored = std::make_shared<OVDeviceSetting>(kept);
    ASSERT_TRUE(manager().saveDeviceSetttingWith(stored));
    int refreshed = 0;
    // Counting starts before the screen exists, so the single refresh expected at the end covers
    // the opening from the store as well as the first read.
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationRefreshDeviceSetting, [&](const platform::Notification&) { ++refreshed; });

    // The camera's answer waits until the stored values were seen.
    const auto gate = testsupport::AnswerGate::make();
    // The gate is closed before the screen is pushed, because pushing it starts the first read.
    // The hook captures the gate by copy and so keeps it usable for as long as the hook is
    // installed.
    gate->hold();
    editAnswer_ = [gate](json&) { gate->pass(); };

    // openSettings() can't be used here: it waits for the spinner to go, and the spinner stays
    // while the gate holds the answer back.
    auto screen = OVSettingCameraViewController::initWithDeviceInfo(listedCamera(kOnline));
    ASSERT_TRUE(screen->deviceSetting());
    // Keeps the pointer, not just the values, so that the later comparison can tell a record
    // updated in place from one that was replaced.
    auto record = screen->deviceSetting();
    EXPECT_EQ(record->light(), 0);
    push(screen);
    // The stored values show while the camera is asked.
    EXPECT_FALSE(settingsCell(*screen, 5)->switchButton()->isSelected());
    EXPECT_EQ(settingsCell(*screen, 8)->mySlider()->value(), 10);
    // The gate opens before the wait; the other way round, the wait would be for an answer that is
    // still held.
    gate->letGo();
    waitSpinner(*screen);
    EXPECT_EQ(commands("getInfo").size(), 1u);

    // The camera's values, copied into the record the screen already held.
    EXPECT_EQ(screen->deviceSetting(), record);
    EXPECT_EQ(record->light(), 1);
    EXPECT_EQ(record->sound(), 60);
    // In the record, mute true goes with a selected microphone switch. The "mute" command counts
    // the other way: sending 1 switches the microphone off and leaves the record's mute false.
    EXPECT_TRUE(record->mute());
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(screen->title(), "摄像机设置");
    EXPECT_EQ(screen->meunTableView()->numberOfRows(0), 15);
    EXPECT_EQ(settingsCell(*screen, 1)->lblTitle()->text(), "客厅");
    EXPECT_TRUE(settingsCell(*screen, 5)->switchButton()->isSelected());
    EXPECT_TRUE(settingsCell(*screen, 6)->switchButton()->isSelected());
    EXPECT_EQ(settingsCell(*screen, 8)->mySlider()->value(), 60);
    // Row 11 opens a further screen and shows its arrow; row 13 only raises the removal prompt and
    // hides it.
    EXPECT_FALSE(settingsCell(*screen, 11)->arrowImg()->isHidden());
    EXPECT_TRUE(settingsCell(*screen, 13)->arrowImg()->isHidden());
    // Heights follow the screen's width (375 points here).
    EXPECT_DOUBLE_EQ(screen->meunTableView()->rectForRow({0, 8}).size.height, 90 * 375.0 / 320);
    picture("Settings");
}

// The status light on and the microphone switched off: as drawn on the screen, the two
// switches read apart at a glance.
TEST_F(SettingsScreensTest, AnOnAndAnOffSwitchLookApartOnTheScreen) {
    auto screen = openSettings(kOnline);
    ASSERT_TRUE(settingsCell(*screen, 5)->switchButton()->isSelected());
    ASSERT_TRUE(settingsCell(*screen, 6)->switchButton()->isSelected());
    // Both switches start on and only the microphone's is tapped, which leaves one of each state
    // in a single picture.
    ASSERT_TRUE(driver.tap(settingsCell(*screen, 6)->switchButton()));
    waitSpinner(*screen);
    toastsAway();
    platform::Button* light = settingsCell(*screen, 5)->switchButton();
    platform::Button* microphone = settingsCell(*screen, 6)->switchButton();
    ASSERT_TRUE(light->isSelected());
    ASSERT_FALSE(microphone->isSelected());
    ASSERT_TRUE(driver.isTouchable(light) && driver.isTouchable(microphone)) << driver.dumpTree();
    picture("SwitchesOnAndOff");

    const platform::ImagePtr shot = platform::renderScreen();
    ASSERT_TRUE(shot);
    // Pixels per point: a picture 750 pixels wide of a 375 point screen would give 2, and a switch
    // at x = 10.3 would then start at pixel 21 (20.6 rounded).
    const double scale = shot->pixelWidth() / platform::Screen::bounds().width();
    auto pixels = [&](platform::Button* b) {
        // Converting to a null view gives window coordinates, and the window covers the whole
        // screen, so the rectangle lines up with the rendered picture.
        const platform::Rect r = b->convertRect(b->bounds(), nullptr);
        // Width and height are rounded by themselves rather than taken from rounded edges, so two
        // switches of equal size in points get equal pixel sizes wherever they lie. The size
        // checks below rely on that.
        return platform::PixelRect{int(std::lround(r.x() * scale)), int(std::lround(r.y() * scale)),
                                   int(std::lround(r.width() * scale)),
                                   int(std::lround(r.height() * scale))};
    };
    const platform::PixelRect on = pixels(light), off = pixels(microphone);
    ASSERT_EQ(on.width, off.width);
    ASSERT_EQ(on.height, off.height);
    ASSERT_GT(on.width * on.height, 0);
    const auto apart = platform::uitest::toldApart(*shot, on, *shot, off);
    EXPECT_TRUE(apart.atAGlance()) << apart;
}

TEST_F(SettingsScreensTest, AFailedFirstReadKeepsTheStoredValuesAndSaysWhy) {
    // The refusal is scripted before the screen opens, since the first read goes out while the
    // screen is being shown.
    sim::CommandScript refused;
    refused.refuse = 441;
    service_.model().scriptCommand(refused);
    auto screen = openSettings(kOnline);
    EXPECT_TRUE(waitToast("摄像机离线了！"));
    // Nothing was stored for this camera: a new record's values (switches off, volume 0).
    EXPECT_FALSE(settingsCell(*screen, 5)->switchButton()->isSelected());
    EXPECT_EQ(settingsCell(*screen, 8)->mySlider()->value(), 0);
}

// The stored row damaged from outside while the app was stopped: the screen says its copy
// could not be read and shows no value as the camera's (no switch, no slider) until the
// camera tells its own; the store was repaired at once, and nothing made up was kept.
TEST_F(SettingsScreensTest, AStoredRowThatDoesNotReadIsToldAndNoValueShowsAsTheCameras) {
    OVDeviceSetting::Fields kept;
    kept.sn = kOnline;
    kept.light = 1;
    kept.sound = 30;
    kept.mute = true;
    kept.inversion = 1;
    // A real row is saved first so that the table has a page to damage. The store is then reset
    // before its file is touched, and the next read has to go back to the file.
    ASSERT_TRUE(manager().saveDeviceSetttingWith(std::make_shared<OVDeviceSetting>(kept)));
    OVDBTool::resetForTesting();
    {
        // The file helper lives only in this block, so it is gone before the screen reads the
        // store. What gets overwritten is the root page of the settings table.
        testsupport::StoreFile file(OVDBTool::databasePath());
        const auto root = file.rootOf("camera_conf");
        ASSERT_TRUE(root);
        ASSERT_TRUE(file.overwrite(*root));
    }
    const auto gate = testsupport::AnswerGate::make();
    gate->hold();
    editAnswer_ = [gate](json&) { gate->pass(); };

    auto screen = OVSettingCameraViewController::initWithDeviceInfo(listedCamera(kOnline));
    // A read that failed leaves the screen without a record. That differs from a camera with
    // nothing stored, which gets a record of initial values at once.
    EXPECT_FALSE(screen->deviceSetting());
    push(screen);
    EXPECT_EQ(driver.currentToast(), OVSettingCameraViewController::kStoredSettingFailedText);
    // Tells whether a view is among those the driver sees on the screen. The callers get the view
    // from settingsCell(), which scrolls its row into place first, so a false answer can't come
    // from a row that was merely scrolled away.
    const auto shown = [&](const platform::View* view) {
        const auto visible = driver.visibleViews();
        return std::find(visible.begin(), visible.end(), view) != visible.end();
    };
    for (const int row : {4, 5, 6}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(shown(settingsCell(*screen, row)->switchButton()));
        EXPECT_FALSE(driver.isTouchable(settingsCell(*screen, row)->switchButton()));
    }
    EXPECT_FALSE(shown(settingsCell(*screen, 8)->mySlider()));
    EXPECT_EQ(testsupport::setAsideCopies(OVDBTool::databasePath()).size(), 1u)
        << "the read that met the damage had the file set aside";
    // Asks the store directly, without the screen, because failed() tells an unreadable store from
    // one that simply holds no row.
    const auto again = OVDBTool::findDeviceSettingWithSN(std::string(kOnline));
    EXPECT_FALSE(again.failed()) << "the next read finds the repaired store";

    // The camera's own values, shown as they come.
    gate->letGo();
    waitSpinner(*screen);
    // The record that was missing at the start exists once the camera has answered, and the hidden
    // controls come back with it.
    ASSERT_TRUE(screen->deviceSetting());
    EXPECT_TRUE(shown(settingsCell(*screen, 5)->switchButton()));
    EXPECT_TRUE(settingsCell(*screen, 5)->switchButton()->isSelected());
    EXPECT_TRUE(settingsCell(*screen, 6)->switchButton()->isSelected());
    EXPECT_TRUE(shown(settingsCell(*screen, 8)->mySlider()));
    EXPECT_EQ(settingsCell(*screen, 8)->mySlider()->value(), 60);
}

TEST_F(SettingsScreensTest, SwitchesSendOneCommandAndKeepTheRecordOnlyWhenTheCameraTookIt) {
    // One tap on one row, with the answer it meets. refusal is a code inside the camera's own
    // answer, while offlineValue makes the service itself refuse the request; a case uses at most
    // one of the two.
    struct Case {
        const char* name;
        int row;
        const char* key;
        int sent;          // the value the command carries
        int refusal;       // the camera's own code; 0 takes it
        bool switchAfter;  // what the row shows afterwards
        // The service itself answers 441 (camera offline) with this "value".
        std::optional<json> offlineValue = std::nullopt;
    };
    // Taken once before the loop and written back for each case, so a switch turned off by one
    // case is on again for the next.
    const json defaults = service_.model().cameraSettings(kOnline);
    const Case cases[] = {
        // The camera's light is on (1): a tap turns it off.
        {"light off", 5, "light", 0, 0, false},
        // The microphone is on (mute NO): a tap mutes the camera.
        {"microphone off", 6, "mute", 1, 0, false},
        {"light refused", 5, "light", 0, 5, true},
        {"microphone refused", 6, "mute", 1, 5, true},
        {"offline, the answer's value null", 5, "light", 0, 0, true, json(nullptr)},
        {"offline, the answer's value a number", 5, "light", 0, 0, true, json(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.model().setCameraSettings(kOnline, defaults);
        auto screen = openSettings(kOnline);
        // Taken after the first read and before the tap, so it holds the values that a refused
        // command must leave in place.
        const auto before = screen->deviceSetting()->snapshot();
        service_.clearRequests();
        // Clears what the case before left behind. The reload count is zeroed only now, after the
        // screen has opened, so the one reload expected below belongs to the tap.
        editAnswer_ = nullptr;
        reloadCount_ = 0;
        if (c.offlineValue) {
            sim::ServiceScript s;
            // The value goes into the reply as it is, null or 5, so the screen has to cope with a
            // refusal whose "value" is not an object. The capture holds its own copy for when the
            // reply is made.
            s.editReply = [value = *c.offlineValue](json& reply) {
                reply["errorCode"] = 441;
                reply["value"] = value;
            };
            service_.script("/app/cmd", s);
        }
        if (c.refusal) {
            sim::CommandScript s;
            s.answerErrorCode = c.refusal;
            service_.model().scriptCommand(s);
            // The refusal's text is the answer's own, not the camera's.
            editAnswer_ = [](json& a) {
                a["errorMsg"] = "设备忙";
                a["value"]["errorMsg"] = "camera busy";
            };
        }
        ASSERT_TRUE(driver.tap(settingsCell(*screen, c.row)->switchButton()));
        waitSpinner(*screen);
        auto sent = commands("setDevice");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["key"], c.key);
        EXPECT_EQ(sent[0]["value"], c.sent);
        EXPECT_EQ(settingsCell(*screen, c.row)->switchButton()->isSelected(), c.switchAfter);
        // The screen's record and the stored row are checked apart: a refused command must change
        // neither, and an accepted one must change both.
        const auto after = screen->deviceSetting()->snapshot();
        const auto kept = storedSetting(kOnline)->snapshot();
        if (c.offlineValue) {
            EXPECT_EQ(driver.currentToast(), "摄像机离线了！");
            EXPECT_EQ(reloadCount_, 1);
            EXPECT_EQ(kept.light, before.light);
            EXPECT_EQ(after.light, before.light);
        } else if (c.refusal) {
            EXPECT_EQ(kept.light, before.light);
            EXPECT_EQ(after.light, before.light);
            EXPECT_EQ(after.mute, before.mute);
        } else if (std::string(c.key) == "light") {
            EXPECT_EQ(after.light, 0);
            EXPECT_EQ(kept.light, 0);
        } else {
            // The command carried 1, yet the record ends at false, because its mute field follows
            // the switch and not the value sent.
            EXPECT_FALSE(after.mute);
            EXPECT_FALSE(kept.mute);
        }
        // Each case opens a new screen, so the old one is popped and its toast cleared; otherwise
        // the next case could read this one's message.
        nav_->popToRootViewController(false);
        toastsAway();
    }
}

// One drag is one pair: its touch-down records where it started, its lift where it ended.
TEST_F(SettingsScreensTest, OneDragOfTheVolumeSliderSendsItsEndWhenFourOrMoreApart) {
    struct Case {
        double to;
        std::optional<int> sent;
    };
    // Every drag starts at 10. To 13.9 is 3.9 apart and sends nothing, to 14.2 is 4.2 apart and
    // sends the whole number 14, and to 6.0 is exactly 4 apart, downwards, and still sends 6.
    const Case cases[] = {{60, 60}, {13.9, std::nullopt}, {14.2, 14}, {6.0, 6}};
    json settings = service_.model().cameraSettings(kOnline);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        settings["sound"] = 10;
        service_.model().setCameraSettings(kOnline, settings);
        auto screen = openSettings(kOnline);
        ASSERT_EQ(screen->deviceSetting()->sound(), 10);
        // The read's own store write runs on a background queue.
        ASSERT_TRUE(runUntil([&] { return storedSetting(kOnline)->sound() == 10; }));
        service_.clearRequests();
        auto* slider = settingsCell(*screen, 8)->mySlider();
        ASSERT_TRUE(slider);
        ASSERT_EQ(slider->value(), 10);
        ASSERT_TRUE(driver.slide(slider, c.to));
        waitSpinner(*screen);
        // The count belongs to the cell class and not to one cell, so a value left over would
        // carry into the next drag. The fixture's TearDown resets it for the same reason.
        EXPECT_EQ(OVSetingCameraCell::sliderEventCount(), 0) << "the pair is complete";
        auto sent = commands("setDevice");
        const int kept = c.sent.value_or(10);
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]["key"], "sound");
            EXPECT_EQ(sent[0]["value"], *c.sent);
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(screen->deviceSetting()->sound(), kept);
        // No runUntil here, unlike after the first read: an accepted volume has to be in the store
        // by the time the spinner is gone.
        EXPECT_EQ(storedSetting(kOnline)->sound(), kept);
        // A drag too short to send leaves the slider where the finger left it, at 13.9, while
        // record and store stay at 10. After a sent drag to 14.2 the slider shows the kept 14.
        EXPECT_EQ(settingsCell(*screen, 8)->mySlider()->value(), c.sent ? kept : c.to);
        nav_->popToRootViewController(false);
        driver.settle();
    }

    // Each drag is measured from its own start, not from the last value sent.
    settings["sound"] = 10;
    service_.model().setCameraSettings(kOnline, settings);
    auto screen = openSettings(kOnline);
    ASSERT_TRUE(runUntil([&] { return storedSetting(kOnline)->sound() == 10; }));
    service_.clearRequests();
    // 10 to 60 is 50 apart and is sent, 60 to 63 is 3 apart and is not, 63 to 58 is 5 apart and is
    // sent. Measured from the last value sent, 60, the final drag would be only 2 apart and would
    // be lost.
    for (double to : {60.0, 63.0, 58.0}) {
        ASSERT_TRUE(driver.slide(settingsCell(*screen, 8)->mySlider(), to));
        waitSpinner(*screen);
    }
    auto sent = commands("setDevice");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["value"], 60);
    EXPECT_EQ(sent[1]["value"], 58);
    EXPECT_EQ(storedSetting(kOnline)->sound(), 58);
}

TEST_F(SettingsScreensTest, TheOrientationChooserSendsTheChoiceEvenWhenUnchanged) {
    auto screen = openSettings(kOnline);
    // Looks the chooser up anew on each call, since it goes away on a choice and can be replaced
    // by another. Null means that no chooser is on the window.
    auto chooser = [&] {
        return dynamic_cast<OVGuidView*>(window_->viewWithTag(OVGuidView::kTag));
    };
    ASSERT_TRUE(driver.selectRow(screen->meunTableView(), {0, 4}));
    driver.settle();
    ASSERT_TRUE(chooser());
    // Not inverted: a new chooser keeps the buttons as laid out.
    for (const auto& b : chooser()->buttonArray()) EXPECT_FALSE(b->isSelected());
    picture("OrientationChooser");
    // The button's index is the value sent: the first sends inversion 0, which the camera already
    // has, and the second sends 1.
    ASSERT_TRUE(driver.tap(chooser()->buttonArray()[0].get()));
    waitSpinner(*screen);
    EXPECT_FALSE(chooser());
    ASSERT_EQ(commands("setDevice").size(), 1u);
    EXPECT_EQ(commands("setDevice")[0]["key"], "inversion");
    EXPECT_EQ(commands("setDevice")[0]["value"], 0);

    ASSERT_TRUE(driver.selectRow(screen->meunTableView(), {0, 4}));
    driver.settle();
    ASSERT_TRUE(driver.tap(chooser()->buttonArray()[1].get()));
    waitSpinner(*screen);
    EXPECT_EQ(screen->deviceSetting()->inversion(), 1);
    EXPECT_EQ(storedSetting(kOnline)->inversion(), 1);
    EXPECT_TRUE(settingsCell(*screen, 4)->switchOn());

    // Inverted: the second choice is taken and the first takes touches. A second request
    // replaces the chooser; closing sends nothing.
    ASSERT_TRUE(driver.selectRow(screen->meunTableView(), {0, 4}));
    driver.settle();
    // Opened directly over the chooser that the row just raised, and with its own handler, which
    // fails the test if closing were to count as a choice.
    OVGuidView::showGuidViewWithUpside(true, [](int) { ADD_FAILURE() << "closed, not chosen"; });
    driver.settle();
    // Counted over the window's subviews because the lookup by tag returns a single view and would
    // not reveal an old chooser left underneath.
    int choosers = 0;
    for (const auto& v : window_->subviews())
        choosers += dynamic_cast<OVGuidView*>(v.get()) != nullptr;
    EXPECT_EQ(choosers, 1);
    EXPECT_TRUE(chooser()->buttonArray()[1]->isSelected());
    EXPECT_FALSE(chooser()->buttonArray()[1]->isUserInteractionEnabled());
    EXPECT_TRUE(chooser()->buttonArray()[0]->isUserInteractionEnabled());
    ASSERT_TRUE(driver.tap(chooser()->closeButton()));
    EXPECT_FALSE(chooser());
    // Still the two commands from the earlier choices, 0 and then 1.
    EXPECT_EQ(commands("setDevice").size(), 2u);
}

TEST_F(SettingsScreensTest, FirmwareOffersAreToldByStatusAndAnUpgradeLeavesTheScreen) {
    auto camera = listedCamera(kOnline);
    // Set on the manager's own record before the screen opens, so the firmware row already shows
    // the offer without a check.
    camera->setStatus(4);
    auto screen = openSettings(kOnline);
    // The row's button shows either a picture or a text, so this gives the picture's name when
    // there is one (status 4) and otherwise the title (status 2).
    auto badge = [&] {
        auto* button = settingsCell(*screen, 10)->switchButton();
        auto picture = button->image(platform::ControlStateNormal);
        return picture ? picture->name() : button->title(platform::ControlStateNormal);
    };
    EXPECT_EQ(badge(), "set_new_icon");

    struct Case {
        int status;
        std::string toast;  // "" for none
    };
    // None of these statuses raises the upgrade alert. Status 4 also shows no toast, which is why
    // an empty text is compared rather than the check skipped.
    const Case cases[] = {{2, "摄像机正在升级"}, {0, "当前固件已是最新版本"}, {4, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        service_.model().setFirmwareOffer(kOnline, json{{"status", c.status}});
        ASSERT_TRUE(driver.selectRow(screen->meunTableView(), {0, 10}));
        waitSpinner(*screen);
        EXPECT_EQ(driver.currentToast(), c.toast);
        EXPECT_FALSE(driver.topAlert());
        toastsAway();
    }

    service_.model().setFirmwareOffer(kOnline, json{{"status", 1},
                                                    {"newVersion", "1.3.0"},
                                                    {"desc", "修复了夜视"},
                                                    {"url", "http://127.0.0.1/fw.bin"},
                                                    {"md5", "abc"},
                                                    {"model", "M1"},
                                                    {"hardware", "H2"}});
    ASSERT_TRUE(driver.selectRow(screen->meunTableView(), {0, 10}));
    waitSpinner(*screen);
    ASSERT_TRUE(driver.topAlert());
    EXPECT_EQ(driver.topAlert()->alertTitle(), "摄像机固件版本1.3.0");
    EXPECT_EQ(driver.topAlert()->alertMessage(), "修复了夜视");
    ASSERT_TRUE(screen->firmware());
    ASSERT_TRUE(driver.pressAlertButton("升级"));
    // The screen holds the offer while the alert asks and drops it once the upgrade has been
    // taken, so its absence marks the end of the request.
    ASSERT_TRUE(runUntil([&] { return !screen->firmware(); }));
    auto upgrade = onlyRequest("/app/upgradeIpc");
    // The version sent is joined from three fields of the offer: model M1, hardware H2 and
    // newVersion 1.3.0.
    EXPECT_EQ(upgrade.parad.value("ver", ""), "M1_H2_1.3.0");
    EXPECT_EQ(driver.currentToast(), "开始升级");
    EXPECT_EQ(camera->status(), 2);
    EXPECT_EQ(badge(), "升级中");
    EXPECT_EQ(nav_->topViewController(), screen.get());
    // The screen leaves after a delay on the virtual clock, so it is still on top in the check
    // above until this second is passed by hand.
    driver.advance(1.0);
    driver.settle();
    EXPECT_EQ(nav_->topViewController(), root_.get());
}

TEST_F(SettingsScreensTest, FirmwareResultsFromThePushChannelCountOnlyForThisCamera) {
    auto camera = listedCamera(kOnline);
    camera->setStatus(2);
    auto screen = openSettings(kOnline);
    // Posts from another thread and joins it, so the post itself is over on return. The screen's
    // reaction may still be due on the main loop, hence the waits after each call.
    auto post = [](const std::string& sn, int code, const std::string& message) {
        platform::Value payload{
            {"command", "firmwareUpgrade"}, {"sn", sn}, {"errorCode", code}, {"errorMsg", message}};
        // The push client posts from its own queue.
        std::thread([payload] {
            platform::NotificationCenter::shared().post(kNotificationRefreshCameraStatus, nullptr,
                                                        payload);
        }).join();
    };
    post(kOffline, 0, "摄像机升级成功");
    ASSERT_TRUE(waitToast("摄像机升级成功"));
    // Checked only after the toast was seen; any earlier, the unchanged status could just mean
    // that the result had not been handled yet.
    EXPECT_EQ(camera->status(), 2);
    toastsAway();
    post(kOnline, 7, "升级失败");
    ASSERT_TRUE(waitToast("升级失败"));
    EXPECT_EQ(camera->status(), 2);
    toastsAway();
    post(kOnline, 0, "摄像机升级成功");
    // This result shows no toast, so the test waits for the status instead. It falls from 2 to 0,
    // and the row's upgrading text goes with it.
    ASSERT_TRUE(runUntil([&] { return camera->status() == 0; }));
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "");
    EXPECT_EQ(settingsCell(*screen, 10)->switchButton()->title(platform::ControlStateNormal), "");
}

TEST_F(SettingsScreensTest, RemovalAsksFirstAndNeedsTheNetwork) {
    auto camera = listedCamera(kOnline);
    camera->setTitle(std::string());
    auto screen = openSettings(kOnline);
    // No title: the name row shows the serial number, the prompt quotes the empty title.
    EXPECT_EQ(settingsCell(*screen, 1)->lblTitle()->text(), kOnline);
    // An ASSERT inside this lambda leaves only the lambda, not the test, so the alert button
    // pressed after each call is asserted again on its own.
    auto ask = [&] {
        ASSERT_TRUE(driver.selectRow(screen->meunTableView(), {0, 13}));
        driver.settle();
        ASSERT_TRUE(driver.topAlert());
        EXPECT_EQ(driver.topAlert()->alertTitle(), "删除摄像机");
        EXPECT_EQ(driver.topAlert()->alertMessage(), "是否删除摄像机“”？");
    };
    ask();
    ASSERT_TRUE(driver.pressAlertButton("取消"));
    setReachable(false);
    ask();
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    expectNoNetworkToast();

    setReachable(true);
    sim::ServiceScript refused;
    refused.errorCode = 500;
    service_.script("/app/unbind", refused);
    ask();
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    // The count of one also shows that neither the cancelled prompt nor the attempt without a
    // network sent a request.
    ASSERT_TRUE(runUntil([&] { return service_.requests("/app/unbind").size() == 1; }));
    // A toast alone is not enough: the spinner must have given way too, so that the failed request
    // is over before the list is checked.
    ASSERT_TRUE(runUntil([&] {
        return !driver.currentToast().empty() &&
               screen->hud()->mode() != platform::ProgressHUDMode::Indeterminate;
    }));
    EXPECT_TRUE(listedCamera(kOnline));
    toastsAway();
    EXPECT_EQ(nav_->topViewController(), screen.get());

    // The scripted refusal was used up by the attempt before, so this second request succeeds with
    // no further setup.
    ask();
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    ASSERT_TRUE(waitToast(localized("Delete success")));
    EXPECT_FALSE(listedCamera(kOnline));
    EXPECT_EQ(service_.requests("/app/unbind").size(), 2u);
    EXPECT_EQ(nav_->topViewController(), screen.get());
    driver.advance(1.0);
    driver.settle();
    EXPECT_EQ(nav_->topViewController(), root_.get());
}

TEST_F(SettingsScreensTest, WithoutSettingsANetworkChangeReadsThemAgain) {
    auto network = [](int status) {
        platform::NotificationCenter::shared().post(kNotificationNetworkChanged, nullptr, status);
    };
    // A camera the store knows gets a record at once (initial values when nothing is
    // stored), so a network change reads nothing.
    auto known = openSettings(kOffline);
    ASSERT_TRUE(known->deviceSetting());
    toastsAway();
    network(2);
    driver.settle();
    // The one read is the one made on opening; the network change added none.
    EXPECT_EQ(commands("getInfo").size(), 1u);
    nav_->popToRootViewController(false);
    driver.settle();

    // A camera without a serial number has no record: each read is refused here, and each
    // network change that is not "unreachable" reads again.
    auto screen = OVSettingCameraViewController::initWithDeviceInfo(OVDeviceInfo::init());
    ASSERT_FALSE(screen->deviceSetting());
    push(screen);
    // A refused read never reaches the service, so its toast is the only sign that a read was
    // tried. The getInfo count below stays at the one made for the first camera.
    EXPECT_TRUE(runUntil([&] { return !driver.currentToast().empty(); }));
    toastsAway();
    network(0);
    driver.settle();
    // Status 0 is "unreachable": an empty toast here means that no read was attempted.
    EXPECT_EQ(driver.currentToast(), "");
    network(1);
    EXPECT_TRUE(runUntil([&] { return !driver.currentToast().empty(); }));
    EXPECT_EQ(commands("getInfo").size(), 1u);
    toastsAway();
    // Its commands are refused too, and nothing is written.
    ASSERT_TRUE(driver.tap(settingsCell(*screen, 5)->switchButton()));
    EXPECT_TRUE(runUntil([&] { return !driver.currentToast().empty(); }));
    EXPECT_FALSE(settingsCell(*screen, 5)->switchButton()->isSelected());
    EXPECT_FALSE(screen->deviceSetting());

    // A name changed elsewhere shows once the data changed.
    toastsAway();
    screen->deviceInfo()->setTitle(std::string("车库"));
    platform::NotificationCenter::shared().post(kNotificationReloadData);
    driver.settle();
    EXPECT_EQ(settingsCell(*screen, 1)->lblTitle()->text(), "车库");
}

TEST_F(SettingsScreensTest, RowsOpenTheirScreensOnTheScreensRecords) {
    auto screen = openSettings(kOnline);
    // Selects a row and returns whatever is on top afterwards, which is the settings screen itself
    // when the row opens nothing. It uses EXPECT because a lambda that returns a value can't
    // contain an ASSERT.
    auto open = [&](int row) {
        EXPECT_TRUE(driver.selectRow(screen->meunTableView(), {0, row}));
        driver.settle();
        return nav_->topViewController();
    };
    auto back = [&] {
        nav_->popToViewController(screen.get(), false);
        driver.settle();
    };
    auto* name = dynamic_cast<OVSetingCameraNameViewController*>(open(1));
    ASSERT_TRUE(name);
    // Pointers are compared here and for the rows below: the opened screen must work on the very
    // record this one holds, not on a copy, for changes made there to be seen here.
    EXPECT_EQ(name->deviceInfo(), screen->deviceInfo());
    EXPECT_FALSE(name->isFromAddDevicePage());
    EXPECT_EQ(name->nibName(), "OVSetingCameraNameViewController");
    back();
    auto* reminders = dynamic_cast<OVSetingCameraLightViewController*>(open(3));
    ASSERT_TRUE(reminders);
    EXPECT_EQ(reminders->deviceSeting(), screen->deviceSetting());
    back();
    auto* details = dynamic_cast<OVSetingCameraDetailViewController*>(open(11));
    ASSERT_TRUE(details);
    EXPECT_EQ(details->deviceinfoSetting(), screen->deviceSetting());
    back();

    // Cleared first, so that finding it true afterwards can only be the work of row 12.
    platform::UserDefaults::standard().setBool(false, "isFromExchangeWiFi");
    EXPECT_EQ(open(12)->nibName(), "OVAddCameraStartViewController");
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("isFromExchangeWiFi"));
    back();
    auto pairing = std::make_shared<OVBaseViewController>("PairingStart");
    // With an opener set, row 12 pushes the screen it returns in place of the default one. The
    // opener outlives this screen and holds the pairing screen, so TearDown replaces it with an
    // empty one.
    OVSettingCameraViewController::setAddCameraOpener([pairing] { return pairing; });
    EXPECT_EQ(open(12), pairing.get());
    EXPECT_TRUE(screen->hidesBottomBarWhenPushed());
    back();
    // Spacers do nothing.
    EXPECT_EQ(open(0), screen.get());
}

}  // namespace
}  // namespace settingstest
