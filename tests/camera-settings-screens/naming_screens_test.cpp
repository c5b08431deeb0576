// The screens around a camera's settings: renaming (length rule, trimming, refusals), the
// voice reminders and the details on the settings screen's own record, the detail editor
// the add-camera flow opens (limits while typing, saving, leaving), and the delete-camera
// screen with its confirmation tick.

#include <gtest/gtest.h>

#include "app/cameras/ov_delete_camera_view_controller.h"
#include "app/cameras/ov_seting_camera_info_screens.h"
#include "app/cameras/ov_seting_camera_name_view_controller.h"
#include "app/store/ov_db_tool.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/desktop_input.h"
#include "tests/camera-settings-screens/settings_fixture.h"
#include "tests/ui/drawn_inside.h"

namespace settingstest {
namespace {

// Reads the database instead of the list in memory, so a test can tell that a change was also
// stored. A failed query counts as an empty list, and the result is then null, as for an unknown
// serial number.
std::shared_ptr<OVDeviceInfo> storedCamera(const std::string& sn) {
    for (auto& d :
         OVDBTool::findCamerasListWithUserName(OVUserInfo::sharedUser().signedUpName(), 0, 100)
             .valueOr({})) {
        if (d->sn() == sn) return d;
    }
    return nullptr;
}

// Stands in for a choice in the place picker by posting the notification a choice arrives by, so
// tests need not operate the picker itself.
void postLocation(const platform::Value& userInfo) {
    platform::NotificationCenter::shared().post(kNotificationLocationDidSelectedName, nullptr,
                                                userInfo);
}

// ---- renaming ----------------------------------------------------------------------------

class RenameTest : public SettingsScreensTest {
  protected:
    // The screen works on the listed record itself, not on a copy made here, which lets tests read
    // its changes back through listedCamera().
    std::shared_ptr<OVSetingCameraNameViewController> openRename(const std::string& sn) {
        auto screen = OVSetingCameraNameViewController::initWithNibName(
            "OVSetingCameraNameViewController", listedCamera(sn), false);
        push(screen);
        return screen;
    }
    // Replaces whatever the field holds and submits. An empty name skips the paste, as there is
    // nothing to insert, and submits the cleared field. A failed ASSERT ends just this helper, and
    // the calling test goes on.
    void save(OVSetingCameraNameViewController& screen, const std::string& name) {
        auto* field = screen.nameField();
        ASSERT_TRUE(field);
        driver.clearText(field);
        ASSERT_EQ(field->text(), "");
        if (!name.empty()) {
            ASSERT_TRUE(driver.paste(field, name));
        }
        screen.submit();
        driver.settle();
    }
};

TEST_F(RenameTest, NamesAreWeighedWithChineseCharactersCountingTwice) {
    struct Case {
        const char* name;
        size_t weight;
        bool accepted;
    };
    // The limit is a weight of 16. Eight Chinese characters weigh 8 × 2 = 16 and pass, a ninth
    // makes 18. Mixed text adds up: "三个字a" is 3 × 2 + 1 = 7. Outside the Chinese range each UTF-16
    // unit weighs 1, so two emoji of two units each make 4.
    const Case cases[] = {
        {"一二三四五六七八", 16, true},
        {"一二三四五六七八九", 18, false},
        {"abcdefghijklmnop", 16, true},
        {"abcdefghijklmnopq", 17, false},
        {"三个字a", 7, true},
        {"，，", 2, true},  // full-width punctuation is outside the range
        {"😀😀", 4, true},    // one character, two UTF-16 units
    };
    auto screen = openRename(kOnline);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OVSetingCameraNameViewController::weightedLength(c.name), c.weight);
        // checkStr() shows the toast itself when it refuses. The toast is dismissed at the end of
        // each pass, or an accepted name after a refused one would find the old text instead of
        // "".
        EXPECT_EQ(screen->checkStr(c.name), c.accepted);
        EXPECT_EQ(driver.currentToast(), c.accepted ? "" : "字数超出限制范围");
        screen->dismissToast();
    }
}

TEST_F(RenameTest, SavingSendsTheTrimmedNameWithTheCurrentLocationAndCloses) {
    // The location is set on the record in memory before the rename. Finding it in the request
    // later shows that a rename sends the location along instead of blanking it.
    auto camera = listedCamera(kOnline);
    camera->setLocation(std::string("客厅东墙"));
    auto settings = openSettings(kOnline);
    ASSERT_TRUE(driver.selectRow(settings->meunTableView(), {0, 1}));
    driver.settle();
    auto* screen = dynamic_cast<OVSetingCameraNameViewController*>(nav_->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "摄像机描述");
    EXPECT_EQ(screen->nameField()->text(), "客厅");
    EXPECT_EQ(screen->hintLabel()->text(), OVSetingCameraNameViewController::kHint);
    picture("Rename");

    struct Refusal {
        std::string typed;
        std::string toast;
    };
    // Three spaces trim to nothing and get the same toast as an empty field. The last name has
    // nine Chinese characters, weight 18, and fails on length.
    const Refusal refusals[] = {
        {"   ", localized("camera name can not be whitespace")},
        {"", localized("camera name can not be whitespace")},
        {"一二三四五六七八九", "字数超出限制范围"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.typed);
        save(*screen, r.typed);
        EXPECT_EQ(driver.currentToast(), r.toast);
        toastsAway();
    }
    // All three refusals are decided on the device, so nothing may have reached the service yet.
    EXPECT_TRUE(service_.requests("/app/modifyDeviceInfo").empty());

    driver.clearText(screen->nameField());
    ASSERT_TRUE(driver.paste(screen->nameField(), "  书房  "));
    screen->submit();
    // Read before the loop runs again, while the save is still under way. Once the answer is
    // handled, this toast gives way.
    EXPECT_EQ(driver.currentToast(), "正在保存...");
    // The screen closes itself after a successful save. `screen` is a raw pointer into the
    // navigation stack, so the lines after this one no longer use it.
    ASSERT_TRUE(runUntil([&] { return nav_->topViewController() == settings.get(); }));
    auto sent = onlyRequest("/app/modifyDeviceInfo");
    EXPECT_EQ(sent.parad.value("title", ""), "书房");
    EXPECT_EQ(sent.parad.value("location", ""), "客厅东墙");
    // The new name has to arrive in the listed record, in the database and in the settings
    // screen's cell. Each is checked on its own.
    EXPECT_EQ(camera->title(), "书房");
    EXPECT_EQ(storedCamera(kOnline)->title(), "书房");
    // The settings screen shows the new name.
    EXPECT_EQ(settingsCell(*settings, 1)->lblTitle()->text(), "书房");
}

TEST_F(RenameTest, ARefusedRenameKeepsTheScreenAndTheRecord) {
    sim::ServiceScript refused;
    refused.errorCode = 500;
    refused.errorMsg = "服务器忙";
    service_.script("/app/modifyDeviceInfo", refused);
    auto screen = openRename(kOnline);
    save(*screen, "书房");
    // Two waits: first for the request to go out, then for the saving toast to be replaced, which
    // marks the refusal as handled. Checking the record earlier could pass just because nothing
    // had happened yet.
    ASSERT_TRUE(runUntil([&] { return !service_.requests("/app/modifyDeviceInfo").empty(); }));
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() != "正在保存..."; }));
    EXPECT_FALSE(driver.currentToast().empty());
    EXPECT_EQ(nav_->topViewController(), screen.get());
    // The typed name stays in the field for another try, while the record keeps the old one.
    EXPECT_EQ(screen->nameField()->text(), "书房");
    EXPECT_EQ(listedCamera(kOnline)->title(), "客厅");
}

// The name field as an eye sees it, in columns of pixels across the field's line: where its
// letters are inked (runs of columns, one a letter) and where its caret stands.
struct FieldLook {
    std::vector<std::pair<int, int>> letters;  // [first, last] pixel columns of each
    std::vector<int> caret;                    // pixel columns of the caret
};

// Scans the text area column by column from left to right and sorts each column into caret, ink or
// blank. The rectangles are in points and the image in pixels, hence the factor `s`. Neighbouring
// inked columns merge into one run, so letters are told apart only if a blank column lies between
// them.
FieldLook lookAtField(const platform::Image& screen, const platform::TextField& field,
                      const platform::Rect& textArea) {
    const double s = screen.scale();
    const platform::Rect box = field.convertRect(field.bounds(), nullptr);
    const platform::Color tint = field.tintColor();
    FieldLook look;
    bool inRun = false;
    for (int x = int(textArea.minX() * s); x < int(textArea.maxX() * s); ++x) {
        int caret = 0, ink = 0;
        for (int y = int(box.minY() * s); y < int(box.maxY() * s); ++y) {
            const platform::Color c = screen.pixelAt(x, y);
            // A pixel belongs to the caret if each channel is within 0.05 of the field's tint. Ink
            // is any other pixel whose red is clearly below that of white, so very faint letter
            // edges count as blank.
            const bool isCaret = std::abs(c.r - tint.r) < 0.05 && std::abs(c.g - tint.g) < 0.05 &&
                                 std::abs(c.b - tint.b) < 0.05;
            caret += isCaret;
            ink += !isCaret && c.r < 0.85;  // the blue letters on white
        }
        // A caret is as tall as the line, a letter's stroke is not.
        if (caret >= 2 * field.font().pointSize) {
            // A caret column also closes the current run. Otherwise letters on both sides of the
            // caret would be joined into one.
            look.caret.push_back(x);
            inRun = false;
            continue;
        }
        // Opens a run at its first inked column, and the next line moves its end along. Ink in
        // columns 10 to 12 and none in 13 gives {10, 12}.
        if (ink > 0 && !inRun) look.letters.push_back({x, x});
        if (ink > 0) look.letters.back().second = x;
        inRun = ink > 0;
    }
    return look;
}

TEST_F(RenameTest, ALongNameShowsItsEndAndTheBlinkingCaretBeforeTheClearButton) {
    auto screen = openRename(kOnline);
    platform::TextField* field = screen->nameField();
    // The tap gives the field the focus, without which no caret could be expected in the picture.
    ASSERT_TRUE(driver.tap(field));
    driver.clearText(field);
    // Letters an eye tells apart, each a run of inked columns.
    ASSERT_TRUE(driver.type(field, std::string(45, 'o')));
    driver.layout();
    const platform::Control* button = field->clearButton();
    ASSERT_TRUE(button && !button->isHidden());
    const platform::Rect buttonBox = button->convertRect(button->bounds(), nullptr);
    const platform::Rect fieldBox = field->convertRect(field->bounds(), nullptr);
    // The area stops at the clear button's left edge, so the button's own drawing is not taken for
    // letters.
    const platform::Rect textArea{fieldBox.minX(), fieldBox.minY(),
                                  buttonBox.minX() - fieldBox.minX(), fieldBox.height()};
    const double s = platform::Screen::scale();
    // Kept for two uses: the look measured here is the reference for the later ones, and the
    // button's box is compared with a picture of a single letter.
    auto typed = platform::renderScreen();
    picture("RenameLongName");
    FieldLook look = lookAtField(*typed, *field, textArea);

    // The caret stands at the end, right before the clear button.
    ASSERT_FALSE(look.caret.empty());
    EXPECT_GE(look.caret.front(), int((buttonBox.minX() - 4) * s));
    EXPECT_LT(look.caret.back(), int(buttonBox.minX() * s));
    // The letters end by it, the last one whole (as wide as the others), and the first
    // ones are moved out of the field.
    ASSERT_GT(look.letters.size(), 10u);
    EXPECT_LT(look.letters.size(), 45u);
    // The letters are all the same, so a letter from the middle gives the width a whole one must
    // have. A last letter cut at the edge would be narrower by more than the one pixel allowed.
    const auto [lastFrom, lastTo] = look.letters.back();
    const auto [innerFrom, innerTo] = look.letters[look.letters.size() / 2];
    EXPECT_NEAR(lastTo - lastFrom, innerTo - innerFrom, 1);
    EXPECT_LT(lastTo, look.caret.front());
    EXPECT_LE(look.caret.front() - lastTo, 4 * s) << "the text's end sits by the caret";
    // Nothing runs under the clear button: its box shows the button as it does over a
    // single letter.
    driver.clearText(field);
    ASSERT_TRUE(driver.type(field, "o"));
    auto single = platform::renderScreen();
    // No pixel may differ in the button's box. A long text drawn beneath the button would show up
    // as a change against the single letter.
    EXPECT_EQ(platform::uitest::changedInside(*typed, *single, buttonBox), 0);
    driver.clearText(field);
    // Brings the long name back with the caret at its end, the state that the blink and arrow key
    // checks below compare with `look`.
    ASSERT_TRUE(driver.type(field, std::string(45, 'o')));

    // It blinks on the main loop's clock: hidden after the interval, then shown again, the
    // letters standing still.
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown again" : "hidden");
        driver.advance(platform::TextField::kCaretBlinkSeconds);
        const FieldLook now = lookAtField(*platform::renderScreen(), *field, textArea);
        EXPECT_EQ(now.caret.empty(), !shown);
        EXPECT_EQ(now.letters, look.letters);
    }

    // The arrow keys take the caret to the start and the text follows it, first letter
    // whole at the field's left edge; back at the end, the end shows as before.
    ASSERT_TRUE(platform::keys::moveCaret(-45));
    FieldLook start = lookAtField(*platform::renderScreen(), *field, textArea);
    ASSERT_FALSE(start.caret.empty());
    EXPECT_LE(start.caret.front(), int((textArea.minX() + 1) * s));
    driver.advance(platform::TextField::kCaretBlinkSeconds);  // the caret off the letter
    // Measured again with the caret hidden, because at the start it stands by the first letter and
    // its columns would break into that letter's run.
    start = lookAtField(*platform::renderScreen(), *field, textArea);
    ASSERT_TRUE(start.caret.empty() && !start.letters.empty());
    EXPECT_LE(start.letters.front().first, int((textArea.minX() + 2) * s));
    EXPECT_NEAR(start.letters.front().second - start.letters.front().first, innerTo - innerFrom, 1);
    ASSERT_TRUE(platform::keys::moveCaret(45));
    // The runs must match to the pixel, so going to the start and back leaves no trace in the
    // scroll position.
    EXPECT_EQ(lookAtField(*platform::renderScreen(), *field, textArea).letters, look.letters);

    // Deleting moves the text back; a short one sits at the field's right alignment.
    ASSERT_TRUE(driver.backspace(field, 40));
    look = lookAtField(*platform::renderScreen(), *field, textArea);
    ASSERT_EQ(look.letters.size(), 5u);
    ASSERT_FALSE(look.caret.empty());
    EXPECT_LE(look.caret.front() - look.letters.back().second, 4 * s);
    EXPECT_GT(look.letters.front().first, int((textArea.minX() + textArea.width() / 2) * s));
}

TEST_F(RenameTest, APastedLineBreakIsNamedAsASpace) {
    // Both kinds of line break have to become a single space. "\r\n" is two characters but must
    // not give two spaces.
    for (const char* pasted : {"ab\r\ncd", "ab\rcd"}) {
        SCOPED_TRACE(pasted);
        auto screen = openRename(kOnline);
        save(*screen, pasted);
        // openRename() pushes right on top of the root, so a successful save leads back there, and
        // the next pass can open its own screen from the same place.
        ASSERT_TRUE(runUntil([&] { return nav_->topViewController() == root_.get(); }));
        // The service keeps the requests of both passes, so the latest one is taken.
        EXPECT_EQ(service_.requests("/app/modifyDeviceInfo").back().parad.value("title", ""),
                  "ab cd");
        EXPECT_EQ(storedCamera(kOnline)->title(), "ab cd");
    }
}

TEST_F(RenameTest, ACameraWithoutANameGetsTheDefaultAndThePickerSetsTheLocation) {
    auto camera = listedCamera(kOnline);
    // The record itself has no name here. Opening the screen must fill the default into the field
    // and into the record, as both checks below show.
    camera->setTitle(std::nullopt);
    // With permission already given, the screen has no reason to ask: it must hold no location
    // manager and send no request.
    OVLocationManager::setState(true, OVLocationManager::kAuthorizedAlways);
    auto screen = openRename(kOnline);
    EXPECT_EQ(screen->nameField()->text(), "我的摄像机");
    EXPECT_EQ(camera->title(), "我的摄像机");
    EXPECT_FALSE(screen->locationManager());
    EXPECT_TRUE(OVLocationManager::requests().empty());

    // The open screen listens for the choice and writes it into the camera's record at once,
    // without a save.
    postLocation(platform::Value{{"name", "北京"}});
    EXPECT_EQ(camera->location(), "北京");
    postLocation(platform::Value{{"city", "上海"}});  // no place name: nothing changes
    EXPECT_EQ(camera->location(), "北京");

    // Without permission the screen asks for it while in use.
    nav_->popToRootViewController(false);
    OVLocationManager::setState(true, OVLocationManager::kDenied);
    auto asking = openRename(kOnline);
    EXPECT_TRUE(asking->locationManager());
    // Just one request in the list: the first screen, opened with permission, added none.
    EXPECT_EQ(OVLocationManager::requests(), std::vector<std::string>{"whenInUse"});
}

// ---- voice reminders and details -----------------------------------------------------------

TEST_F(SettingsScreensTest, RemindersSwitchOnTheSharedRecord) {
    // Set on the service before the settings screen opens, so that its first read already brings
    // these values: "offline" off, and "check" with 2, a value other than 0 and 1.
    json settings = service_.model().cameraSettings(kOnline);
    settings["offline"] = 0;
    settings["check"] = 2;
    service_.model().setCameraSettings(kOnline, settings);
    auto settingsScreen = openSettings(kOnline);
    ASSERT_TRUE(driver.selectRow(settingsScreen->meunTableView(), {0, 3}));
    driver.settle();
    auto* screen = dynamic_cast<OVSetingCameraLightViewController*>(nav_->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "语音温馨提醒");
    // Lays out and looks the cell up afresh on every call, so a check after an answer reads the
    // current cell and not one from before an update.
    auto cell = [&](int row) {
        driver.layout();
        return dynamic_cast<OVSetingCameraCell*>(screen->myTableView()->cellForRow({0, row}));
    };
    EXPECT_EQ(cell(1)->lblTitle()->text(), "摄像机上线");
    EXPECT_TRUE(cell(1)->switchOn());
    EXPECT_FALSE(cell(2)->switchOn());
    EXPECT_TRUE(cell(3)->switchOn());  // any value but 0 is on
    picture("Reminders");

    // The first switch command gets an error in its answer. The switch must fall back to off and
    // the record must stay at 0, since the camera did not take the change.
    sim::CommandScript refused;
    refused.answerErrorCode = 5;
    service_.model().scriptCommand(refused);
    ASSERT_TRUE(driver.tap(cell(2)->switchButton()));
    waitSpinner(*screen);
    EXPECT_FALSE(cell(2)->switchOn());
    EXPECT_EQ(settingsScreen->deviceSetting()->offline(), 0);
    toastsAway();

    ASSERT_TRUE(driver.tap(cell(2)->switchButton()));
    waitSpinner(*screen);
    // Both attempts reached the camera, the refused one at index 0. The one at index 1 is the
    // change that took effect.
    auto sent = commands("setDevice");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["key"], "offline");
    EXPECT_EQ(sent[1]["value"], 1);
    EXPECT_TRUE(cell(2)->switchOn());
    // The reminders screen works on the settings screen's record, so the new value has to show
    // there without another read. The manager's cache must have it too.
    EXPECT_EQ(settingsScreen->deviceSetting()->offline(), 1);
    EXPECT_EQ(manager().getCacheDeviceSettingWithSn(std::string(kOnline)).valueOr({})->offline(),
              1);
}

TEST_F(SettingsScreensTest, DetailsFollowAFreshReadOfTheSettingsScreen) {
    json settings = service_.model().cameraSettings(kOnline);
    settings["signal"] = 70;
    service_.model().setCameraSettings(kOnline, settings);
    auto settingsScreen = openSettings(kOnline);
    ASSERT_TRUE(driver.selectRow(settingsScreen->meunTableView(), {0, 11}));
    driver.settle();
    auto* screen = dynamic_cast<OVSetingCameraDetailViewController*>(nav_->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "摄像机信息");
    // Collects rows 1 to 7 as "title=content". A missing cell yields "?" instead of being skipped,
    // so the positions hold: row 6 is always index 5 and row 7 index 6.
    auto shown = [&] {
        driver.layout();
        std::vector<std::string> out;
        for (int row = 1; row < 8; ++row) {
            auto* c = dynamic_cast<OVSetingCameraDetailCell*>(
                screen->detailShowTableView()->cellForRow({0, row}));
            out.push_back(c ? c->titleLab()->text() + "=" + c->contentLab()->text() : "?");
        }
        return out;
    };
    const std::vector<std::string> expected = {"摄像机型号=Mirelo",
                                               "系统版本=1.2.0",
                                               "摄像机编号=" + std::string(kOnline),
                                               "IP地址=192.168.1.20",
                                               "MAC地址=a0:b1:c2:d3:e4:f5",
                                               "连接的WiFi=home-net",
                                               "WiFi信号强度=70%"};
    EXPECT_EQ(shown(), expected);
    picture("Details");

    settings["ssid"] = "office-net";
    settings["signal"] = 35;
    service_.model().setCameraSettings(kOnline, settings);
    // The settings screen beneath reads again while the details stay open. The new network name
    // and signal must appear there without reopening the screen.
    settingsScreen->refresh();
    waitSpinner(*settingsScreen);
    EXPECT_EQ(shown()[5], "连接的WiFi=office-net");
    EXPECT_EQ(shown()[6], "WiFi信号强度=35%");

    // A camera never read shows empty values and 0%.
    auto empty = OVSetingCameraDetailViewController::initWithNibName(
        "OVSetingCameraDetailViewController", nullptr);
    push(empty);
    EXPECT_EQ(empty->valueForRow(6), "");
    EXPECT_EQ(empty->valueForRow(7), "0%");
}

// ---- the detail editor -----------------------------------------------------------------------

class DetailEditorTest : public SettingsScreensTest {
  protected:
    // The add-camera flow: its first screen, then the editor for the bound camera.
    std::shared_ptr<OVSTCDetailViewController> openFromPairing(const std::string& sn) {
        // A screen between the root and the editor. Without it, going back one screen and going
        // back to the root would look the same.
        push(std::make_shared<OVBaseViewController>("PairingWait"));
        // There is no device record yet, just the serial number. The editor has to bring its own
        // record when it saves.
        auto screen = OVSTCDetailViewController::initWithDeviceInfo(nullptr, sn, true);
        push(screen);
        return screen;
    }
    int listRefreshes() const { return *refreshes_; }
    void SetUp() override {
        SettingsScreensTest::SetUp();
        refreshes_ = std::make_shared<int>(0);
        // The observer captures its own shared pointer to the counter rather than `this`, so the
        // count it writes to stays alive as long as the observer does.
        auto count = refreshes_;
        refreshToken_ = platform::NotificationCenter::shared().observe(
            kNotificationRefreshCameraList, [count](const platform::Notification&) { ++*count; });
    }
    void TearDown() override {
        // The observer goes first, so nothing posted while the base fixture shuts down is counted.
        refreshToken_.remove();
        SettingsScreensTest::TearDown();
    }
    std::shared_ptr<int> refreshes_;
    platform::ObserverToken refreshToken_;
};

TEST_F(DetailEditorTest, TheNameAndDescriptionKeepTheirLimitsWhileTyping) {
    auto screen = openFromPairing(kOnline);
    auto* name = screen->nameText();
    EXPECT_EQ(name->text(), "我的摄像机");
    EXPECT_EQ(screen->locationText()->text(), "");
    EXPECT_TRUE(name->isFirstResponder());
    picture("DetailEditor");

    ASSERT_TRUE(driver.clearText(name));
    EXPECT_FALSE(driver.paste(name, "abcdefghijklmnopqrst"));  // 20 at once: refused
    EXPECT_EQ(name->text(), "");
    // Sixteen letters are the most the name takes. The seventeenth is refused and the text stays
    // as it was, while deleting still works at the limit.
    ASSERT_TRUE(driver.type(name, "abcdefghijklmnop"));
    EXPECT_FALSE(driver.type(name, "q"));
    EXPECT_EQ(name->text(), "abcdefghijklmnop");
    EXPECT_TRUE(driver.backspace(name));
    EXPECT_EQ(name->text(), "abcdefghijklmno");
    // Text still being composed is left alone; committing it past the limit is refused.
    name->setMarkedText("ab");
    // 15 letters and the two being composed make 17, over the limit, yet the change handler must
    // not cut them. The limit applies at the commit, which takes the composed part out again and
    // leaves the 15.
    screen->textFiledChanged();
    EXPECT_EQ(name->text(), "abcdefghijklmnoab");
    EXPECT_FALSE(name->commitMarkedText("ab"));
    EXPECT_EQ(name->text(), "abcdefghijklmno");

    ASSERT_TRUE(driver.clearText(name));
    // The return key is not entered as text here: it moves the focus on to the description.
    ASSERT_TRUE(driver.type(name, "客厅\n"));
    auto* description = screen->inputTextView()->textView();
    EXPECT_TRUE(description->isFirstResponder());
    // Unlike the name, which refuses a long paste whole, the description takes what fits: 50 of
    // the 60 letters.
    ASSERT_TRUE(driver.paste(description, std::string(60, 'x')));
    EXPECT_EQ(description->text(), std::string(50, 'x'));
}

TEST_F(DetailEditorTest, SavingNamesTheBoundCameraAndReturnsToTheListEitherWay) {
    struct Case {
        const char* name;
        std::string typed;
        std::optional<int> refusal;
        std::string message;  // what the overlay says
        bool sent;
    };
    // The refused case leaves its message empty, because the test just requires some text other
    // than the success one. The blank name is stopped on the device, so no request is expected.
    const Case cases[] = {
        {"saved", "  新相机  ", std::nullopt, "摄像机描述更改成功！", true},
        {"refused", "新相机", 500, "", true},
        {"blank", "   ", std::nullopt, localized("camera name can not be whitespace"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and refreshes are reset for each case, as the counts below are per case and the
        // service and observer are shared by all three.
        service_.clearRequests();
        *refreshes_ = 0;
        if (c.refusal) {
            sim::ServiceScript s;
            s.errorCode = *c.refusal;
            service_.script("/app/modifyDeviceInfo", s);
        }
        auto screen = openFromPairing(kOnline);
        ASSERT_TRUE(driver.clearText(screen->nameText()));
        ASSERT_TRUE(driver.paste(screen->nameText(), c.typed));
        ASSERT_TRUE(driver.tap(screen->sure()));
        // A sent save has its text overlay after the answer, which needs the loop to run. The
        // blank name has no answer to wait for.
        if (c.sent) {
            ASSERT_TRUE(runUntil([&] {
                return screen->progressHUD() &&
                       screen->progressHUD()->mode() == platform::ProgressHUDMode::Text;
            }));
        }
        driver.settle();
        if (c.refusal) {
            // The common failure path's message for the refusal.
            EXPECT_FALSE(screen->progressHUD()->detailsLabelText().empty());
            EXPECT_NE(screen->progressHUD()->detailsLabelText(), "摄像机描述更改成功！");
        } else {
            EXPECT_EQ(screen->progressHUD()->detailsLabelText(), c.message);
        }
        EXPECT_FALSE(screen->nameText()->isFirstResponder());
        const auto requests = service_.requests("/app/modifyDeviceInfo");
        ASSERT_EQ(requests.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(requests[0].parad.value("sn", ""), kOnline);
            EXPECT_EQ(requests[0].parad.value("title", ""), "新相机");
            // The fallback "?" tells a missing key from an empty one: the location must be sent,
            // as an empty string.
            EXPECT_EQ(requests[0].parad.value("location", "?"), "");
            ASSERT_TRUE(screen->deviceInfo());
            EXPECT_EQ(screen->deviceInfo()->sn(), kOnline);
            // After a refusal the record has a default title instead of the typed name. That
            // default differs from the "我的摄像机" the name field starts with.
            EXPECT_EQ(screen->deviceInfo()->title(), c.refusal ? "我的智能摄像机" : "新相机");
        }
        // The editor stays while its overlay can be read and leaves once two seconds have passed.
        // It goes to the root, past the pairing screen, with exactly one list refresh, even if
        // nothing was saved.
        EXPECT_EQ(nav_->topViewController(), screen.get());
        driver.advance(2.0);
        driver.settle();
        EXPECT_EQ(nav_->topViewController(), root_.get());
        EXPECT_EQ(listRefreshes(), 1);
    }
}

TEST_F(DetailEditorTest, LeavingAndThePlacePicker) {
    // From the add-camera flow the back button also goes to the root and refreshes.
    auto screen = openFromPairing(kOnline);
    screen->backView();
    driver.settle();
    EXPECT_EQ(nav_->topViewController(), root_.get());
    EXPECT_EQ(listRefreshes(), 1);

    // Opened for a known camera: its values, and back pops one screen without a refresh.
    auto camera = listedCamera(kOnline);
    camera->setLocation(std::string("客厅东墙"));
    camera->setDescription(std::string("对着门"));
    // A marker screen beneath the editor, so that the end of the test can tell a step back by one
    // from a return to the root.
    push(std::make_shared<OVBaseViewController>("Before"));
    auto known = OVSTCDetailViewController::initWithDeviceInfo(camera, kOnline, false);
    push(known);
    EXPECT_EQ(known->nameText()->text(), "客厅");
    EXPECT_EQ(known->locationText()->text(), "客厅东墙");
    EXPECT_EQ(known->inputTextView()->textView()->text(), "对着门");

    ASSERT_TRUE(driver.tap(known->locationButton()));
    driver.settle();
    // The picker comes up inside a navigation controller of its own, so its screen is that
    // controller's top one.
    auto presented =
        std::dynamic_pointer_cast<platform::NavigationController>(nav_->presentedViewController());
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->topViewController()->nibName(), "OVLocationController");
    // Posted while the picker is still presented: the editor beneath must take the name without
    // waiting for the picker to close.
    postLocation(platform::Value{{"name", "北京"}});
    EXPECT_EQ(known->locationText()->text(), "北京");
    nav_->dismissViewController(false);
    driver.settle();

    known->backView();
    driver.settle();
    EXPECT_EQ(nav_->topViewController()->nibName(), "Before");
    // Still the one refresh from the first half: leaving an editor opened for a known camera adds
    // none.
    EXPECT_EQ(listRefreshes(), 1);
}

// ---- the delete-camera screen ------------------------------------------------------------------

TEST_F(SettingsScreensTest, DeleteNeedsTheTickAndTheNetwork) {
    // Sets a screen of 320 × 568 points, two pixels to the point, before anything is built. The
    // frames compared below hold for this size.
    platform::ScreenProfile small;
    small.size = {320, 568};
    small.pixelMode = {640, 1136};
    platform::Screen::setProfile(small);
    push(std::make_shared<OVBaseViewController>("Settings"));
    auto screen = OVDeleteCameraViewController::initWithSN(kOnline);
    // As built, before the navigation sizes the view (the views keep their distance to the
    // bottom).
    screen->view();
    auto* remove = screen->deleteButton();
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->frame(), (platform::Rect{20, 300, 280, 40}));
    // The heading is found by its text among the direct subviews, so it must remain a direct child
    // of the screen's view.
    platform::Label* heading = nullptr;
    for (const auto& v : screen->view()->subviews()) {
        auto* label = dynamic_cast<platform::Label*>(v.get());
        if (label && label->text() == localized("warning")) heading = label;
    }
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->frame(), (platform::Rect{20, 78, 200, 44}));
    push(screen);
    EXPECT_EQ(screen->title(), localized("delete camera"));
    EXPECT_FALSE(remove->isEnabled());
    // A tap on the disabled button must not go through, so without the tick there is no way to
    // delete from here.
    EXPECT_FALSE(driver.tap(remove));
    picture("DeleteCamera");

    // Any other sender does nothing.
    platform::View stranger;
    stranger.setTag(7);
    screen->btnClick(stranger);
    EXPECT_FALSE(screen->agree());

    // Three taps end with the tick set and count() at 3, so the count goes by taps and not by the
    // tick's state.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(driver.tap(screen->yesBtn().get()));
    EXPECT_TRUE(screen->agree());
    EXPECT_EQ(screen->count(), 3);
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(remove->backgroundColor(), platform::Color::rgb255(225, 43, 27));
    EXPECT_EQ(screen->yesBtn()->image(platform::ControlStateNormal)->name(), "ico_YesBtn");

    // Without a network the tap must bring up the toast and send nothing. The request count at the
    // end confirms it.
    setReachable(false);
    ASSERT_TRUE(driver.tap(remove));
    expectNoNetworkToast();
    setReachable(true);

    sim::ServiceScript refused;
    refused.errorCode = 500;
    refused.errorMsg = "服务器忙";
    service_.script("/app/unbind", refused);
    ASSERT_TRUE(driver.tap(remove));
    ASSERT_TRUE(runUntil(
        [&] { return screen->hud() && screen->hud()->mode() == platform::ProgressHUDMode::Text; }));
    // A refusal leaves the tick and the enabled button in place, so the next attempt needs no new
    // confirmation, and the camera stays listed.
    EXPECT_TRUE(screen->agree());
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_TRUE(listedCamera(kOnline));
    toastsAway();

    ASSERT_TRUE(driver.tap(remove));
    ASSERT_TRUE(runUntil([&] { return nav_->topViewController() == root_.get(); }));
    // Two requests for three taps: the refused one and the accepted one. The tap without a network
    // is not among them.
    EXPECT_EQ(service_.requests("/app/unbind").size(), 2u);
    EXPECT_FALSE(listedCamera(kOnline));
}

}  // namespace
}  // namespace settingstest
