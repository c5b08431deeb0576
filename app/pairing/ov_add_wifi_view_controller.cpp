/*
 * Builds a form for a Wi-Fi name and password, prefills it, checks what was entered and hands it
 * to the screen that sends it to the camera. The layout is registered under a name first, and its
 * builder fills in the outlets that viewDidLoad then wires to actions. Filling runs through
 * checkWIFI, at load and again on a network change. Leaving forward runs through getWIFIOK, which
 * either pushes the send screen itself or raises an alert whose answer pushes it. Both routes
 * share the timestamp taken at load.
 */
#include "app/pairing/ov_add_wifi_view_controller.h"

#include <cmath>
#include <mutex>

#include "app/store/aes_on_openssl.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/foundation/string_helpers.h"
#include "app/pairing/ov_scan_qr_view_controller.h"
#include "app/pairing/ov_wifi_utility.h"
#include "app/pairing/step_layout.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

using pairingscreen::contentLabel;
using pairingscreen::wire;
using platform::Color;
using platform::Rect;

namespace {

constexpr const char* kWifiName = "wifiName";
constexpr const char* kWifiPwd = "wifiPwd";

std::shared_ptr<platform::TextField> formField(const Rect& frame, const std::string& placeholder) {
    auto f = std::make_shared<platform::TextField>(frame);
    f->setPlaceholder(placeholder);
    f->setFont(platform::Font::system(16));
    f->setTextColor(pairingscreen::kPairingDark);
    // Network names and passwords are case-sensitive and rarely dictionary words, so the keyboard
    // must not capitalise or correct them.
    f->setAutocapitalizationType(platform::TextAutocapitalizationType::None);
    f->setAutocorrectionType(platform::TextAutocorrectionType::No);
    return f;
}

// Both the factory and the constructor call this, so the once flag keeps the registration to a
// single run. The inner lambda is the builder: it gets the owner as an argument and captures
// nothing, so one registration serves every instance.
void registerLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVAddWIFIViewController", [](platform::Object* owner) {
            auto s = pairingscreen::makeStepLayout(OVLocalized("add wifi configuration for camera"),
                                                   "下一步", "");
            const Rect screen = s.view->bounds();
            const double w = screen.width();
            OVAddWIFIViewController::Outlets o;
            o.backButton = s.backButton;
            o.helpButton = s.helpButton;
            o.scroll =
                std::make_shared<platform::ScrollView>(Rect(0, 64, w, screen.height() - 64 - 90));
            o.scroll->setScrollEnabled(false);
            // Index 0 puts the scroll area behind the views the step layout has already added.
            s.view->insertSubview(o.scroll, 0);
            o.scroll->addSubview(contentLabel(Rect(20, 16, w - 40, 44),
                                              "请输入摄像机要连接的WiFi网络名称和密码", 15));
            auto background = platform::Image::filled({11, 44}, Color::white(0.94));
            o.wifiNameImageView = std::make_shared<platform::ImageView>(background);
            o.wifiNameImageView->setFrame(Rect(20, 70, w - 40, 44));
            // Starts without an image; viewDidLoad gives it the same stretched background as the
            // name row.
            o.passwordImageView = std::make_shared<platform::ImageView>();
            o.passwordImageView->setFrame(Rect(20, 126, w - 40, 44));
            o.wifiNameTextField = formField(Rect(30, 70, w - 60, 44), "WiFi名称");
            // The field ends where the button begins: on a 320-wide screen it covers x 30 to 220,
            // and the button 220 to 300.
            o.passwordNewText = formField(Rect(30, 126, w - 130, 44), "WiFi密码");
            o.seePasswordBtn = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                                  Rect(w - 100, 126, 80, 44));
            o.seePasswordBtn->setTitle("隐藏密码");
            o.seePasswordBtn->setTitleColor(pairingscreen::kPairingBlue);
            o.seePasswordBtn->titleLabel()->setFont(platform::Font::system(13));
            for (const std::shared_ptr<platform::View>& v :
                 std::vector<std::shared_ptr<platform::View>>{
                     o.wifiNameImageView, o.passwordImageView, o.wifiNameTextField,
                     o.passwordNewText, o.seePasswordBtn}) {
                o.scroll->addSubview(v);
            }
            // An owner of another type still gets the view back in the returned list, but no
            // outlets are set on it.
            if (auto* screenVC = dynamic_cast<OVAddWIFIViewController*>(owner)) {
                screenVC->setView(s.view);
                screenVC->setStepOutlets(s.outlets);
                screenVC->setOutlets(std::move(o));
            }
            return std::vector<std::shared_ptr<platform::Object>>{s.view};
        });
    });
}

// A trim that yields no value becomes an empty string, so callers need only test for empty.
std::string trimmed(const std::string& s) {
    return AdditionsFunction::trimBeginAndEnd(s).value_or("");
}

}  // namespace

std::shared_ptr<OVAddWIFIViewController> OVAddWIFIViewController::initWithAddStyle(
    const platform::Value&) {
    registerLayout();
    return std::make_shared<OVAddWIFIViewController>("OVAddWIFIViewController");
}

OVAddWIFIViewController::OVAddWIFIViewController(std::string nibName)
    : OVBaseAddCameraViewController(std::move(nibName)) {
    // Covers instances made directly rather than through initWithAddStyle.
    registerLayout();
}

void OVAddWIFIViewController::viewDidLoad() {
    OVBaseAddCameraViewController::viewDidLoad();
    // The observer tokens are members of this object, so the callbacks hold it weakly; a strong
    // capture would let the subscriptions keep the screen alive.
    auto weak = weakAs<OVAddWIFIViewController>();
    auto& center = platform::NotificationCenter::shared();
    netObserver_ =
        center.observe(kNotificationNetworkChanged, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->whenNetChange(n);
        });
    setTitle(OVLocalized("add wifi configuration for camera"));
    if (platform::Screen::systemVersionAtLeast(7.0)) setAutomaticallyAdjustsScrollViewInsets(false);
    if (o_.wifiNameImageView && o_.wifiNameImageView->image()) {
        auto image = o_.wifiNameImageView->image()->resizable({2, 5, 2, 5});
        o_.wifiNameImageView->setImage(image);
        if (o_.passwordImageView) o_.passwordImageView->setImage(image);
    }
    // Whole seconds, so 1700000000.9 becomes 1700000000. It is set once here, so going back and
    // sending again from this screen reuses the same value.
    timestamp_ = int64_t(std::trunc(platform::wallNow()));
    checkWIFI();
    // Only the parity matters: the first tap on the password button sees 2 and passes false, the
    // next sees 3 and passes true.
    seePasswordCount_ = 2;
    // Scrolling is off while the keyboard is hidden. It is enabled when the keyboard appears, so
    // that covered fields can be reached, and locked again at the top when it goes.
    keyboardShown_ = center.observe(platform::kKeyboardWillShowNotification,
                                    [weak](const platform::Notification&) {
                                        auto s = weak.lock();
                                        if (s && s->o_.scroll) s->o_.scroll->setScrollEnabled(true);
                                    });
    keyboardHidden_ = center.observe(
        platform::kKeyboardWillHideNotification, [weak](const platform::Notification&) {
            auto s = weak.lock();
            if (!s || !s->o_.scroll) return;
            auto scroll = s->o_.scroll;
            platform::View::animate(0.4, [scroll] { scroll->setContentOffset({0, 0}); });
            scroll->setScrollEnabled(false);
        });
    if (o_.scroll) o_.scroll->setContentSize(view()->bounds().size);

    auto fields = weakAs<platform::TextFieldDelegate>();
    for (const auto& f : {o_.wifiNameTextField, o_.passwordNewText}) {
        if (f) f->setDelegate(fields);
    }
    if (o_.wifiNameTextField) o_.wifiNameTextField->setReturnKeyType(platform::ReturnKeyType::Next);
    if (o_.passwordNewText) o_.passwordNewText->setReturnKeyType(platform::ReturnKeyType::Done);
    wire(step_.nextButton, weak, &OVAddWIFIViewController::getWIFIOK);
    wire(o_.backButton, weak, &OVAddWIFIViewController::goBack);
    wire(o_.helpButton, weak, &OVAddWIFIViewController::questionBtn);
    wire(o_.seePasswordBtn, weak, &OVAddWIFIViewController::seePasswordBtns);
}

void OVAddWIFIViewController::viewDidAppear(bool animated) {
    OVBaseAddCameraViewController::viewDidAppear(animated);
    // Replaces the size set at load. With a 568-high screen the scroll area shows 414 points, so a
    // content height of 660 leaves 246 points of travel.
    if (o_.scroll) o_.scroll->setContentSize({view()->bounds().width(), 660});
}

// Replaces the contents of both fields when the phone reports a network name, and leaves them
// untouched when it reports none.
void OVAddWIFIViewController::checkWIFI() {
    const auto ssid = OVWIFIUtility::fetchSSIDName();
    if (!ssid || !o_.wifiNameTextField || !o_.passwordNewText) return;
    o_.wifiNameTextField->setText(*ssid);
    auto& defaults = platform::UserDefaults::standard();
    // The stored password belongs to the stored name, so it is filled in only on an exact match. A
    // missing or undecryptable password gives an empty field.
    if (defaults.objectForKey(kWifiName).isText() && *ssid == defaults.stringForKey(kWifiName)) {
        const auto stored = defaults.objectForKey(kWifiPwd);
        const auto password =
            stored.isText() ? AESonOpenSSL::aesDecrypt(stored.text()) : std::nullopt;
        o_.passwordNewText->setText(password.value_or(""));
    } else {
        o_.passwordNewText->setText("");
    }
}

void OVAddWIFIViewController::whenNetChange(const platform::Notification& notification) {
    // Other status values leave the fields as they are.
    if (networkStatusOf(notification) == 2) checkWIFI();
}

void OVAddWIFIViewController::getWIFIOK() {
    view()->endEditing(true);
    if (!o_.wifiNameTextField || !o_.passwordNewText) return;
    const std::string typed = o_.passwordNewText->text();
    const std::string ssid = trimmed(o_.wifiNameTextField->text());
    const std::string password = trimmed(typed);
    if (ssid.empty()) {
        showToast(1, OVLocalized("tip for no wifi ssid"));
        return;
    }
    // Must come before the length check, which an empty password would also fail. The flow pauses
    // here and resumes in alertViewClickedButtonAtIndex.
    if (typed.empty()) {
        OVAlertView::alertViewWithTitle(OVLocalized("reminder of title"),
                                        OVLocalized("dialog tip for no wifi password"),
                                        weakAs<platform::Object>(), 0, this, OVLocalized("Cancel"),
                                        OVLocalized("OK"), std::nullopt, kNoPasswordTag);
        return;
    }
    // Length is counted in UTF-16 units on the text as typed: seven letters are refused, eight
    // pass.
    if (platform::text::utf16Length(typed) < 8) {
        showToast(1, "WiFi密码长度不能小于8");
        return;
    }
    auto& defaults = platform::UserDefaults::standard();
    defaults.setString(ssid, kWifiName);
    if (auto sealed = AESonOpenSSL::aesEncrypt(password)) defaults.setString(*sealed, kWifiPwd);
    pushSendScreen(ssid, password);
}

void OVAddWIFIViewController::pushSendScreen(const std::string& ssid, const std::string& password) {
    auto send = OVScanQRViewController::initWithSSID(ssid, password, timestamp_,
                                                     OVUserInfo::sharedUser().qid(), true);
    if (auto* nav = navigationController()) nav->pushViewController(send, false);
}

void OVAddWIFIViewController::alertViewClickedButtonAtIndex(OVAlertView&, int buttonIndex) {
    // Index 1 is the OK button; any other answer stays on the form. The fields are read afresh
    // here, not carried over from getWIFIOK.
    if (buttonIndex != 1 || !o_.wifiNameTextField || !o_.passwordNewText) return;
    // No password on this network: the name goes as typed and nothing is remembered.
    pushSendScreen(o_.wifiNameTextField->text(), o_.passwordNewText->text());
}

void OVAddWIFIViewController::seePasswordBtns() {
    if (!o_.seePasswordBtn || !o_.passwordNewText) return;
    // The counter goes up after the call, so each tap passes the opposite flag from the one
    // before.
    showPassword(*o_.seePasswordBtn, *o_.passwordNewText, seePasswordCount_ % 2 != 0);
    ++seePasswordCount_;
}

// Fields are told apart by address. Return in the name field moves on to the password; in the
// password field it closes the keyboard and submits, just as the next button does.
bool OVAddWIFIViewController::textFieldShouldReturn(platform::TextField& field) {
    if (&field == o_.wifiNameTextField.get()) {
        if (o_.passwordNewText) o_.passwordNewText->becomeFirstResponder();
    } else if (&field == o_.passwordNewText.get()) {
        o_.passwordNewText->resignFirstResponder();
        if (o_.wifiNameTextField) o_.wifiNameTextField->resignFirstResponder();
        getWIFIOK();
    }
    return true;
}

bool OVAddWIFIViewController::textFieldShouldBeginEditing(platform::TextField& field) {
    // The fields are direct subviews of the scroll view, so their frames are already in its
    // coordinates.
    if (o_.scroll) o_.scroll->scrollRectToVisible(field.frame(), true);
    return true;
}

void OVAddWIFIViewController::textFieldDidEndEditing(platform::TextField& field) {
    // Ending the name field does not scroll back, since focus often passes straight on to the
    // password field.
    if (&field == o_.passwordNewText.get() && o_.scroll) o_.scroll->setContentOffset({0, 0}, true);
}

void OVAddWIFIViewController::questionBtn() {
    if (o_.wifiNameTextField) o_.wifiNameTextField->resignFirstResponder();
    if (o_.passwordNewText) o_.passwordNewText->resignFirstResponder();
    showUserGuide(OVLocalized("user guide for usage"),
                  OVLocalized("content for user guide of usage"));
}

void OVAddWIFIViewController::goBack() {
    // The subscriptions are let go before the pop, so that network and keyboard notices stop
    // reaching a screen that is leaving.
    netObserver_ = {};
    keyboardShown_ = {};
    keyboardHidden_ = {};
    if (auto* nav = navigationController()) nav->popViewController(false);
}
