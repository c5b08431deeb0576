/*
 * Logs a user in with a phone number or email and a password, adding a captcha once the server
 * asks for one. The builders make views and rules, setOutlets takes them over and viewDidLoad
 * connects them. btnLoginClick checks and sends the entries; a failed reply can lead to getCaptch,
 * which shows the captcha row and stores sc_ for the next login. While the name is typed,
 * textFieldShouldChangeCharacters fills placeHoderNameArray_ with matching names, which the table
 * methods show and a selection copies back into the field.
 */
#include "app/account/ov_login_vc.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/account/ov_account_form.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/foundation/ov_layout_rules.h"
#include "app/foundation/string_helpers.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_business_manager.h"
#include "app/service/ov_monster_error.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

constexpr const char* kHolderCell = "holderTableViewCell";
constexpr double kRowHeight = 44;
// Three rows of 44; with more names the list keeps this height and scrolls.
constexpr double kMaxListHeight = 132;
const Color kDark = Color::rgb255(67, 67, 67);
const Color kGrey = Color::rgb255(106, 106, 106);

using ovlayout::fixed;
using ovlayout::rule;

// Left and right edges as the panel's, inset by `in`.
void besidePanel(const std::shared_ptr<platform::View>& v,
                 const std::shared_ptr<platform::View>& panel, double in = 0) {
    // The constant is added to the panel's edge, so an inset takes a plus on the left and a minus
    // on the right.
    rule(v, LayoutAttribute::Left, panel, LayoutAttribute::Left, in);
    rule(v, LayoutAttribute::Right, panel, LayoutAttribute::Right, -in);
}

std::shared_ptr<OVPlacehoderTextField> field(const std::string& placeholder) {
    auto f = accountform::formField(Rect(0, 0, 200, 44), placeholder);
    f->setFont(platform::Font::system(16));
    // The text starts where the placeholder does.
    f->setLeftView(std::make_shared<platform::View>(Rect(0, 0, 10, 44)));
    f->setLeftViewMode(platform::TextFieldViewMode::Always);
    return f;
}

using Outlets = OVLoginVC::Outlets;
using ViewPtr = std::shared_ptr<platform::View>;

// Writes the views and the rules that move later into o. Captcha row, buttons and suggestions are
// tied to this panel, so a change of its position moves them along.
ViewPtr buildPanel(Outlets& o, const ViewPtr& form, const ViewPtr& logo, double w) {
    // The white panel with the two fields.
    auto panel = std::make_shared<platform::View>(Rect(26, 170, w - 52, 88));
    // Grey enough for the white placeholders.
    panel->setBackgroundColor(Color::rgb255(170, 170, 170));
    panel->layer().borderWidth = 0.5;
    panel->layer().borderColor = Color::rgb255(211, 211, 211);
    panel->layer().cornerRadius = 4;
    form->addSubview(panel);
    o.leftGap = rule(panel, LayoutAttribute::Left, form, LayoutAttribute::Left, 26);
    // Written from the form's side, so that a positive constant is a margin here as on the left
    // and viewDidLoad can set both gaps to the same number.
    o.rightGap = rule(form, LayoutAttribute::Right, panel, LayoutAttribute::Right, 26);
    // The logo ends at 150, so the panel starts at 170. getCaptch sets the constant to -50, which
    // lifts the panel to 100, over the logo's lower part.
    o.forgetY = rule(panel, LayoutAttribute::Top, logo, LayoutAttribute::Bottom, 20);
    fixed(panel, LayoutAttribute::Height, 88);

    o.textUserName = field("手机号/邮箱");
    o.textUserKey = field("密码");
    o.textUserKey->setSecureTextEntry(true);
    o.showPdwBtn =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(0, 0, 80, 44));
    o.showPdwBtn->setTitle("显示密码");
    o.showPdwBtn->setTitleColor(Color::rgb255(0, 174, 255));
    o.showPdwBtn->titleLabel()->setFont(platform::Font::system(13));
    auto line = std::make_shared<platform::View>(Rect(0, 44, 10, 0.5));
    line->setBackgroundColor(Color::rgb255(211, 211, 211));
    for (const auto& v : std::vector<std::shared_ptr<platform::View>>{o.textUserName, o.textUserKey,
                                                                      o.showPdwBtn, line}) {
        panel->addSubview(v);
    }
    besidePanel(o.textUserName, panel, 0);
    fixed(o.textUserName, LayoutAttribute::Top, 0);
    fixed(o.textUserName, LayoutAttribute::Height, 44);
    besidePanel(line, panel, 0);
    fixed(line, LayoutAttribute::Top, 44);
    fixed(line, LayoutAttribute::Height, 0.5);
    rule(o.textUserKey, LayoutAttribute::Left, panel, LayoutAttribute::Left, 0);
    // 84 is the show button's width of 80 plus its margin of 4, so the text ends where the button
    // begins.
    rule(o.textUserKey, LayoutAttribute::Right, panel, LayoutAttribute::Right, -84);
    fixed(o.textUserKey, LayoutAttribute::Top, 44);
    fixed(o.textUserKey, LayoutAttribute::Height, 44);
    rule(o.showPdwBtn, LayoutAttribute::Right, panel, LayoutAttribute::Right, -4);
    fixed(o.showPdwBtn, LayoutAttribute::Width, 80);
    fixed(o.showPdwBtn, LayoutAttribute::Top, 44);
    fixed(o.showPdwBtn, LayoutAttribute::Height, 44);
    return panel;
}

void buildCaptchaRow(Outlets& o, const ViewPtr& form, const ViewPtr& panel) {
    // The captcha row, hidden until the user centre asks for a captcha.
    o.verificationCodeBg = std::make_shared<platform::ImageView>();
    o.verificationCodeBg->setBackgroundColor(Color::rgb255(170, 170, 170));
    o.verificationCodeBg->layer().borderWidth = 0.5;
    o.verificationCodeBg->layer().borderColor = Color::rgb255(211, 211, 211);
    o.verificationCodeBg->layer().cornerRadius = 4;
    o.verficationCodeField = field("验证码");
    o.verificationCodeImg = std::make_shared<platform::ImageView>();
    o.verificationCodeBorder = std::make_shared<platform::ImageView>();
    o.verificationCodeBorder->layer().borderWidth = 1;
    o.verificationCodeBorder->layer().borderColor = Color::rgb255(211, 211, 211);
    // The border is added last, lies over the picture and takes the tap that fetches a new
    // captcha; an image view does not take touches unless told to.
    o.verificationCodeBorder->setUserInteractionEnabled(true);
    for (const auto& v : std::vector<std::shared_ptr<platform::View>>{
             o.verificationCodeBg, o.verficationCodeField, o.verificationCodeImg,
             o.verificationCodeBorder}) {
        v->setHidden(true);
        form->addSubview(v);
        // The background is 44 high and 10 below the panel, picture and border are 36 high and 14
        // below it, so 4 points stay free above and under the picture.
        rule(v, LayoutAttribute::Top, panel, LayoutAttribute::Bottom,
             v == o.verificationCodeBg || v == o.verficationCodeField ? 10 : 14);
        fixed(v, LayoutAttribute::Height,
              v == o.verificationCodeBg || v == o.verficationCodeField ? 44 : 36);
    }
    besidePanel(o.verificationCodeBg, panel);
    rule(o.verficationCodeField, LayoutAttribute::Left, panel, LayoutAttribute::Left, 0);
    // The picture takes 90 points plus a margin of 8; 104 leaves 6 more between it and the text.
    rule(o.verficationCodeField, LayoutAttribute::Right, panel, LayoutAttribute::Right, -104);
    for (const auto& v : {o.verificationCodeImg, o.verificationCodeBorder}) {
        rule(v, LayoutAttribute::Right, panel, LayoutAttribute::Right, -8);
        fixed(v, LayoutAttribute::Width, 90);
    }
}

void buildButtons(Outlets& o, const ViewPtr& form, const ViewPtr& panel) {
    o.btnForget =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(0, 0, 90, 30));
    o.btnForget->setTitle("忘记密码?");
    o.btnForget->setTitleColor(Color::rgb255(106, 106, 106));
    o.btnForget->titleLabel()->setFont(platform::Font::system(13));
    form->addSubview(o.btnForget);
    // getCaptch raises this from 3 to 53 to make room for the captcha row. As the panel rises by
    // 70 at the same time, this button and the two below it end up 20 points higher than before.
    o.forgetPwdSpace = rule(o.btnForget, LayoutAttribute::Top, panel, LayoutAttribute::Bottom, 3);
    rule(o.btnForget, LayoutAttribute::Right, panel, LayoutAttribute::Right, 0);
    fixed(o.btnForget, LayoutAttribute::Width, 90);
    fixed(o.btnForget, LayoutAttribute::Height, 30);

    o.btnLogin =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(0, 0, 100, 44));
    o.btnLogin->setTitle("登录");
    o.btnLogin->setTitleColor(Color::white());
    o.btnLogin->setBackgroundColor(Color::rgb255(0, 174, 255));
    o.btnRegist =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(0, 0, 100, 44));
    o.btnRegist->setTitle("注册");
    o.btnRegist->setTitleColor(Color::rgb255(0, 174, 255));
    o.btnRegist->setBackgroundColor(Color::white());
    form->addSubview(o.btnLogin);
    form->addSubview(o.btnRegist);
    besidePanel(o.btnLogin, panel);
    rule(o.btnLogin, LayoutAttribute::Top, o.btnForget, LayoutAttribute::Bottom, 10);
    fixed(o.btnLogin, LayoutAttribute::Height, 44);
    besidePanel(o.btnRegist, panel);
    rule(o.btnRegist, LayoutAttribute::Top, o.btnLogin, LayoutAttribute::Bottom, 12);
    fixed(o.btnRegist, LayoutAttribute::Height, 44);
}

void buildSuggestions(Outlets& o, const ViewPtr& form, const ViewPtr& panel) {
    // The remembered names, over everything under the name field.
    o.placeHoderImageView =
        std::make_shared<platform::ImageView>(platform::Image::named("log_bcg"));
    o.placeHoderTableView =
        std::make_shared<platform::TableView>(Rect(0, 0, 100, 0), platform::TableViewStyle::Plain);
    o.placeHoderTableView->setBackgroundColor(Color::white());
    for (const auto& v : std::vector<std::shared_ptr<platform::View>>{o.placeHoderImageView,
                                                                      o.placeHoderTableView}) {
        v->setHidden(true);
        form->addSubview(v);
        besidePanel(v, panel);
        // 44 below the panel's top is the lower edge of the name field, so an open list covers the
        // password field.
        rule(v, LayoutAttribute::Top, panel, LayoutAttribute::Top, 44);
    }
    // Starts at 0; textFieldShouldChangeCharacters sets it from the number of matches, and the
    // picture behind the list follows through the next rule.
    o.tableHeightLayout = fixed(o.placeHoderTableView, LayoutAttribute::Height, 0);
    rule(o.placeHoderImageView, LayoutAttribute::Height, o.placeHoderTableView,
         LayoutAttribute::Height, 0);
}

// Both initWithNibName and the constructor come through here, so a screen made either way finds
// its layout; call_once keeps the registration to one.
void registerLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVLoginVC", [](platform::Object* owner) {
            const Rect screen = platform::Screen::bounds();
            const double w = screen.width();
            auto [view, scroll] = accountform::formScreen(screen);
            scroll->setShowsVerticalScrollIndicator(false);
            // As high as the content size set in viewDidAppear, so the whole form can be scrolled
            // into view.
            auto form = std::make_shared<platform::View>(Rect(0, 0, w, 610));
            scroll->addSubview(form);

            auto logo = std::make_shared<platform::ImageView>(platform::Image::named("log_bcg"));
            logo->setFrame(Rect(0, 0, w, 150));
            form->addSubview(logo);

            OVLoginVC::Outlets o;
            // The panel comes first because the other builders tie their views to it. The
            // suggestions come last so that they lie over the fields and buttons.
            auto panel = buildPanel(o, form, logo, w);
            buildCaptchaRow(o, form, panel);
            buildButtons(o, form, panel);
            buildSuggestions(o, form, panel);

            o.scrollBcg = scroll;
            if (auto* screenVC = dynamic_cast<OVLoginVC*>(owner)) {
                screenVC->setView(view);
                screenVC->setOutlets(std::move(o));
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

std::string localized(std::string_view key) {
    return OVLocalized(key);
}

// Turns a missing result into an empty text, so callers need just one test.
std::string trimmed(const std::string& s) {
    return AdditionsFunction::trimBeginAndEnd(s).value_or("");
}

}  // namespace

std::shared_ptr<OVLoginVC> OVLoginVC::initWithNibName(const std::string& nibName) {
    registerLayout();
    return std::make_shared<OVLoginVC>(nibName);
}

OVLoginVC::OVLoginVC(std::string nibName) : OVBaseViewController(std::move(nibName)) {
    registerLayout();
}

OVLoginVC::~OVLoginVC() = default;

void OVLoginVC::setOutlets(Outlets o) {
    textUserName_ = std::move(o.textUserName);
    textUserKey_ = std::move(o.textUserKey);
    verficationCodeField_ = std::move(o.verficationCodeField);
    btnLogin_ = std::move(o.btnLogin);
    btnRegist_ = std::move(o.btnRegist);
    btnForget_ = std::move(o.btnForget);
    showPdwBtn_ = std::move(o.showPdwBtn);
    scrollBcg_ = std::move(o.scrollBcg);
    placeHoderTableView_ = std::move(o.placeHoderTableView);
    placeHoderImageView_ = std::move(o.placeHoderImageView);
    verificationCodeImg_ = std::move(o.verificationCodeImg);
    verificationCodeBg_ = std::move(o.verificationCodeBg);
    verificationCodeBorder_ = std::move(o.verificationCodeBorder);
    forgetPwdSpace_ = std::move(o.forgetPwdSpace);
    forgetY_ = std::move(o.forgetY);
    tableHeightLayout_ = std::move(o.tableHeightLayout);
    leftGap_ = std::move(o.leftGap);
    rightGap_ = std::move(o.rightGap);
}

// Needs the outlets to be set: without the three text fields it returns before anything is
// connected. The remaining outlets are tested one by one.
void OVLoginVC::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    if (!textUserName_ || !textUserKey_ || !verficationCodeField_) return;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
    setAutomaticallyAdjustsScrollViewInsets(false);
    // Every text field from now on, in any screen, draws its caret in the form's grey.
    if (platform::Screen::systemVersionAtLeast(7))
        platform::TextField::setAppearanceTintColor(kDark);

    const auto mode = platform::Screen::currentModeSize();
    // These two modes get side margins of 18 instead of 26 and a 14-point title on the show
    // button.
    if ((mode.width == 750 && mode.height == 1334) || (mode.width == 1242 && mode.height == 2208)) {
        if (leftGap_) leftGap_->setConstant(18);
        if (rightGap_) rightGap_->setConstant(18);
        if (showPdwBtn_) showPdwBtn_->titleLabel()->setFont(platform::Font::system(14));
    }
    // The insets keep the picture's borders unstretched while its middle follows the list, which
    // is between 44 and 132 points high when shown.
    if (placeHoderImageView_ && placeHoderImageView_->image()) {
        placeHoderImageView_->setImage(
            placeHoderImageView_->image()->resizable(platform::EdgeInsets{10, 18, 25, 18}));
    }
    const platform::EdgeInsets two{2, 2, 2, 2};
    if (auto bg = platform::Image::named("log_btnBcg"); bg && btnLogin_)
        btnLogin_->setBackgroundImage(bg->resizable(two));
    if (auto bg = platform::Image::named("log_registBcg"); bg && btnRegist_)
        btnRegist_->setBackgroundImage(bg->resizable(two));

    drawPlaceholders();

    auto self = weakAs<platform::TextFieldDelegate>();
    auto weak = weakAs<OVLoginVC>();
    textUserName_->setDelegate(self);
    // The Next and Go keys match textFieldShouldReturn, which moves on to the password from here
    // and logs in from the other two fields.
    textUserName_->setReturnKeyType(platform::ReturnKeyType::Next);
    textUserName_->setKeyboardType(platform::KeyboardType::ASCIICapable);
    textUserKey_->setDelegate(self);
    textUserKey_->setReturnKeyType(platform::ReturnKeyType::Go);
    verficationCodeField_->setKeyboardType(platform::KeyboardType::ASCIICapable);
    verficationCodeField_->setReturnKeyType(platform::ReturnKeyType::Go);
    verficationCodeField_->setDelegate(self);

    if (verificationCodeBorder_) {
        verificationCodeBorder_->addGestureRecognizer(
            std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
                if (auto s = weak.lock()) s->getCaptch();
            }));
    }
    if (placeHoderTableView_) {
        placeHoderTableView_->setDataSource(weakAs<platform::TableViewDataSource>());
        placeHoderTableView_->setDelegate(weakAs<platform::TableViewDelegate>());
        placeHoderTableView_->setRowHeight(kRowHeight);
        placeHoderTableView_->registerCell(kHolderCell, [] {
            return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                             kHolderCell);
        });
    }
    onTap(btnLogin_, weak, &OVLoginVC::btnLoginClick);
    onTap(btnRegist_, weak, &OVLoginVC::btnRegistClick);
    onTap(btnForget_, weak, &OVLoginVC::btnForgetClick);
    if (showPdwBtn_) {
        // Weak because the button owns the action; a strong reference to the button in there would
        // keep it alive.
        std::weak_ptr<platform::Button> button = showPdwBtn_;
        showPdwBtn_->addAction(platform::ControlEventTouchUpInside, [weak, button] {
            auto s = weak.lock();
            auto b = button.lock();
            if (s && b) s->changeBtnImage(*b);
        });
    }
    view()->addGestureRecognizer(
        std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
            if (auto s = weak.lock()) s->viewTapped();
        }));
}

// Sets the keyboard observers at each appearance, because viewWillDisappear drops them. The
// function passed along takes the form back to its top.
void OVLoginVC::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    if (!scrollBcg_) return;
    scrollBcg_->setContentSize({view()->bounds().width(), 610});
    auto weak = weakAs<OVLoginVC>();
    scrollWhileKeyboardUp(
        weak, scrollBcg_,
        [weak] {
            if (auto s = weak.lock()) s->scrollFormTo(0);
        },
        keyboardShown_, keyboardHidden_);
}

void OVLoginVC::viewWillDisappear(bool animated) {
    keyboardShown_ = {};
    keyboardHidden_ = {};
    OVBaseViewController::viewWillDisappear(animated);
}

void OVLoginVC::drawPlaceholders() {
    for (const auto& f : {textUserName_, textUserKey_, verficationCodeField_}) {
        // The left offset of 10 must agree with the width of the left view made in field(), or
        // typed text and placeholder would start at different places.
        if (f) f->drawPlaceholderInRect(Rect(10, 0, 150, f->frame().height()), 17, Color::white());
    }
}

void OVLoginVC::scrollFormTo(double y) {
    if (!scrollBcg_) return;
    platform::View::animate(0.4, [this, y] { scrollBcg_->setContentOffset({0, y}); });
}

void OVLoginVC::viewTapped() {
    for (const auto& f : {textUserName_, textUserKey_, verficationCodeField_}) {
        if (f) f->resignFirstResponder();
    }
}

// Closes the keyboard, then checks name, password and, if its row is visible, the captcha. The
// first failed check shows a toast and nothing is sent.
void OVLoginVC::btnLoginClick() {
    if (!textUserName_ || !textUserKey_) return;
    scrollFormTo(0);
    view()->endEditing(true);
    const std::string name = textUserName_->text();
    const std::string password = textUserKey_->text();
    if (auto missing = accountform::missingNameOrPassword(name, password)) {
        showToast(2, *missing);
        return;
    }
    const bool captchaShown = verficationCodeField_ && !verficationCodeField_->isHidden();
    if (captchaShown && verficationCodeField_->text().empty()) {
        showToast(2, "请输入验证码");
        return;
    }
    // The length is of what was typed; what is sent has its spaces trimmed.
    if (!accountform::passwordLengthFits(password)) {
        showToast(2, localized("password length cann't fit"));
        return;
    }
    // The waiting toast goes on the window where there is one, so that it covers more than this
    // form; a view that is in no window takes the toast itself.
    platform::View* parent =
        view()->window() ? static_cast<platform::View*>(view()->window()) : view();
    showToast(0, "", false, parent);
    // Marks a login as under way; the first function handed to sendLogin clears it.
    loggingIn_ = true;
    // Stays without a value while the row is hidden, which keeps "no captcha asked for" distinct
    // from a typed text. sc_ goes along as stored with the latest picture.
    std::optional<std::string> captcha;
    if (captchaShown) captcha = verficationCodeField_->text();
    accountform::sendLogin<OVLoginVC>(
        *this, name, password, sc_, captcha, [](OVLoginVC& self) { self.loggingIn_ = false; },
        [](OVLoginVC& screen, const platform::Dict& reply) {
            auto self = screen.sharedAs<OVLoginVC>();
            self->showToast(2, reply["errorMsg"].isText() ? reply["errorMsg"].text() : "");
            // Error 5010 switches the captcha on. The code here does not switch it off again, so a
            // later failure with another code also fetches a new picture.
            if (reply["errorCode"].isNumber() && reply["errorCode"].integerValue() == 5010)
                self->isVerificationShow_ = true;
            // The 2 seconds leave the error readable before getCaptch puts up a toast of its own.
            if (self->isVerificationShow_) {
                // The delayed fetch keeps the screen until it runs.
                platform::mainQueue().after(2.0, [self] { self->getCaptch(); });
            }
        });
}

// Switches the four views of the row together. The field's hidden state is also what btnLoginClick
// and textFieldShouldBeginEditing read to learn whether a captcha is in use.
void OVLoginVC::captchaRowShown(bool shown) {
    for (const auto& v :
         std::vector<platform::View*>{verificationCodeBorder_.get(), verficationCodeField_.get(),
                                      verificationCodeImg_.get(), verificationCodeBg_.get()}) {
        if (v) v->setHidden(!shown);
    }
}

// Runs after a failed login and again when the picture is tapped. Success takes sc_ and the
// picture from one reply, so the two belong together; failure shows a toast and leaves the row and
// sc_ as they were.
void OVLoginVC::getCaptch() {
    showToast(0, "正在获取验证码", false);
    auto weak = weakAs<OVLoginVC>();
    OVBusinessManager::sharedBusinessManager().requestCaptcha(
        [weak](const OVCaptcha& captcha) {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            self->sc_ = captcha.sc;
            if (self->verificationCodeImg_) self->verificationCodeImg_->setImage(captcha.captcha);
            self->captchaRowShown(true);
            // These are fixed values, not additions, so fetching a second picture does not move
            // the form any further.
            if (self->forgetPwdSpace_) self->forgetPwdSpace_->setConstant(53);
            if (self->forgetY_) self->forgetY_->setConstant(-50);
            // What was typed belonged to the previous picture.
            if (self->verficationCodeField_) self->verficationCodeField_->setText("");
        },
        [weak](const platform::Dict& reply) {
            auto self = weak.lock();
            if (!self) return;
            self->showToast(2, reply["errorMsg"].isText() ? reply["errorMsg"].text() : "");
        });
}

void OVLoginVC::changeBtnImage(platform::Button& sender) {
    // The button's selected flag remembers the state: the first press sets it and shows the
    // password, the next clears it and hides the text again.
    sender.setSelected(!sender.isSelected());
    if (!textUserKey_) return;
    showPassword(sender, *textUserKey_, sender.isSelected());
}

void OVLoginVC::btnRegistClick() {
    accountform::pushRegistration(*this);
}

void OVLoginVC::btnForgetClick() {
    viewTapped();
    // Slashes at the end are cut off, so a host written with or without one gives the same
    // address, with a single slash before the path.
    std::string host = AppConfiguration::current().userCentreWebHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    platform::Application::shared().openURL(host + "/findpwdwap");
}

void OVLoginVC::hideSuggestions() {
    if (placeHoderTableView_) placeHoderTableView_->setHidden(true);
    if (placeHoderImageView_) placeHoderImageView_->setHidden(true);
}

// Called before the edit is applied, so the coming text is built first: "13" with "8" typed at its
// end gives "138". The suggestions follow that text, and true is returned in each case, so typing
// is not held back.
bool OVLoginVC::textFieldShouldChangeCharacters(platform::TextField& field,
                                                platform::TextRange range,
                                                const std::string& replacement) {
    if (&field != textUserName_.get()) return true;
    const std::string candidate = platform::text::replace(field.text(), range, replacement);
    auto matches = matchingNames(candidate);
    if (matches.empty()) {
        placeHoderString_.reset();
        hideSuggestions();
        return true;
    }
    // The cells read both this text and placeHoderNameArray_, so both are stored before
    // reloadData.
    placeHoderString_ = candidate;
    if (placeHoderTableView_) placeHoderTableView_->setHidden(false);
    if (placeHoderImageView_) placeHoderImageView_->setHidden(false);
    placeHoderNameArray_ = std::move(matches);
    if (placeHoderTableView_) placeHoderTableView_->reloadData();
    if (tableHeightLayout_) {
        // 2 names give 88 points; 5 would give 220 and are held to 132.
        tableHeightLayout_->setConstant(
            std::min(kMaxListHeight, kRowHeight * double(placeHoderNameArray_.size())));
    }
    return true;
}

bool OVLoginVC::textFieldShouldBeginEditing(platform::TextField&) {
    if (!scrollBcg_) return true;
    const double h = platform::Screen::bounds().height();
    const bool rowHidden = !verficationCodeField_ || verficationCodeField_->isHidden();
    // Scrolls as far as the screen's height demands: 94 on a 480-point screen, 94 - 88 = 6 on 568,
    // and 0 from 574 up. With the row hidden, a form already scrolled by 94 or more is left alone.
    if (scrollBcg_->contentOffset().y < 94 && rowHidden) {
        scrollFormTo(std::max(0.0, std::trunc(94 - (h - 480))));
    } else if (!rowHidden) {
        // With the captcha row visible the form is moved whatever its offset, and further up: 568
        // points give 130 - 88 = 42.
        scrollFormTo(std::max(0.0, std::trunc(130 - (h - 480))));
    }
    return true;
}

// Coming back to the name field starts with the list closed; it opens on the next change that has
// a match.
void OVLoginVC::textFieldDidBeginEditing(platform::TextField& field) {
    if (&field == textUserName_.get()) hideSuggestions();
}

// Leaving the name field closes the list. If name or password is blank after trimming, the
// placeholders are drawn again.
void OVLoginVC::textFieldDidEndEditing(platform::TextField& field) {
    if (&field == textUserName_.get()) hideSuggestions();
    if (trimmed(textUserName_->text()).empty() || trimmed(textUserKey_->text()).empty())
        drawPlaceholders();
}

// From the name the keyboard moves on to the password; from the password or the captcha it closes
// and the login starts, as with the button.
bool OVLoginVC::textFieldShouldReturn(platform::TextField& field) {
    if (&field == textUserName_.get()) {
        textUserKey_->becomeFirstResponder();
    } else {
        field.resignFirstResponder();
        btnLoginClick();
    }
    return true;
}

int OVLoginVC::tableViewNumberOfRows(platform::TableView&, int) {
    return int(placeHoderNameArray_.size());
}

std::shared_ptr<platform::TableViewCell> OVLoginVC::tableViewCellForRow(platform::TableView& table,
                                                                        platform::IndexPath path) {
    auto cell = table.dequeueReusableCell(kHolderCell);
    if (!cell) cell = std::make_shared<platform::TableViewCell>();
    // A row outside the array gets the cell without a name, which keeps the index below valid.
    if (path.row < 0 || size_t(path.row) >= placeHoderNameArray_.size()) return cell;
    const std::string& name = placeHoderNameArray_[size_t(path.row)];
    platform::AttributedString styled(name);
    // Grey goes on the whole name first and dark on the typed part after it, as the later colour
    // must win: with "138" typed, the first three characters are dark. The min covers typed text
    // longer than the name.
    styled.addColor({0, styled.length()}, kGrey);
    const size_t typed = platform::text::utf16Length(placeHoderString_.value_or(""));
    styled.addColor({0, std::min(typed, styled.length())}, kDark);
    cell->textLabel()->setFont(platform::Font::system(13));
    cell->textLabel()->setAttributedText(std::move(styled));
    return cell;
}

// Must stay the height that textFieldShouldChangeCharacters multiplies by the number of names, or
// the list would cut rows off or leave a gap.
double OVLoginVC::tableViewHeightForRow(platform::TableView&, platform::IndexPath) {
    return kRowHeight;
}

// Copies the chosen name into the field and closes the list; a row outside the array changes
// nothing.
void OVLoginVC::tableViewDidSelectRow(platform::TableView&, platform::IndexPath path) {
    if (path.row < 0 || size_t(path.row) >= placeHoderNameArray_.size()) return;
    if (textUserName_) textUserName_->setText(placeHoderNameArray_[size_t(path.row)]);
    hideSuggestions();
}
