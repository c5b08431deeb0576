/*
 * Builds the second login screen in code, sends its login request, and adds a web page screen that
 * the find-password button opens. viewDidLoad creates the views and ties them to member functions;
 * the login button and the return key both lead to loginBtn, which checks the input and hands it
 * to accountform::sendLogin. Reply codes 5010 and 5011 open the captcha row, move the buttons
 * below it and fetch a picture, whose sc value goes out with the next login. viewWillAppear closes
 * that row again. The callbacks created here hold the screen weakly, so a late tap or answer does
 * nothing once it is gone.
 */
#include "app/account/ov_login_view_controller.h"

#include "app/account/ov_account_form.h"
#include "app/foundation/ov_app_windows.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Rect;

namespace {

// Text is looked up by the key exactly as spelled, so a key is not display text and must not be
// reworded on its own.
std::string localized(std::string_view key) {
    return OVLocalized(key);
}

// Gives an empty string when the reply has no text under errorMsg, so callers can pass any reply
// straight to a toast.
std::string errorMsgOf(const platform::Dict& d) {
    return d["errorMsg"].isText() ? d["errorMsg"].text() : std::string();
}

// Places of the login and forget buttons while the captcha row is hidden, in coordinates of the
// container view. The container starts at y 50 in the scroll view, so 145 here is 195 there.
// viewWillAppear puts both buttons back after showCaptchaPanel has moved them.
const Rect kLoginFrame(12, 145, 294, 40);
const Rect kForgetFrame(210, 100, 100, 40);
const Color kGreen = Color::rgb255(136, 207, 54);
const Color kGrey = Color::rgb255(153, 153, 153);

// Gives the name/password box and the captcha row the same look; a change here shows in both.
std::shared_ptr<platform::View> inputPanel(const Rect& frame) {
    auto panel = std::make_shared<platform::View>(frame);
    panel->setBackgroundColor(Color::white());
    panel->layer().cornerRadius = 2;
    panel->layer().borderWidth = 1;
    panel->layer().borderColor = Color::rgb255(220, 220, 220);
    return panel;
}

// The font is set through the title label, which may be null, hence the check.
std::shared_ptr<platform::Button> button(const Rect& frame, const std::string& title, double font) {
    auto b = std::make_shared<platform::Button>(platform::ButtonType::Custom, frame);
    b->setTitle(title);
    if (auto* l = b->titleLabel()) l->setFont(platform::Font::system(font));
    return b;
}

// The user-centre host's find-password page.
std::string findPasswordPage() {
    // Trailing slashes are dropped so the path is joined by exactly one: a host ending in "//"
    // still gives the host followed by "/findpwdwap". The empty test keeps back() from being
    // called on an empty string. The configuration is read on every call, so a changed host counts
    // the next time the page is opened.
    std::string host = AppConfiguration::current().userCentreWebHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + "/findpwdwap";
}

}  // namespace

// ---- Second login screen ------------------------------------------------------------------

std::shared_ptr<OVLoginViewController> OVLoginViewController::initWithShow(bool show) {
    auto screen = std::make_shared<OVLoginViewController>();
    // The flag decides only about the back button: false hides it, true leaves it alone. The bar
    // itself is shown by viewDidLoad in both cases.
    screen->isNavigationBarHidden_ = show;
    if (!show) screen->navigationItem().setHidesBackButton(true);
    return screen;
}

OVLoginViewController::~OVLoginViewController() = default;

// Order matters in here: later subviews lie over earlier ones, and the keyboard observers are
// registered last, when scroll_ already exists. The weakAs handles need the screen to be owned by
// a shared_ptr, which initWithShow sees to.
void OVLoginViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
    if (!isNavigationBarHidden_) navigationItem().setHidesBackButton(true);
    setTitle(localized("Login"));
    auto weak = weakAs<OVLoginViewController>();
    // Turns a member function into a button action. The screen owns the buttons and the buttons
    // own their actions, so a strong capture would form a cycle and the screen would never be
    // freed.
    auto on = [weak](void (OVLoginViewController::*action)()) {
        return [weak, action] {
            if (auto self = weak.lock()) ((*self).*action)();
        };
    };

    const Rect bounds = view()->bounds();
    scroll_ = std::make_shared<platform::ScrollView>(Rect(0, 0, bounds.width(), bounds.height()));
    // The content is as large as the whole view. While the keyboard is up, keyboardWillShow makes
    // the frame shorter than this, and that difference is what lets the form scroll.
    scroll_->setContentSize(bounds.size);
    scroll_->setAutoresizingMask(platform::AutoresizingFlexibleHeight |
                                 platform::AutoresizingFlexibleTopMargin);
    view()->addSubview(scroll_);

    register_ = button(Rect(-10, 0, 40, 40), localized("Reg"), 15);
    register_->setTitleColor(Color::rgb255(131, 207, 43));
    register_->addAction(platform::ControlEventTouchUpInside,
                         on(&OVLoginViewController::registrationBtn));
    navigationItem().setRightBarButtonItem(platform::BarButtonItem::withCustomView(register_));

    // Behind everything: a tap outside the form puts the keyboard away.
    auto background = std::make_shared<platform::Control>();
    background->setFrame(Rect(0, 0, 320, 480));
    background->addAction(platform::ControlEventTouchUpInside,
                          on(&OVLoginViewController::hidekeyboard));
    scroll_->addSubview(background);

    clauseLable_ = std::make_shared<platform::Label>(Rect(20, 16, 300, 25));
    clauseLable_->setText(localized("tip for Tessel account login"));
    clauseLable_->setTextColor(kGrey);
    clauseLable_->setFont(platform::Font::system(14));
    clauseLable_->setTextAlignment(platform::TextAlignment::Left);
    clauseLable_->setBackgroundColor(Color::clear());
    scroll_->addSubview(clauseLable_);

    auto panel = inputPanel(Rect(12, 50, 294, 88));
    auto separator = std::make_shared<platform::ImageView>(platform::Image::named("lineImage.png"));
    separator->setFrame(Rect(0, 44, 294, 1));
    panel->addSubview(separator);
    scroll_->addSubview(panel);
    auto nameIcon =
        std::make_shared<platform::ImageView>(platform::Image::named("user_placehoder"));
    nameIcon->setFrame(Rect(25, 60, 22, 22));
    scroll_->addSubview(nameIcon);
    auto keyIcon =
        std::make_shared<platform::ImageView>(platform::Image::named("login_listicon_password"));
    keyIcon->setFrame(Rect(25, 105, 22, 22));
    scroll_->addSubview(keyIcon);

    // Fields and buttons placed in this clear view count from y 50 of the scroll view, level with
    // the top of the white panel. Its height of 300 leaves room for the buttons when the captcha
    // row pushes them down; beyond its edge they would no longer take taps.
    auto container = std::make_shared<platform::View>(Rect(0, 50, 320, 300));
    container->setBackgroundColor(Color::clear());
    scroll_->addSubview(container);

    // Makes the return-key action for one field. The field is held weakly as well, because the
    // closure is stored inside that same field and would otherwise keep it alive.
    auto fieldDone = [weak](std::weak_ptr<platform::TextField> field) {
        return [weak, field] {
            auto self = weak.lock();
            auto f = field.lock();
            if (self && f) self->textFieldDone(*f);
        };
    };

    textName_ = std::make_shared<platform::AutoCompleteTextField>(Rect(60, 0, 240, 45));
    textName_->setPlaceholder(localized("phone/email/nickname login"));
    textName_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    textName_->setAutocorrectionType(platform::TextAutocorrectionType::No);
    textName_->setAutocapitalizationType(platform::TextAutocapitalizationType::None);
    textName_->setKeyboardType(platform::KeyboardType::Default);
    textName_->setReturnKeyType(platform::ReturnKeyType::Next);
    textName_->setFont(platform::Font::system(14));
    textName_->setBorderStyle(platform::TextBorderStyle::None);
    textName_->setAutoCompleteDataSource(weakAs<platform::AutoCompleteDataSource>());
    textName_->setAutoCompleteDelegate(weakAs<platform::AutoCompleteDelegate>());
    textName_->setAutoCompleteTextColor(Color::black());
    textName_->setDelegate(weakAs<platform::TextFieldDelegate>());
    textName_->addAction(platform::ControlEventEditingDidEndOnExit,
                         fieldDone(std::static_pointer_cast<platform::TextField>(textName_)));
    container->addSubview(textName_);

    // Starts at y 45, right under the 45 point name field and the separator. It ends at x 230,
    // which leaves the space from 232 on to the show/hide button.
    textPassword_ = std::make_shared<platform::TextField>(Rect(60, 45, 170, 45));
    textPassword_->setPlaceholder(localized("please input password"));
    setSecureMode(*textPassword_, true);
    textPassword_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    textPassword_->setReturnKeyType(platform::ReturnKeyType::Go);
    textPassword_->setFont(platform::Font::system(14));
    textPassword_->setBorderStyle(platform::TextBorderStyle::None);
    textPassword_->setDelegate(weakAs<platform::TextFieldDelegate>());
    textPassword_->addAction(platform::ControlEventEditingDidEndOnExit, fieldDone(textPassword_));
    container->addSubview(textPassword_);

    // The title names what the next tap will do, so it starts as "show" while the field starts
    // secure.
    seePassword_ = button(Rect(232, 45, 85, 45), "显示密码", 13);
    seePassword_->setTitleColor(kGrey);
    seePassword_->addAction(platform::ControlEventTouchUpInside,
                            on(&OVLoginViewController::SeePasswordBtn));
    container->addSubview(seePassword_);

    forget_ = button(kForgetFrame, localized("forget password >"), 15);
    forget_->setTitleColor(kGreen);
    forget_->addAction(platform::ControlEventTouchUpInside,
                       on(&OVLoginViewController::forgetPassword));
    container->addSubview(forget_);

    login_ = button(kLoginFrame, localized("Login"), 19);
    login_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Center);
    login_->setTitleColor(Color::white());
    login_->setBackgroundColor(kGreen);
    login_->layer().cornerRadius = 6;
    login_->addAction(platform::ControlEventTouchUpInside, on(&OVLoginViewController::loginBtn));
    container->addSubview(login_);

    // Sits in the scroll view, not the container, so its y of 160 equals 110 in container terms.
    // That overlaps the resting place of the forget button, which is why showCaptchaPanel moves
    // the buttons when it reveals this row.
    verificationBgView_ = inputPanel(Rect(12, 160, 294, 44));
    verificationBgView_->setHidden(true);
    scroll_->addSubview(verificationBgView_);
    auto captchaLabel = std::make_shared<platform::Label>(Rect(13, 0, 45, 45));
    captchaLabel->setText(localized("Captcha"));
    captchaLabel->setTextColor(kGrey);
    captchaLabel->setFont(platform::Font::system(14));
    verificationBgView_->addSubview(captchaLabel);
    verification_ = std::make_shared<platform::TextField>(Rect(60, 0, 250, 45));
    verification_->setPlaceholder(localized("please input captch"));
    verification_->setFont(platform::Font::system(14));
    verification_->setReturnKeyType(platform::ReturnKeyType::Done);
    verification_->addAction(platform::ControlEventEditingDidEndOnExit, fieldDone(verification_));
    verificationBgView_->addSubview(verification_);
    const Rect field = verification_->frame();
    // With the field at y 0 and 45 high this gives x 204, y 5, width 80, height 35, ending 10
    // points before the panel's right edge. The field reaches under the button, so the button has
    // to be added after it to get the taps.
    captchBtn_ = button(Rect(294 - 90, field.y() + 5, 80, field.height() - 10),
                        localized("click to get captcha"), 10);
    captchBtn_->setTitleColor(kGrey);
    captchBtn_->addAction(platform::ControlEventTouchUpInside,
                          on(&OVLoginViewController::getCaptch));
    verificationBgView_->addSubview(captchBtn_);

    scroll_->sendSubviewToBack(background.get());
    // Only odd or even counts: an even value means the next tap shows the password. It must start
    // even to match the secure field set up above.
    seePasswordCount_ = 2;

    auto& center = platform::NotificationCenter::shared();
    // The tokens are kept as members so that the observation belongs to this screen; the weak
    // capture covers a notification that arrives when the screen is already gone.
    keyboardShown_ = center.observe(platform::kKeyboardWillShowNotification,
                                    [weak](const platform::Notification& n) {
                                        if (auto self = weak.lock()) self->keyboardWillShow(n);
                                    });
    keyboardHidden_ = center.observe(platform::kKeyboardWillHideNotification,
                                     [weak](const platform::Notification& n) {
                                         if (auto self = weak.lock()) self->keyboardWillHide(n);
                                     });
}

void OVLoginViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    // The keyboard can only be taken once the field is on screen.
    if (!tookKeyboard_ && textName_) tookKeyboard_ = textName_->becomeFirstResponder();
}

// Runs on every appearance, so returning from registration or the find-password page also resets
// the form. With the row hidden, loginBtn sends no captcha text until a 5010 or 5011 reply opens
// the row again.
void OVLoginViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    if (verificationBgView_) verificationBgView_->setHidden(true);
    if (login_) login_->setFrame(kLoginFrame);
    if (forget_) forget_->setFrame(kForgetFrame);
}

void OVLoginViewController::backView() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void OVLoginViewController::keyboardWillShow(const platform::Notification& n) {
    // Uses the height from the notification when it is a number and otherwise asks the keyboard
    // class.
    const double h = n.userInfo["frameEnd"]["height"].isNumber()
                         ? n.userInfo["frameEnd"]["height"].doubleValue()
                         : platform::Keyboard::height();
    const Rect b = view()->bounds();
    // The frame is worked out from the view's bounds, not from the current frame, so repeated
    // notifications do not shrink it further. A 480 point view and a 216 point keyboard leave 264
    // points.
    scroll_->setFrame(Rect(b.x(), b.y(), b.width(), b.height() - h));
}

void OVLoginViewController::keyboardWillHide(const platform::Notification&) {
    scroll_->setFrame(view()->bounds());
}

bool OVLoginViewController::textFieldShouldBeginEditing(platform::TextField& field) {
    // Only short screens need this: at a height of 480 the form moves, at 568 it stays. The
    // password row is brought up by 44 points, about one row. Editing is allowed in either case.
    if (platform::Screen::bounds().height() < 500) {
        if (&field == textName_.get()) scroll_->setContentOffset({0, 0}, true);
        if (&field == textPassword_.get()) scroll_->setContentOffset({0, 44}, true);
    }
    return true;
}

// Undoes the 44 point scroll made when the password field was entered.
void OVLoginViewController::textFieldDidEndEditing(platform::TextField& field) {
    if (platform::Screen::bounds().height() < 500 && &field == textPassword_.get())
        scroll_->setContentOffset({0, 0}, true);
}

// Return walks down the form: name to password, password to captcha if that row is shown, and the
// last visible field logs in. So with the row hidden, return in the password field calls loginBtn;
// with it shown, the same key only moves on.
void OVLoginViewController::textFieldDone(platform::TextField& field) {
    const bool captchaShown = verificationBgView_ && !verificationBgView_->isHidden();
    if (&field == textName_.get()) {
        textPassword_->becomeFirstResponder();
    } else if ((&field == textPassword_.get() && !captchaShown) ||
               (&field == verification_.get() && captchaShown)) {
        loginBtn();
    } else if (&field == textPassword_.get()) {
        verification_->becomeFirstResponder();
    }
}

void OVLoginViewController::hidekeyboard() {
    view()->endEditing(true);
}

void OVLoginViewController::SeePasswordBtn() {
    // Starting from 2, the first tap finds an even count and shows the password, the second finds
    // 3 and hides it again. Field, title and count must change together, or the title would
    // promise the wrong action.
    const bool show = seePasswordCount_ % 2 == 0;
    setSecureMode(*textPassword_, !show);
    seePassword_->setTitle(show ? "隐藏密码" : "显示密码");
    ++seePasswordCount_;
}

void OVLoginViewController::registrationBtn() {
    accountform::pushRegistration(*this);
}

void OVLoginViewController::forgetPassword() {
    auto page = OVForgetPasswordViewController::initWithTitleName(localized("GetPassword"),
                                                                  findPasswordPage());
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

// Checks the cheap local conditions first, so a missing name, a missing password or a wrong length
// ends here without a request. Only then does the toast without text go up and the request leave.
void OVLoginViewController::loginBtn() {
    view()->endEditing(true);
    const std::string name = textName_->text();
    const std::string password = textPassword_->text();
    if (auto missing = accountform::missingNameOrPassword(name, password)) {
        showToast(1, *missing);
        return;
    }
    if (!accountform::passwordLengthFits(password)) {
        showToast(1, localized("password length cann't fit"));
        return;
    }
    platform::View* window = OVAppMainWindow();
    // The toast goes on the app's main window if there is one, then on the window of this view,
    // and as a last resort on the view itself.
    if (!window) window = view()->window();
    showToast(0, "", false, window ? window : view());
    const bool captchaShown = !verificationBgView_->isHidden();
    if (captchaShown && verification_->text().empty()) {
        showToast(1, localized("capcha cann't be nil"));
        return;
    }
    // Stays empty while the row is hidden, which tells sendLogin that no captcha was asked for, as
    // opposed to one left blank.
    std::optional<std::string> captcha;
    if (captchaShown) captcha = verification_->text();
    // The handlers receive the screen as an argument and capture nothing, so they add no ownership
    // of their own. The first has nothing extra to do here; the second sorts the replies that
    // carry an error code.
    accountform::sendLogin<OVLoginViewController>(
        *this, name, password, sc_, captcha, [](OVLoginViewController&) {},
        [](OVLoginViewController& self, const platform::Dict& reply) {
            const auto& code = reply["errorCode"];
            // A missing or non-numeric code becomes 0, which matches neither captcha case and so
            // ends in the plain error message.
            const long long c = code.isNumber() ? code.integerValue() : 0;
            // 5010 asks for a captcha and 5011 rejects the one typed, as the messages show. Both
            // open the row and fetch a new picture; only 5011 empties the field, since its old
            // text no longer fits.
            if (c == 5010) {
                self.showToast(1, localized("please input captch"));
                self.showCaptchaPanel(150, false);
                self.fetchCaptcha(true);
            } else if (c == 5011) {
                self.showToast(1, "验证码错误，请重新输入");
                self.showCaptchaPanel(155, true);
                self.fetchCaptcha(true);
            } else {
                self.showToast(1, errorMsgOf(reply));
            }
        });
}

// Makes room for the row, which covers y 160 to 204 of the scroll view. In container terms that
// ends at 154, so login moves from 145 to 195, or 245 in the scroll view. The forget button goes
// in between: at 155 and 40 high it ends exactly where login begins, so a larger forgetY would
// make the two overlap.
void OVLoginViewController::showCaptchaPanel(double forgetY, bool clearField) {
    verificationBgView_->setHidden(false);
    if (clearField) verification_->setText("");
    login_->setFrame(Rect(10, 195, 300, 43));
    forget_->setFrame(Rect(220, forgetY, 100, 40));
}

// Because the title doubles as the busy flag, it must be compared with the same key that
// fetchCaptcha sets. Both outcomes of a fetch replace the title, which frees the button again.
void OVLoginViewController::getCaptch() {
    // The title marks a fetch under way.
    if (captchBtn_->title(platform::ControlStateNormal) == localized("getting captcha")) return;
    fetchCaptcha(false);
}

// Called by a tap with false and after a failed login with true. The flag matters only on success,
// where it decides whether a toast is taken down.
void OVLoginViewController::fetchCaptcha(bool afterLoginFailure) {
    captchBtn_->setTitle(localized("getting captcha"));
    auto weak = weakAs<OVLoginViewController>();
    OVMasterServerManager::sharedMaster().requestCaptcha(
        [weak, afterLoginFailure](const OVCaptcha& captcha) {
            auto self = weak.lock();
            if (!self) return;
            self->captchBtn_->setImage(captcha.captcha);
            // Clearing the title leaves the picture alone on the button and also ends the busy
            // state, so tapping the picture fetches another one.
            self->captchBtn_->setTitle("");
            // Belongs to the picture just shown and replaces the one before it; loginBtn sends it
            // along with the typed text, so the two must be updated together.
            self->sc_ = captcha.sc;
            // Takes down the message left by the failed login once the picture is there to be
            // read. A fetch started by a tap put up no toast, so it leaves any alone.
            if (afterLoginFailure) self->dismissToast();
        },
        [weak](const platform::Dict& reply) {
            auto self = weak.lock();
            if (!self) return;
            // Brings back the inviting title so that a tap can try again; leaving the busy title
            // would block getCaptch for good.
            self->captchBtn_->setTitle(localized("click to get captcha"));
            self->showToast(1, errorMsgOf(reply));
        });
}

// ---- Web page screen -------------------------------------------------------------------------

std::shared_ptr<OVForgetPasswordViewController> OVForgetPasswordViewController::initWithTitleName(
    std::string title, std::string url) {
    // Title and address are only stored here; viewDidLoad reads them, so both have to be in place
    // before the view is loaded.
    auto screen = std::make_shared<OVForgetPasswordViewController>();
    screen->titleName_ = std::move(title);
    screen->URLLink_ = std::move(url);
    return screen;
}

void OVForgetPasswordViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::rgb255(240, 240, 240));
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
    auto title = std::make_shared<platform::Label>(Rect(100, 0, 200, 44));
    title->setText(titleName_);
    title->setTextAlignment(platform::TextAlignment::Center);
    title->setTextColor(Color::black());
    title->setFont(platform::Font::system(17));
    title->setBackgroundColor(Color::clear());
    navigationItem().setTitleView(title);
    setBackBarWithImage(nullptr);
    // Tested once, while loading. Without a network the method stops here with only the label on
    // screen, and webContent_ stays null, so code added elsewhere must check it.
    if (!OVMasterServerManager::reachable()) {
        addNetWarningLab();
        return;
    }
    const Rect b = view()->bounds();
    webContent_ = std::make_shared<platform::WebView>(Rect(0, 0, b.width(), b.height()));
    webContent_->setDelegate(weakAs<platform::WebViewDelegate>());
    // Together with the clear background colour this lets the grey of the view show through until
    // the page has painted itself.
    webContent_->setOpaque(false);
    // No detectors: phone numbers and the like in the page are not turned into links.
    webContent_->setDataDetectorTypes(0);
    webContent_->setScalesPageToFit(true);
    webContent_->setBackgroundColor(Color::clear());
    // Done before the page is requested, so it meets only the image views the web view brings with
    // it.
    hideGradientBackground(*webContent_);
    view()->addSubview(webContent_);
    // A cached copy is used only after the server has confirmed that it is still current.
    webContent_->loadRequest(platform::URLRequest::make(
        URLLink_, platform::URLRequestCachePolicy::ReloadRevalidatingCacheData, 10));
}

// Counterpart to viewDidLoad, which showed the bar. It runs on any way out of the screen, not just
// through backView.
void OVForgetPasswordViewController::viewWillDisappear(bool animated) {
    OVBaseViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
}

void OVForgetPasswordViewController::backView() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// Walks the whole tree below the given view and hides each image view it meets. The walk goes on
// beneath hidden ones too, and stops at views without subviews; the starting view itself is left
// as it is.
void OVForgetPasswordViewController::hideGradientBackground(platform::View& view) {
    for (const auto& sub : view.subviews()) {
        if (dynamic_cast<platform::ImageView*>(sub.get())) sub->setHidden(true);
        hideGradientBackground(*sub);
    }
}

// The label spans x 100 to 220, so it is centred on a width of 320. Vertically it starts 100
// points above the middle: a 480 point view puts it at y 140.
void OVForgetPasswordViewController::addNetWarningLab() {
    netWarning_ =
        std::make_shared<platform::Label>(Rect(100, view()->bounds().height() / 2 - 100, 120, 50));
    netWarning_->setText("请检查您的网络");
    netWarning_->setTextAlignment(platform::TextAlignment::Center);
    view()->addSubview(netWarning_);
}
