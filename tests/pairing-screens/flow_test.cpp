// The add-camera flow up to the send screen: the steps' common set-up and help sheet, the
// first screens with their once-per-entry prompts, the Wi-Fi form with its checks and the
// remembered password, and the send screen's sound and QR styles.

#include <filesystem>

#include <gtest/gtest.h>

#include "app/store/aes_on_openssl.h"
#include "app/pairing/ov_add_camera_start_view_controller.h"
#include "app/pairing/ov_add_done_view_controller.h"
#include "app/pairing/ov_add_wifi_view_controller.h"
#include "app/pairing/ov_scan_qr_view_controller.h"
#include "app/pairing/ov_tool_qr_code.h"
#include "app/pairing/ov_wifi_utility.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "platform/device/captive_network.h"
#include "platform/foundation/notifications.h"
#include "tests/pairing-screens/pairing_fixture.h"

namespace {

using pairingtest::PairingTest;
using platform::CaptiveNetwork;

class StepsTest : public PairingTest {};

// ---- the steps' base screen -----------------------------------------------------------

TEST_F(StepsTest, MainButtonMarginsFollowTheScreenSize) {
    struct Case {
        platform::Size points, pixels;
        double side, bottom, height;
    } cases[] = {
        {{320, 568}, {640, 1136}, 30, 30, 44},  // the layout file's own margins
        {{375, 667}, {750, 1334}, 20, 20, 44},
        {{414, 736}, {1242, 2208}, 20, 36, 55},  // only this mode gets the taller button
    };
    for (const auto& c : cases) {
        platform::ScreenProfile profile;
        profile.size = c.points;
        profile.pixelMode = c.pixels;
        platform::Screen::setProfile(profile);
        auto step = OVAddCameraViewController::initWithNibName();
        step->view();
        const auto& o = step->stepOutlets();
        SCOPED_TRACE(c.points.width);
        EXPECT_EQ(o.leftLayoutNextButton->constant(), c.side);
        EXPECT_EQ(o.rightLayoutNextButton->constant(), c.side);
        EXPECT_EQ(o.bottomLayoutNextButton->constant(), c.bottom);
        EXPECT_EQ(o.nextButtonHeightLayout->constant(), c.height);
        // The hint is underlined over its whole length; the button's pictures stretch.
        const auto& tip = o.tipLabel->attributedText();
        EXPECT_TRUE(tip.attributesAt(0).underline);
        EXPECT_TRUE(tip.attributesAt(tip.length() - 1).underline);
        EXPECT_TRUE(o.nextButton->backgroundImage(platform::ControlStateDisabled)->isResizable());
    }
}

TEST_F(StepsTest, TitleSlidesInFromTheSideTheUserComesFrom) {
    auto step = OVAddCameraViewController::initWithNibName();
    step->view();
    auto* slide = step->stepOutlets().titleViewConstraint.get();
    const double width = step->view()->bounds().width();
    EXPECT_EQ(step->animationTag(), -1);
    // First appearance: from one width to the left.
    step->beginAppearanceTransition(true, false);
    EXPECT_EQ(slide->constant(), -width);
    EXPECT_EQ(step->stepOutlets().titleView->frame().x(), -width);
    step->endAppearanceTransition();
    EXPECT_EQ(slide->constant(), 0);
    EXPECT_EQ(step->animationTag(), 1);
    // Back from a later step: from the right.
    step->beginAppearanceTransition(false, false);
    step->endAppearanceTransition();
    step->beginAppearanceTransition(true, false);
    EXPECT_EQ(slide->constant(), width);
    step->endAppearanceTransition();
    EXPECT_EQ(slide->constant(), 0);

    // The step hides the navigation bar while it shows.
    auto pushed = push(OVAddCameraViewController::initWithNibName());
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    EXPECT_TRUE(pushed->navigationItem().hidesBackButton());
    nav_->popViewController(false);
    EXPECT_FALSE(nav_->isNavigationBarHidden());
}

TEST_F(StepsTest, HelpSheetCoversTheScreenUntilATapFadesItOut) {
    auto step = push(OVAddNewCameraViewController::initWithNibName());
    ASSERT_TRUE(driver.tap("?"));
    auto sheet = step->guideView();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(OVUserGuideViewHolder::shareInstance().guideView(), sheet);
    auto window = sheet->guideWindow();
    ASSERT_TRUE(window && window->isKeyWindow());
    EXPECT_TRUE(driver.find(OVLocalized("user guide for no sound")));
    picture("HelpSheet");
    // The steps underneath take no touches while the sheet is up.
    EXPECT_FALSE(driver.isTouchable(step->stepOutlets().nextButton.get()));

    ASSERT_TRUE(driver.tap(window.get()));
    EXPECT_FALSE(step->guideView());
    EXPECT_FALSE(OVUserGuideViewHolder::shareInstance().guideView());
    EXPECT_EQ(window->alpha(), 0);
    EXPECT_FALSE(window->isHidden());  // still fading
    driver.advance(0.5);
    EXPECT_TRUE(window->isHidden());
    EXPECT_TRUE(driver.isTouchable(step->stepOutlets().nextButton.get()));
}

// ---- first screens --------------------------------------------------------------------

TEST_F(StepsTest, EntryScreenFollowsWhyTheFlowWasOpened) {
    defaults().setBool(false, "isFromExchangeWiFi");
    auto buy = OVAddCameraStartViewController::initWithNibName("anything");
    EXPECT_EQ(buy->nibName(), "OVAddCameraBuyController");
    EXPECT_EQ(buy->preferredStatusBarStyle(), platform::StatusBarStyle::Default);
    push(buy);
    ASSERT_TRUE(buy->outlets().buyButton);
    EXPECT_TRUE(
        buy->outlets().buyButton->backgroundImage(platform::ControlStateNormal)->isResizable());
    // 375 points: the wider text margins and bigger type.
    EXPECT_EQ(buy->outlets().leftLayoutContent->constant(), 36);
    EXPECT_EQ(buy->outlets().topLayout->constant(), 40);
    EXPECT_EQ(buy->outlets().setLabel->font().pointSize, 32);
    EXPECT_EQ(buy->outlets().contentLabel->numberOfLines(), 0);
    EXPECT_TRUE(defaults().boolForKey("playSound"));
    picture("Start");

    ASSERT_TRUE(driver.tap(buy->outlets().buyButton.get()));
    EXPECT_EQ(nav_->topViewController()->nibName(), "OVBuyCameraController");
    nav_->popToRootViewController(false);

    defaults().setBool(true, "isFromExchangeWiFi");
    auto change = addCameraScreen();
    EXPECT_EQ(change->nibName(), "OVAddCameraStartViewController");
    EXPECT_EQ(change->preferredStatusBarStyle(), platform::StatusBarStyle::LightContent);
    push(change);
    EXPECT_FALSE(dynamic_cast<OVAddCameraStartViewController&>(*change).outlets().buyButton);

    platform::ScreenProfile narrow;
    narrow.size = {320, 568};
    narrow.pixelMode = {640, 1136};
    platform::Screen::setProfile(narrow);
    auto small = OVAddCameraStartViewController::initWithNibName();
    small->view();
    EXPECT_EQ(small->outlets().leftLayoutContent->constant(), 20);
}

TEST_F(StepsTest, PromptsPlayOncePerEntryIntoTheFlow) {
    defaults().setBool(false, "isFromExchangeWiFi");
    auto start = push(OVAddCameraStartViewController::initWithNibName());
    ASSERT_TRUE(driver.tap(start->outlets().nextControl.get()));
    auto* green = top<OVAddCameraViewController>();
    ASSERT_TRUE(green);
    EXPECT_EQ(playing(), "greed.mp3");
    // The light blinks every half second for as long as the step lives.
    auto* light = green->outlets().lightImageView.get();
    const bool before = light->isHidden();
    driver.advance(0.5);
    EXPECT_NE(light->isHidden(), before);
    // Placed for the camera picture's height (265 points: 40 up).
    EXPECT_DOUBLE_EQ(green->outlets().lightConstraint->constant(), -40);

    ASSERT_TRUE(driver.tap(green->stepOutlets().nextButton.get()));
    auto* reset = top<OVAddNewCameraViewController>();
    ASSERT_TRUE(reset);
    EXPECT_EQ(playing(), "reset.mp3");
    EXPECT_FALSE(defaults().boolForKey("playSound"));

    // Back to the green light and on again: no prompt this time.
    ASSERT_TRUE(driver.tap(reset->stepOutlets().titleView->subviews().front().get()));
    EXPECT_EQ(top<OVAddCameraViewController>(), green);
    EXPECT_EQ(playing(), "");
    ASSERT_TRUE(driver.tap(green->stepOutlets().nextButton.get()));
    EXPECT_EQ(playing(), "");
    ASSERT_TRUE(driver.tap(top<OVAddNewCameraViewController>()->stepOutlets().nextButton.get()));
    EXPECT_TRUE(top<OVAddWIFIViewController>());

    // A new entry from the camera list plays both again.
    nav_->popToRootViewController(false);
    driver.settle();
    auto again = push(OVAddCameraStartViewController::initWithNibName());
    ASSERT_TRUE(driver.tap(again->outlets().nextControl.get()));
    EXPECT_EQ(playing(), "greed.mp3");
    ASSERT_TRUE(driver.tap(top<OVAddCameraViewController>()->stepOutlets().nextButton.get()));
    EXPECT_EQ(playing(), "reset.mp3");
}

// ---- Wi-Fi form -----------------------------------------------------------------------

class WiFiFormTest : public PairingTest {
  protected:
    std::shared_ptr<OVAddWIFIViewController> open() {
        screen_ = push(OVAddWIFIViewController::initWithAddStyle());
        return screen_;
    }
    platform::TextField& name() { return *screen_->outlets().wifiNameTextField; }
    platform::TextField& password() { return *screen_->outlets().passwordNewText; }
    void fill(const std::string& n, const std::string& p) {
        name().setText(n);
        password().setText(p);
    }
    void next() { ASSERT_TRUE(driver.tap(screen_->stepOutlets().nextButton.get())); }
    std::shared_ptr<OVAddWIFIViewController> screen_;
};

TEST_F(WiFiFormTest, FieldsComeFromTheCurrentNetworkAndTheRememberedPassword) {
    defaults().setString("HomeNet", "wifiName");
    defaults().setString(*AESonOpenSSL::aesEncrypt("secret-pass"), "wifiPwd");
    CaptiveNetwork::setCurrentSSID("HomeNet");
    open();
    EXPECT_EQ(name().text(), "HomeNet");
    EXPECT_EQ(password().text(), "secret-pass");
    EXPECT_EQ(screen_->timestamp(), int64_t(platform::wallNow()));
    EXPECT_EQ(screen_->title(), OVLocalized("add wifi configuration for camera"));

    // Another network replaces both; only the remembered network brings its password back.
    CaptiveNetwork::setCurrentSSID("Cafe");
    platform::NotificationCenter::shared().post(kNotificationNetworkChanged, nullptr,
                                                platform::Value(2));
    EXPECT_EQ(name().text(), "Cafe");
    EXPECT_EQ(password().text(), "");
    // Mobile data and "no Wi-Fi" keep what is there.
    name().setText("typed");
    CaptiveNetwork::setCurrentSSID("HomeNet");
    platform::NotificationCenter::shared().post(kNotificationNetworkChanged, nullptr,
                                                platform::Value(1));
    EXPECT_EQ(name().text(), "typed");
    CaptiveNetwork::setCurrentSSID(std::nullopt);
    platform::NotificationCenter::shared().post(kNotificationNetworkChanged, nullptr,
                                                platform::Value(2));
    EXPECT_EQ(name().text(), "typed");
    CaptiveNetwork::setCurrentSSID("HomeNet");
    platform::NotificationCenter::shared().post(kNotificationNetworkChanged, nullptr,
                                                platform::Value(2));
    EXPECT_EQ(password().text(), "secret-pass");

    // A stored password that does not decrypt fills nothing.
    defaults().setString("not-a-cipher-text", "wifiPwd");
    screen_->checkWIFI();
    EXPECT_EQ(password().text(), "");
}

constexpr const char* kNoSsid = "tip for no wifi ssid";

TEST_F(WiFiFormTest, EntriesAreCheckedBeforeTheSendScreenOpens) {
    struct Case {
        const char* name;
        const char* password;
        const char* toast;     // a refusal, or nullptr (kNoSsid: the localised text)
        const char* sentName;  // what the send screen gets
        const char* sentPassword;
    } cases[] = {
        {"  ", "12345678", kNoSsid, nullptr, nullptr},
        {"Home", "   ", "WiFi密码长度不能小于8", nullptr, nullptr},
        {"Home", "1234567", "WiFi密码长度不能小于8", nullptr, nullptr},
        {"Home", "密码密码密码密码", nullptr, "Home", "密码密码密码密码"},
        {"  My Net  ", "abcdefgh", nullptr, "My Net", "abcdefgh"},
        {"Home", "        ", nullptr, "Home", ""},
        {"Home\t", " pass word ", nullptr, "Home\t", "pass word"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.password);
        driver.advance(2.5);  // the last toast has gone
        defaults().removeObjectForKey("wifiName");
        defaults().removeObjectForKey("wifiPwd");
        fill(c.name, c.password);
        next();
        if (c.toast) {
            EXPECT_EQ(toast(), c.toast == kNoSsid ? OVLocalized(kNoSsid) : c.toast);
            EXPECT_EQ(top<OVAddWIFIViewController>(), screen_.get());
            EXPECT_FALSE(defaults().hasKey("wifiName"));
            continue;
        }
        auto* send = top<OVScanQRViewController>();
        ASSERT_TRUE(send);
        EXPECT_EQ(send->ssidStr(), c.sentName);
        EXPECT_EQ(send->passworStr(), c.sentPassword);
        EXPECT_EQ(send->timeLong(), screen_->timestamp());
        EXPECT_EQ(send->pidStr(), OVUserInfo::sharedUser().qid());
        EXPECT_TRUE(send->isSoundStyle());
        EXPECT_EQ(defaults().stringForKey("wifiName"), c.sentName);
        EXPECT_EQ(AESonOpenSSL::aesDecrypt(defaults().stringForKey("wifiPwd")), c.sentPassword);
        EXPECT_NE(defaults().stringForKey("wifiPwd"), c.sentPassword);
        nav_->popViewController(false);
        driver.settle();
    }
}

TEST_F(WiFiFormTest, AnOpenNetworkIsConfirmedAndNotRemembered) {
    open();
    defaults().setString("Old", "wifiName");
    fill(" Open Net ", "");
    next();
    ASSERT_TRUE(driver.topAlert());
    EXPECT_EQ(driver.topAlert()->alertMessage(), OVLocalized("dialog tip for no wifi password"));
    ASSERT_TRUE(driver.pressAlertButton(OVLocalized("Cancel")));
    EXPECT_EQ(top<OVAddWIFIViewController>(), screen_.get());

    next();
    ASSERT_TRUE(driver.pressAlertButton(OVLocalized("OK")));
    auto* send = top<OVScanQRViewController>();
    ASSERT_TRUE(send);
    EXPECT_EQ(send->ssidStr(), " Open Net ");
    EXPECT_EQ(send->passworStr(), "");
    EXPECT_EQ(defaults().stringForKey("wifiName"), "Old");
    EXPECT_FALSE(defaults().hasKey("wifiPwd"));
}

TEST_F(WiFiFormTest, ReturnKeysAndThePasswordSwitch) {
    open();
    fill("Home", "abcdefgh");
    auto* toggle = screen_->outlets().seePasswordBtn.get();
    // The first press hides the password, the next shows it again.
    ASSERT_TRUE(driver.tap(toggle));
    EXPECT_TRUE(password().isSecureTextEntry());
    EXPECT_EQ(toggle->title(platform::ControlStateNormal), "显示密码");
    ASSERT_TRUE(driver.tap(toggle));
    EXPECT_FALSE(password().isSecureTextEntry());
    EXPECT_EQ(toggle->title(platform::ControlStateNormal), "隐藏密码");

    ASSERT_TRUE(driver.pressReturn(&name()));
    EXPECT_TRUE(password().isFirstResponder());
    ASSERT_TRUE(driver.pressReturn(&password()));
    // One send screen, not one per return path.
    EXPECT_TRUE(top<OVScanQRViewController>());
    EXPECT_EQ(depth(), 3u);
}

TEST(WiFiUtilityTest, AddressPickFollowsThePreferredFamily) {
    const std::map<std::string, std::string> mobileOnly = {{"pdp_ip0/ipv4", "10.1.2.3"}};
    EXPECT_EQ(OVWIFIUtility::pickIPAddress(mobileOnly, false), "10.1.2.3");
    EXPECT_EQ(OVWIFIUtility::pickIPAddress({}, true), "0.0.0.0");
    const std::map<std::string, std::string> both = {
        {"en0/ipv4", "192.168.1.5"}, {"en0/ipv6", "fe80::1"}, {"pdp_ip0/ipv4", "10.1.2.3"}};
    EXPECT_EQ(OVWIFIUtility::pickIPAddress(both, true), "192.168.1.5");
    EXPECT_EQ(OVWIFIUtility::pickIPAddress(both, false), "fe80::1");
    // This machine's own table never lists a loopback interface.
    for (const auto& [key, value] :
         OVWIFIUtility::getIPAddresses().value_or(std::map<std::string, std::string>{})) {
        EXPECT_NE(key.rfind("lo/", 0), 0u) << key;
    }
    EXPECT_TRUE(OVWIFIUtility::hostname().value_or("").ends_with(".local"));
    EXPECT_EQ(OVScanQRViewController::devicePlatformName("iPad3,4"), "ipad 3");
    EXPECT_EQ(OVScanQRViewController::devicePlatformName("iPhone9,9"), "iPhone9,9");
}

// ---- send screen ----------------------------------------------------------------------

class SendScreenTest : public PairingTest {
  protected:
    std::shared_ptr<OVScanQRViewController> open(const std::string& ssid = "HomeNet",
                                                 const std::string& password = "abcdefgh") {
        send_ =
            push(OVScanQRViewController::initWithSSID(ssid, password, 1433116800, "qid-1", true));
        return send_;
    }
    OVScanQRViewController::Outlets& o() { return send_->outlets(); }
    // Both prompts have ended: the send-sound button takes a press.
    void ready() {
        ASSERT_TRUE(promptEnds());  // prompt 1
        driver.advance(1.0);        // the captions change
        ASSERT_TRUE(promptEnds());  // prompt 2
        ASSERT_TRUE(o().soundBut->isEnabled());
    }
    std::string caption(int line) {
        auto& l = line == 0 ? o().titleLabel0 : line == 1 ? o().titleLabel1 : o().titleLabel2;
        return l->text();
    }
    // What a press that sent nothing must give back: "下一步" and the style switch as they were.
    struct BeforePress {
        bool next;
        bool styleSwitch;
    };
    BeforePress beforePress() {
        return {send_->stepOutlets().nextButton->isEnabled(), o().switchButton->isEnabled()};
    }
    // The screen as before the press: it takes touches and a new press, and asks for one.
    void expectAsBefore(const BeforePress& before) {
        EXPECT_TRUE(send_->view()->isUserInteractionEnabled());
        EXPECT_TRUE(o().soundBut->isEnabled());
        EXPECT_FALSE(o().soundBut->isSelected());
        EXPECT_EQ(send_->stepOutlets().nextButton->isEnabled(), before.next);
        EXPECT_EQ(o().switchButton->isEnabled(), before.styleSwitch);
        EXPECT_EQ(caption(0), "点击发送声波按钮");
        EXPECT_EQ(caption(1), "让摄像机连上WiFi无线网");
        EXPECT_EQ(o().titleLabel0->alpha(), 1);
        EXPECT_FALSE(o().soundLabel->isHidden());
        EXPECT_TRUE(o().soundLineView->isHidden());
    }
    std::shared_ptr<OVScanQRViewController> send_;
};

TEST_F(SendScreenTest, PromptsLeadToTheSendButton) {
    open();
    EXPECT_EQ(send_->title(), "声波添加摄像机");
    EXPECT_EQ(o().soundLabel->text(), "点击\n发送声波");
    EXPECT_EQ(playing(), "sound1.mp3");
    EXPECT_EQ(caption(0), "请调大手机音量");
    EXPECT_EQ(caption(1), "并将手机靠近摄像机");
    EXPECT_FALSE(o().soundBut->isEnabled());
    EXPECT_EQ(o().soundView->alpha(), 0);
    picture("SendIntro");

    ASSERT_TRUE(promptEnds());
    EXPECT_EQ(playing(), "sound2.mp3");
    driver.advance(1.0);
    EXPECT_EQ(caption(0), "点击发送声波按钮");
    // "发送声波" in red.
    const auto& marked = o().titleLabel0->attributedText();
    EXPECT_FALSE(marked.attributesAt(1).color);
    EXPECT_TRUE(marked.attributesAt(2).color);
    EXPECT_TRUE(marked.attributesAt(5).color);
    EXPECT_FALSE(marked.attributesAt(6).color);
    EXPECT_EQ(caption(1), "让摄像机连上WiFi无线网");
    EXPECT_FALSE(o().soundBut->isEnabled());
    ASSERT_TRUE(promptEnds());
    EXPECT_TRUE(o().soundBut->isEnabled());
    EXPECT_TRUE(consoleCapture().contains("auido 播放结束"));
}

// The intro's pictures as the eye sees them once they have slid in: the phone in the
// middle, the camera beside it 10 points away, neither over the other nor off the screen.
TEST_F(SendScreenTest, TheIntroPicturesEndSideBySide) {
    open();
    driver.layout();
    auto onScreen = [](platform::View& v) { return v.convertRect(v.bounds(), nullptr); };
    const platform::Rect screen = send_->view()->bounds();
    EXPECT_GE(onScreen(*o().rightImageView).minX(), screen.maxX())
        << "the camera slides in from beyond the screen's edge";
    driver.advance(2.0);  // both slides, 0.8 s each
    driver.layout();
    const platform::Rect phone = onScreen(*o().leftIamgeView);
    const platform::Rect camera = onScreen(*o().rightImageView);
    EXPECT_NEAR(phone.midX(), screen.midX(), 1e-6);
    EXPECT_FALSE(phone.insetBy({1e-6, 1e-6, 1e-6, 1e-6}).intersects(camera))
        << "the pictures overlap";
    EXPECT_NEAR(phone.minX() - camera.maxX(), 10, 1e-6);
    EXPECT_GE(camera.minX(), screen.minX());
    picture("SendIntroEnd");
}

TEST_F(SendScreenTest, MissingPromptsEndAtOnceAndTheScreenGoesOn) {
    // The shipped resources without the two sound-style prompts.
    const auto res = home() / "res";
    std::filesystem::create_directories(res);
    for (const auto& entry :
         std::filesystem::directory_iterator(platform::Resources::directory())) {
        const auto name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "sound1.mp3" && name != "sound2.mp3") {
            std::filesystem::copy_file(entry.path(), res / name);
        }
    }
    platform::Resources::setDirectory(res);
    open();
    driver.settle();  // prompt 1 ends, not successfully, and so does prompt 2
    EXPECT_EQ(playing(), "");
    EXPECT_TRUE(o().soundBut->isEnabled());
    EXPECT_TRUE(consoleCapture().contains("sound2.mp3"));
    driver.advance(1.0);
    EXPECT_EQ(caption(1), "让摄像机连上WiFi无线网");
    EXPECT_EQ(o().soundView->alpha(), 1);
}

TEST_F(SendScreenTest, SendingPlaysThePayloadWithTheScreenLocked) {
    open();
    ready();
    ASSERT_TRUE(driver.tap(o().soundBut.get()));
    const auto wav = OVToolQRCode::soundWavePath("HomeNet");
    ASSERT_TRUE(std::filesystem::exists(wav));
    auto player = send_->avAudioPlayer();
    ASSERT_TRUE(player && player->isPlaying());
    EXPECT_EQ(player->url(), wav);
    EXPECT_FALSE(send_->view()->isUserInteractionEnabled());
    EXPECT_EQ(caption(1), "正在发送声波...");
    EXPECT_TRUE(o().soundLabel->isHidden());
    EXPECT_TRUE(o().soundLineView->isInAnimation());
    EXPECT_TRUE(o().soundBut->isSelected());
    EXPECT_FALSE(send_->stepOutlets().nextButton->isEnabled());
    picture("Sending");

    // Halfway the ring reports about half of the sound.
    driver.advance(player->duration() / 2);
    EXPECT_NEAR(send_->progressView()->progress(),
                (player->duration() / 2) / (player->duration() - 0.3), 0.1);
    // Leaving the screen would stop the prompts, never the payload.
    send_->viewWillDisappear(false);
    EXPECT_TRUE(player->isPlaying());

    ASSERT_TRUE(platform::mainQueue().runUntil([&] { return !player->isPlaying(); }, 30));
    driver.advance(0.7);  // the watcher's next look, then the captions
    EXPECT_TRUE(send_->view()->isUserInteractionEnabled());
    EXPECT_FALSE(o().soundBut->isSelected());
    EXPECT_TRUE(send_->progressView()->isHidden());
    EXPECT_TRUE(o().soundLineView->isHidden());
    EXPECT_TRUE(send_->stepOutlets().nextButton->isEnabled());
    EXPECT_TRUE(o().listen->isEnabled());
    EXPECT_EQ(caption(0), "发送完毕，等待摄像机发出");
    EXPECT_EQ(caption(1), "接受成功提示");
    EXPECT_TRUE(o().titleLabel1->attributedText().attributesAt(3).color);
    EXPECT_EQ(o().titleLabel2->alpha(), 1);
}

// No sound made means nothing sent: the screen stays as before the press and says so.
TEST_F(SendScreenTest, ASoundThatCannotBeMadeIsReportedAndLeavesTheScreenAsItWas) {
    struct Case {
        const char* name;
        std::string ssid, password;
        bool blockFile;  // something that is no file stands where the sound is written
    };
    const Case cases[] = {
        {"a payload over the modem's limit", "HomeNetwork-5GHz", std::string(63, 'p'), false},
        {"a sound file that cannot be written", "HomeNet", "abcdefgh", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wav = OVToolQRCode::soundWavePath(c.ssid);
        std::error_code ec;
        std::filesystem::remove_all(wav, ec);
        if (c.blockFile) {
            ASSERT_TRUE(std::filesystem::create_directories(wav / "in-the-way"));
        }
        open(c.ssid, c.password);
        ready();
        const BeforePress before = beforePress();
        ASSERT_TRUE(driver.tap(o().soundBut.get()));
        EXPECT_FALSE(std::filesystem::is_regular_file(wav));
        EXPECT_EQ(toast(), "声波生成失败");
        driver.advance(1.0);
        expectAsBefore(before);
        EXPECT_FALSE(o().soundLineView->isInAnimation());
        picture("SoundNotMade");
        // The user may try again, and is told again.
        driver.advance(2.1);
        ASSERT_TRUE(driver.tap(o().soundBut.get()));
        EXPECT_EQ(toast(), "声波生成失败");
        EXPECT_NE(caption(0), "发送完毕，等待摄像机发出");
        std::filesystem::remove_all(wav, ec);
        nav_->popToRootViewController(false);
        driver.settle();
    }
}

// "怎样发送声波？" while a prompt plays, then a tap on the guide's card: the guide stops the
// prompt, and the screen goes on as at the prompt's end, so nothing waits for an end that a
// stopped player never reports. The sound then goes and "下一步" follows.
TEST_F(SendScreenTest, AGuideTappedAwayDuringAPromptLetsTheScreenGoOn) {
    for (int prompt : {1, 2}) {
        SCOPED_TRACE("the guide opened during prompt " + std::to_string(prompt));
        open();
        if (prompt == 2) {
            ASSERT_TRUE(promptEnds());
            driver.advance(1.0);
        }
        ASSERT_EQ(playing(), "sound" + std::to_string(prompt) + ".mp3");
        ASSERT_TRUE(driver.tap(o().show.get()));
        auto window = send_->welcomeWindow();
        ASSERT_TRUE(window);
        auto* card = window->subviews()[1].get();
        ASSERT_TRUE(driver.tap(card));
        if (prompt == 1) {
            EXPECT_EQ(playing(), "sound2.mp3") << "prompt 2 follows, as after prompt 1's end";
            driver.advance(1.0);
            ASSERT_TRUE(promptEnds());
        }
        driver.advance(1.0);
        EXPECT_TRUE(window->isHidden());
        EXPECT_EQ(playing(), "");
        EXPECT_EQ(caption(1), "让摄像机连上WiFi无线网");
        ASSERT_TRUE(o().soundBut->isEnabled());

        ASSERT_TRUE(driver.tap(o().soundBut.get()));
        auto player = send_->avAudioPlayer();
        ASSERT_TRUE(player && player->isPlaying());
        ASSERT_TRUE(platform::mainQueue().runUntil([&] { return !player->isPlaying(); }, 30));
        driver.advance(0.7);
        EXPECT_TRUE(send_->view()->isUserInteractionEnabled());
        EXPECT_TRUE(send_->stepOutlets().nextButton->isEnabled());
        EXPECT_EQ(caption(0), "发送完毕，等待摄像机发出");
        nav_->popToRootViewController(false);
        driver.settle();
    }
}

// The sound device goes away while the pairing sound plays: the camera heard nothing, so the
// screen says so and is as before the press, never "sent". The next press plays again.
TEST_F(SendScreenTest, ASoundDeviceLostWhileSendingIsReportedAndLeavesTheScreenAsItWas) {
    open();
    ready();
    const BeforePress before = beforePress();
    ASSERT_TRUE(driver.tap(o().soundBut.get()));
    auto player = send_->avAudioPlayer();
    ASSERT_TRUE(player && player->isPlaying());
    EXPECT_FALSE(send_->view()->isUserInteractionEnabled());
    platform::AudioPlayer::disconnectOutputForTesting();
    ASSERT_TRUE(platform::mainQueue().runUntil([&] { return !player->isPlaying(); }, 10));
    EXPECT_TRUE(player->failedToPlay());
    driver.advance(0.7);
    EXPECT_EQ(toast(), "声波播放失败");
    expectAsBefore(before);
    EXPECT_FALSE(o().titleLabel1->attributedText().attributesAt(0).color);
    EXPECT_TRUE(send_->progressView()->isHidden());
    EXPECT_TRUE(consoleCapture().contains("the pairing sound could not be played"));
    picture("SoundDeviceLost");

    // A device again: the next press sends, and "下一步" follows.
    driver.advance(2.1);
    ASSERT_TRUE(driver.tap(o().soundBut.get()));
    player = send_->avAudioPlayer();
    ASSERT_TRUE(platform::mainQueue().runUntil([&] { return !player->isPlaying(); }, 30));
    EXPECT_FALSE(player->failedToPlay());
    driver.advance(0.7);
    EXPECT_EQ(caption(0), "发送完毕，等待摄像机发出");
    EXPECT_TRUE(send_->stepOutlets().nextButton->isEnabled());
}

TEST_F(SendScreenTest, TheStyleSwitchShowsFromTheThirdSend) {
    open();
    ready();
    for (int press = 1; press <= 4; ++press) {
        ASSERT_TRUE(driver.tap(o().soundBut.get())) << press;
        EXPECT_EQ(o().switchView->alpha(), press >= 3 ? 1 : 0) << press;
        // Cut short, as an interruption would: the screen goes on as at the sound's end.
        send_->avAudioPlayer()->stop();
        driver.advance(0.2);
    }
    EXPECT_EQ(send_->soundButtonTime(), 4);

    // To QR: prompt 1 again (the QR one), a code for the image's size.
    ASSERT_TRUE(driver.tap(o().switchButton.get()));
    EXPECT_FALSE(send_->isSoundStyle());
    EXPECT_EQ(playing(), "code.mp3");
    ASSERT_TRUE(o().qrCodeView && o().qrCodeView->superview() == send_->view());
    auto first = o().qrCodeImageView->image();
    ASSERT_TRUE(first);
    EXPECT_GE(first->pixelWidth(), int(o().qrCodeImageView->frame().width()) - 1);
    EXPECT_TRUE(o().nextButton2->backgroundImage(platform::ControlStateNormal)->isResizable());
    picture("QR");
    // QR style never enables the send-sound button through the prompts.
    driver.advance(2.0);

    // Back to sound and to QR again: a new image each time.
    ASSERT_TRUE(driver.tap(o().qrSwitchButton.get()));
    EXPECT_TRUE(send_->isSoundStyle());
    EXPECT_FALSE(o().qrCodeView->superview());
    EXPECT_EQ(playing(), "sound1.mp3");
    send_->setIsSoundStyle(true);  // unchanged: nothing happens
    EXPECT_EQ(playing(), "sound1.mp3");
    send_->setIsSoundStyle(false);
    EXPECT_TRUE(o().qrCodeView->superview());
    EXPECT_NE(o().qrCodeImageView->image(), first);

    // Next carries the style and the timestamp to the waiting screen.
    ASSERT_TRUE(driver.tap(o().nextButton2.get()));
    auto* wait = top<OVAddDoneViewController>();
    ASSERT_TRUE(wait);
    EXPECT_FALSE(wait->isSoundStyle());
    EXPECT_EQ(wait->timestamp(), 1433116800);
}

TEST_F(SendScreenTest, AScreenMadeForTheQrCodeShowsItFirst) {
    send_ = push(OVScanQRViewController::initWithSSID("HomeNet", "abcdefgh", 1, "q", false));
    ASSERT_TRUE(o().qrCodeView);
    EXPECT_EQ(o().qrCodeView->superview(), send_->view());
    EXPECT_TRUE(o().qrCodeImageView->image());
    EXPECT_EQ(playing(), "code.mp3");
}

TEST_F(SendScreenTest, GuideOverlaysBuildUpAndGo) {
    open();
    send_->showUserGuide_sound();
    auto window = send_->welcomeWindow();
    ASSERT_TRUE(window && window->isKeyWindow());
    // Backdrop, card, title and five pictures; the first grows at once, the rest after it.
    ASSERT_EQ(window->subviews().size(), 8u);
    auto* firstPicture = window->subviews()[3].get();
    auto* lastPicture = window->subviews()[7].get();
    EXPECT_EQ(firstPicture->frame(), platform::Rect(200, 200, 100, 140));
    EXPECT_EQ(lastPicture->alpha(), 0);
    driver.advance(1.1 * 5);
    EXPECT_EQ(lastPicture->alpha(), 1);
    EXPECT_EQ(lastPicture->frame(), platform::Rect(160, 220, 20, 27));

    // Twelve seconds after the last prompt began, it fades and goes.
    driver.advance(12);
    EXPECT_TRUE(window->isHidden());
    EXPECT_FALSE(send_->welcomeWindow());

    send_->showUserGuide_Qcore();
    window = send_->welcomeWindow();
    ASSERT_EQ(window->subviews().size(), 9u);
    platform::NotificationCenter::shared().post(kNotificationHideExplanation);
    driver.advance(0.5);
    EXPECT_TRUE(window->isHidden());
}

}  // namespace
