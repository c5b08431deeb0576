/*
 * Opens a new account from a mobile number, a password and a code sent by SMS. The registered
 * layout makes the views and hands them over through setOutlets, after which viewDidLoad connects
 * them. postSMS checks number and password, requestSMSCode asks for the code, and startTime then
 * locks the button while it counts down. registrationDone checks code and password, registers and
 * leaves the screen. Server replies hold the screen weakly, so one that comes after the screen is
 * gone does nothing.
 */
#include "app/account/ov_gregist_view_controller.h"

#include <cstdio>
#include <mutex>
#include <regex>

#include "app/account/ov_account_form.h"
#include "app/account/ov_user_center_utility.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

using platform::Color;
using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::LayoutRelation;
using platform::Rect;

namespace {

// Used both for a typed code of the wrong length and for the server's error 1351, so both read the
// same to the user.
constexpr const char* kWrongCode = "验证码填写错误，请重新填写";
constexpr const char* kSendCode = "发送验证码";
constexpr int kCountdownSeconds = 120;
// Wide enough for the countdown's longest title, "120秒后再次获取", in its 16-point font.
constexpr double kSmsButtonWidth = 140;

bool modeIs(double w, double h) {
    const auto m = platform::Screen::currentModeSize();
    return m.width == w && m.height == h;
}

std::shared_ptr<OVPlacehoderTextField> field(const std::string& placeholder, double y, double w) {
    auto f = accountform::formField(Rect(20, y, w, 44), placeholder);
    // Grey enough for the white placeholders.
    f->setBackgroundColor(Color::rgb255(170, 170, 170));
    f->layer().cornerRadius = 4;
    return f;
}

// Both initWithNibName and the constructor call this; call_once lets the first call register the
// layout and later ones do nothing. The inner function makes new views each time it runs, so two
// screens do not share them.
void registerLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVGregistViewController", [](platform::Object* owner) {
            const Rect screen = platform::Screen::bounds();
            const double w = screen.width();
            auto [view, scroll] = accountform::formScreen(screen);

            OVGregistViewController::Outlets o;
            o.back = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                        Rect(4, 20, 60, 44));
            o.back->setImage(platform::Image::named("back_bar_black"));
            o.back->setTitle("返回");
            o.back->setTitleColor(Color::rgb255(67, 67, 67));
            scroll->addSubview(o.back);
            // Kept as an outlet because viewDidLoad changes it to 8 on systems before version 7.
            o.backCon = LayoutConstraint::make(o.back, LayoutAttribute::Top, LayoutRelation::Equal,
                                               nullptr, LayoutAttribute::NotAnAttribute, 1, 20);
            for (auto [a, k] :
                 {std::pair{LayoutAttribute::Left, 4.0}, std::pair{LayoutAttribute::Width, 60.0},
                  std::pair{LayoutAttribute::Height, 44.0}}) {
                LayoutConstraint::make(o.back, a, LayoutRelation::Equal, nullptr,
                                       LayoutAttribute::NotAnAttribute, 1, k);
            }
            auto title = std::make_shared<platform::Label>(Rect(70, 20, w - 140, 44));
            title->setText(OVLocalized("Registered Tessel account"));
            title->setTextAlignment(platform::TextAlignment::Center);
            scroll->addSubview(title);

            o.textPhoneNumber = field("手机号", 84, w - 40);
            // Leaves room for the show button in the same row: on a 320-point screen the field
            // runs from 20 to 216 and the button from 220 to 300.
            o.textPassword = field("密码(6-20位)", 140, w - 124);
            o.showPasswordBtn = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                                   Rect(w - 100, 140, 80, 44));
            o.showPasswordBtn->setTitle("显示密码");
            o.showPasswordBtn->setTitleColor(Color::rgb255(0, 174, 255));
            o.showPasswordBtn->titleLabel()->setFont(platform::Font::system(13));
            o.textVerifiNumber = field("短信验证码", 196, w - 40 - kSmsButtonWidth - 10);
            o.getVerifiNumberBtn = std::make_shared<platform::Button>(
                platform::ButtonType::Custom,
                Rect(w - 20 - kSmsButtonWidth, 196, kSmsButtonWidth, 44));
            o.getVerifiNumberBtn->setTitle(kSendCode);
            o.getVerifiNumberBtn->setTitleColor(Color::white());
            o.getVerifiNumberBtn->setBackgroundColor(Color::rgb255(0, 174, 255));
            // The button keeps its right edge; the width rule moves its left one.
            LayoutConstraint::make(o.getVerifiNumberBtn, LayoutAttribute::Right,
                                   LayoutRelation::Equal, nullptr, LayoutAttribute::NotAnAttribute,
                                   1, w - 20);
            // viewDidLoad shrinks this to 110 in the two 640-pixel-wide modes. The right edge is
            // held at w - 20, so the left one then moves 30 points to the right.
            o.getVerifiNumBtnWidth = LayoutConstraint::make(
                o.getVerifiNumberBtn, LayoutAttribute::Width, LayoutRelation::Equal, nullptr,
                LayoutAttribute::NotAnAttribute, 1, kSmsButtonWidth);
            for (auto [a, k] : {std::pair{LayoutAttribute::Top, 196.0},
                                std::pair{LayoutAttribute::Height, 44.0}}) {
                LayoutConstraint::make(o.getVerifiNumberBtn, a, LayoutRelation::Equal, nullptr,
                                       LayoutAttribute::NotAnAttribute, 1, k);
            }
            o.registBtn = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                             Rect(20, 266, w - 40, 44));
            o.registBtn->setTitle("注册");
            o.registBtn->setTitleColor(Color::white());
            o.registBtn->setBackgroundColor(Color::rgb255(0, 174, 255));
            for (const auto& v : std::vector<std::shared_ptr<platform::View>>{
                     o.textPhoneNumber, o.textPassword, o.showPasswordBtn, o.textVerifiNumber,
                     o.getVerifiNumberBtn, o.registBtn}) {
                scroll->addSubview(v);
            }
            o.scrollVeiw = scroll;
            if (auto* vc = dynamic_cast<OVGregistViewController*>(owner)) {
                vc->setView(view);
                vc->setOutlets(std::move(o));
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

std::shared_ptr<OVGregistViewController> OVGregistViewController::initWithNibName(
    const std::string& nibName) {
    registerLayout();
    return std::make_shared<OVGregistViewController>(nibName);
}

OVGregistViewController::OVGregistViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerLayout();
}

OVGregistViewController::~OVGregistViewController() = default;

// Takes over what the layout made. Until then the pointers are null, so this has to come before
// the part of viewDidLoad that connects the views.
void OVGregistViewController::setOutlets(Outlets o) {
    textPhoneNumber_ = std::move(o.textPhoneNumber);
    textPassword_ = std::move(o.textPassword);
    textVerifiNumber_ = std::move(o.textVerifiNumber);
    getVerifiNumberBtn_ = std::move(o.getVerifiNumberBtn);
    registBtn_ = std::move(o.registBtn);
    showPasswordBtn_ = std::move(o.showPasswordBtn);
    back_ = std::move(o.back);
    scrollVeiw_ = std::move(o.scrollVeiw);
    backCon_ = std::move(o.backCon);
    btnWidth_ = std::move(o.getVerifiNumBtnWidth);
}

// True for 640 x 960 alone; 640 x 1136 counts as narrow in viewDidLoad and startTime but not as
// small here.
bool OVGregistViewController::smallScreen() {
    return modeIs(640, 960);
}

// Returns before anything is connected if one of the three text fields is missing, so the code
// below uses them unchecked. The other outlets are tested one by one.
void OVGregistViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    if (!textPhoneNumber_ || !textPassword_ || !textVerifiNumber_) return;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
    setAutomaticallyAdjustsScrollViewInsets(false);
    if (!platform::Screen::systemVersionAtLeast(7) && backCon_) backCon_->setConstant(8);
    // The narrower button goes with the 13-point countdown font that startTime picks for the same
    // two modes.
    if ((modeIs(640, 960) || modeIs(640, 1136)) && btnWidth_) btnWidth_->setConstant(110);

    if (auto bg = platform::Image::named("log_registBcg")) {
        for (const auto& b : {getVerifiNumberBtn_, registBtn_}) {
            if (!b) continue;
            b->setBackgroundImage(bg->resizable(platform::EdgeInsets{2, 2, 2, 2}));
            b->layer().cornerRadius = 6;
        }
    }
    textPhoneNumber_->setKeyboardType(platform::KeyboardType::ASCIICapable);
    textVerifiNumber_->setKeyboardType(platform::KeyboardType::ASCIICapable);
    auto self = weakAs<platform::TextFieldDelegate>();
    for (const auto& f : {textPhoneNumber_, textPassword_, textVerifiNumber_}) {
        f->setDelegate(self);
        f->drawPlaceholderInRect(f->frame(), 17, Color::white());
    }
    textPassword_->setSecureTextEntry(true);

    auto label = std::make_shared<platform::Label>(Rect(100, 0, 200, 44));
    label->setText(OVLocalized("Registered Tessel account"));
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setBackgroundColor(Color::clear());
    label->setTextColor(Color::black());
    label->setFont(platform::Font::system(17));
    navigationItem().setTitleView(label);
    setBackBarWithImage(nullptr);

    auto weak = weakAs<OVGregistViewController>();
    onTap(getVerifiNumberBtn_, weak, &OVGregistViewController::getVerificationNumber);
    onTap(registBtn_, weak, &OVGregistViewController::registBtnClick);
    onTap(back_, weak, &OVGregistViewController::backView);
    if (showPasswordBtn_) {
        // The button owns this action, so a strong reference to the button inside it would form a
        // cycle and keep the button alive.
        std::weak_ptr<platform::Button> button = showPasswordBtn_;
        showPasswordBtn_->addAction(platform::ControlEventTouchUpInside, [weak, button] {
            auto s = weak.lock();
            auto b = button.lock();
            if (s && b) s->changeBtnImage(*b);
        });
    }
    if (scrollVeiw_) {
        scrollVeiw_->addGestureRecognizer(
            std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
                if (auto s = weak.lock()) s->scrollViewTapped();
            }));
    }
}

// Sets the keyboard observers at each appearance, because viewWillDisappear gives them up. The
// register button ends at 266 + 44 = 310, so a content height of 560 leaves 250 points for
// scrolling the fields above the keyboard.
void OVGregistViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    if (!scrollVeiw_) return;
    scrollVeiw_->setContentSize({view()->bounds().width(), 560});
    scrollWhileKeyboardUp(weakAs<OVGregistViewController>(), scrollVeiw_, {}, keyboardShown_,
                          keyboardHidden_);
}

// Emptying the tokens stops this form from following the keyboard while another screen is in
// front. The countdown is not touched and goes on.
void OVGregistViewController::viewWillDisappear(bool animated) {
    keyboardShown_ = {};
    keyboardHidden_ = {};
    OVBaseViewController::viewWillDisappear(animated);
}

// Does nothing without a navigation controller. With the guide flag set, the bar is hidden before
// the pop, so the screen below appears without it.
void OVGregistViewController::backView() {
    auto* nav = navigationController();
    if (!nav) return;
    if (isFromGuide_) nav->setNavigationBarHidden(true);
    nav->popViewController(true);
}

// Shows a text that hides itself after 2 seconds. Each call replaces progressHUD_, so code that
// must hide an earlier spinner has to keep its own reference, as registrationDone does.
void OVGregistViewController::showMessage(const std::string& text) {
    auto hud = platform::ProgressHUD::showHUDAddedTo(view(), true);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->setMode(platform::ProgressHUDMode::Text);
    hud->setDetailsLabelText(text);
    if (smallScreen()) hud->setYOffset(-50);
    hud->hide(true, 2);
    progressHUD_ = hud;
}

void OVGregistViewController::scrollViewTapped() {
    if (scrollVeiw_) {
        platform::View::animate(0.3, [this] { scrollVeiw_->setContentOffset({0, 0}); });
    }
    for (const auto& f : {textPhoneNumber_, textPassword_, textVerifiNumber_}) {
        if (f) f->resignFirstResponder();
    }
}

bool OVGregistViewController::textFieldShouldBeginEditing(platform::TextField& field) {
    // On the smallest screen the number field, 84 from the top, is brought to 84 - 70 = 14 below
    // the upper edge.
    if (&field == textPhoneNumber_.get() && smallScreen() && scrollVeiw_) {
        platform::View::animate(0.3, [this] { scrollVeiw_->setContentOffset({0, 70}); });
    }
    return true;
}

bool OVGregistViewController::textFieldShouldReturn(platform::TextField& field) {
    textFieldDone(field);
    return true;
}

// The return key walks from number to password to code, and from the code on to registrationDone,
// the same step as the register button.
void OVGregistViewController::textFieldDone(platform::TextField& field) {
    if (&field == textPhoneNumber_.get()) {
        textPassword_->becomeFirstResponder();
    } else if (&field == textPassword_.get()) {
        textVerifiNumber_->becomeFirstResponder();
    } else if (&field == textVerifiNumber_.get()) {
        field.resignFirstResponder();
        registrationDone();
    }
}

void OVGregistViewController::changeBtnImage(platform::Button& sender) {
    // The count starts at 2 with the password hidden, so presses give 3, 4, 5: odd shows the text,
    // even hides it.
    ++seePasswordCount_;
    if (!textPassword_) return;
    showPassword(sender, *textPassword_, seePasswordCount_ % 2 != 0);
}

// regex_match must cover the whole text, so a space, a dash or an extra digit makes a pattern
// fail; one fitting pattern is enough. Being static, the expressions are compiled on the first
// call and reused.
bool OVGregistViewController::isMobileNumber(const std::string& number) {
    static const std::regex patterns[] = {
        std::regex(R"(^((86)|(\+86))?1\d{10}$)"),
        std::regex(R"(^((86)|(\+86))?1(34[0-8]|(3[5-9]|5[017-9]|8[278])\d)\d{7}$)"),
        std::regex(R"(^((86)|(\+86))?1(3[0-2]|5[256]|8[56])\d{8}$)"),
        std::regex(R"(^((86)|(\+86))?1((33|53|8[019])[0-9]|349)\d{7}$)"),
    };
    for (const auto& p : patterns) {
        if (std::regex_match(number, p)) return true;
    }
    return false;
}

// Checks the form before an SMS is asked for; the first failed check shows its message and stops.
// The password is tested although the request does not carry it, so a user hears of an unfit
// length before a code is sent.
void OVGregistViewController::postSMS() {
    if (!textPhoneNumber_ || !textPassword_) return;
    const std::string number = textPhoneNumber_->text();
    if (number.empty()) {
        showMessage(OVLocalized("Phone number can not be empty"));
        return;
    }
    if (!isMobileNumber(number)) {
        showMessage(OVLocalized("Mobile number is incorrect"));
        return;
    }
    // Placed after the number checks: a wrong number leaves the keyboard up for correcting it,
    // while the password messages appear with it closed.
    view()->endEditing(true);
    const std::string password = textPassword_->text();
    if (password.empty()) {
        showMessage("密码不能为空，请重新输入");
        return;
    }
    if (!accountform::passwordLengthFits(password)) {
        showMessage(OVLocalized("password length cann't fit"));
        return;
    }
    requestSMSCode(number);
}

// Sends the number as given, so the caller must have checked it. The button stays disabled until
// either reply arrives, and a second tap meanwhile cannot ask for another code.
void OVGregistViewController::requestSMSCode(const std::string& number) {
    getVerifiNumberBtn_->setEnabled(false);
    showToast(0, "正在获取验证码，请稍候", false);
    auto weak = weakAs<OVGregistViewController>();
    OVMasterServerManager::sharedMaster().requestSMSCode(
        number,
        [weak](const platform::Dict&) {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            // Enabling comes back here, but startTime then blocks taps through the separate
            // user-interaction flag, which it restores when the count ends.
            self->getVerifiNumberBtn_->setEnabled(true);
            self->startTime();
        },
        [weak](const platform::Dict& reply) {
            auto self = weak.lock();
            if (!self) return;
            // A failure starts no countdown, so the user can ask again at once.
            self->dismissToast();
            self->getVerifiNumberBtn_->setEnabled(true);
            self->showMessage(reply["errorMsg"].isText() ? reply["errorMsg"].text() : "");
        });
}

// Keeps the count in a shared int because tick is copied into the timer: the direct call below and
// the timer's copy must lower the same number.
void OVGregistViewController::startTime() {
    auto remaining = std::make_shared<int>(kCountdownSeconds);
    std::weak_ptr<platform::Button> button = getVerifiNumberBtn_;
    auto small = modeIs(640, 960) || modeIs(640, 1136);
    auto weak = weakAs<OVGregistViewController>();
    auto tick = [remaining, button, small, weak] {
        auto b = button.lock();
        // At zero the timer is stopped first, even if the button is gone; then font, title and
        // taps are restored.
        if (*remaining <= 0) {
            if (auto s = weak.lock()) s->countdown_.invalidate();
            if (!b) return;
            b->titleLabel()->setFont(platform::Font::system(17));
            b->setTitle(kSendCode, platform::ControlStateNormal);
            b->setUserInteractionEnabled(true);
            return;
        }
        // 120 % 120 is 0, so the starting value is picked out and shown as 120; 119 down to 1 pass
        // through unchanged.
        const int seconds = *remaining % kCountdownSeconds == 0 ? kCountdownSeconds
                                                                : *remaining % kCountdownSeconds;
        char label[16];
        std::snprintf(label, sizeof label, "%.2d", seconds);
        if (b) {
            b->titleLabel()->setFont(platform::Font::system(small ? 13 : 16));
            b->setTitle(std::string(label) + "秒后再次获取", platform::ControlStateNormal);
            b->setUserInteractionEnabled(false);
        }
        --*remaining;
    };
    // Stops a countdown still running, so that two timers do not write the same title. The direct
    // call shows 120 at once and the timer goes on from 119.
    countdown_.invalidate();
    tick();
    countdown_ = platform::mainQueue().scheduleRepeating(1.0, tick);
}

// Runs its checks in a fixed order, and the first that fails decides the message: empty entries,
// code length, password length, then checkPswValid, whose returned text is the refusal.
void OVGregistViewController::registrationDone() {
    if (!textPassword_ || !textVerifiNumber_ || !textPhoneNumber_) return;
    const std::string password = textPassword_->text();
    const std::string code = textVerifiNumber_->text();
    const size_t codeLength = platform::text::utf16Length(code);
    // With both missing, the code is named first. With just the password missing, a code of 3
    // characters gets the wrong-code message and one of 6 the blank-password message.
    if (password.empty() || code.empty()) {
        if (code.empty()) {
            showMessage(OVLocalized("Verification code must not be empty, enter"));
        } else if (codeLength < 6) {
            showMessage(kWrongCode);
        } else {
            showMessage(OVLocalized("Password can not be blank, enter"));
        }
        return;
    }
    if (codeLength != 6) {
        showMessage(kWrongCode);
        return;
    }
    if (!accountform::passwordLengthFits(password)) {
        showMessage(OVLocalized("password length cann't fit"));
        return;
    }
    if (auto message = OVUserCenterUtility::checkPswValid(password)) {
        showMessage(*message);
        return;
    }
    view()->endEditing(true);
    auto hud = platform::ProgressHUD::showHUDAddedTo(view(), true);
    hud->setRemoveFromSuperViewOnHide(true);
    if (smallScreen()) hud->setYOffset(-50);
    progressHUD_ = hud;
    auto weak = weakAs<OVGregistViewController>();
    // Held apart from progressHUD_, which showMessage overwrites, so the replies hide this spinner
    // and not a message.
    std::weak_ptr<platform::ProgressHUD> spinner = hud;
    OVMasterServerManager::sharedMaster().registerWithAccount(
        textPhoneNumber_->text(), password, code,
        [weak, spinner](const platform::Dict&) {
            auto self = weak.lock();
            if (!self) return;
            if (auto s = spinner.lock()) s->hide(true);
            self->showMessage(OVLocalized("ok to reg"));
            self->textVerifiNumber_->resignFirstResponder();
            self->textPassword_->resignFirstResponder();
            auto* nav = self->navigationController();
            if (!nav) return;
            // A stack presented over another screen is closed as a whole; the steps after this are
            // for a stack that was not.
            if (nav->presentingViewController()) {
                nav->dismissViewController(true, [] {});
                return;
            }
            // At first start the login screens are the window's root and a dismissal changes
            // nothing: the account is logged in, so the login screen's owner hears so, as
            // after a login of its own.
            if (!nav->viewControllers().empty() && self->onLoggedIn_ &&
                self->onLoggedIn_(*nav->viewControllers().front())) {
                // The owner has been told and takes over from here, so the pop below is skipped.
                return;
            }
            nav->popToRootViewController(true);
        },
        [weak, spinner](const platform::Dict& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (auto s = spinner.lock()) s->hide(true);
            // A missing or non-numeric errorCode becomes 0, which matches neither code tested
            // below.
            const int64_t code =
                reply["errorCode"].isNumber() ? reply["errorCode"].integerValue() : 0;
            self->showMessage(code == 1351                 ? std::string(kWrongCode)
                              : reply["errorMsg"].isText() ? reply["errorMsg"].text()
                                                           : std::string());
            // After this error the message is shown and the user is also taken back to the first
            // screen of the stack.
            if (code == -109996) {
                if (auto* nav = self->navigationController()) nav->popToRootViewController(true);
            }
        });
}
