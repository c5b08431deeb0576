/*
 * Builds the gesture pattern screen in code and runs it as a small state machine, either to set up
 * a new pattern or to check one against the stored user. The grid reports a finished drawing to
 * patternDrawn, which compares it, moves status_ and trials_ on, and tells the weakly held
 * delegate about success, or about failure after too many tries. updateInformation then turns the
 * current status into label text, so status_ has to be changed before it is called. Questions to
 * the user go through alerts whose answers come back to one handler, told apart by tag. The views
 * come from setupLayout when the view loads, and the helpers that touch them check for null first.
 */
#include "app/account/ov_pattern_lock_view_controller.h"

#include <cmath>
#include <string>

#include "app/foundation/ov_app_windows.h"
#include "app/store/ov_db_tool.h"
#include "app/service/ov_business_manager.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "platform/device/image_downloader.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Rect;

namespace {

// The coordinates are drawn for a column 320 points wide, and code that places views adds a left
// offset to centre it: a 375-point view gives (375 - 320) / 2 = 27.5. The grid height also fixes
// where the button row starts.
constexpr double kLayoutWidth = 320;
constexpr double kGridHeight = 298;
constexpr double kGridRadius = 32;
constexpr const char* kThumbWhite = "login_handpassword_smallicon_white";
constexpr const char* kThumbYellow = "login_handpassword_smallicon_yellow";

std::string localized(std::string_view key) {
    return OVLocalized(key);
}

// The localized text with its "%d" replaced by n.
std::string withNumber(std::string_view key, long long n) {
    // Cuts the number in by hand, so a translated text is not used as a format string. With "Left:
    // %d tries" and 3, the mark is at 6, giving "Left: " + "3" + " tries". Just the first "%d" is
    // replaced, and a text without one comes back unchanged.
    std::string text = localized(key);
    auto at = text.find("%d");
    if (at == std::string::npos) return text;
    return text.substr(0, at) + std::to_string(n) + text.substr(at + 2);
}

std::shared_ptr<platform::Button> textButton(const std::string& title, Color normal,
                                             Color highlighted) {
    auto b = std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect());
    b->setTitle(title);
    b->setTitleColor(normal, platform::ControlStateNormal);
    b->setTitleColor(highlighted, platform::ControlStateHighlighted);
    if (auto* label = b->titleLabel()) label->setFont(platform::Font::system(14));
    // Sizing comes after the title and font, because callers use the resulting width to centre or
    // right-align the button.
    b->sizeToFit();
    return b;
}

// Moves a view and keeps its size, so the view must have its final size before the call.
void placeAt(platform::View& v, double x, double y) {
    Rect f = v.frame();
    v.setFrame(Rect(x, y, f.width(), f.height()));
}

}  // namespace

std::shared_ptr<OVPatternLockViewController> OVPatternLockViewController::initWithStyle(
    unsigned style) {
    return std::make_shared<OVPatternLockViewController>(style);
}

OVPatternLockViewController::OVPatternLockViewController(unsigned style) : style_(style) {
    thumbPattern_.reserve(9);
}

bool OVPatternLockViewController::inNavigation() const {
    return navigationController() != nullptr;
}

void OVPatternLockViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    const double screenHeight = platform::Screen::bounds().height();
    // The tolerance is smaller than the gap between neighbouring doubles near 568, so in effect
    // just a height of exactly 568 counts as wide. A 667-point screen takes the other set of
    // coordinates.
    const bool wide = std::fabs(screenHeight - 568) < 2.2204460492503131e-16;
    auto background = std::make_shared<platform::ImageView>(
        platform::Image::named(wide ? "pattern_back_568h" : "pattern_back"));
    background->sizeToFit();
    // Drawn for 320-point screens; a wider one is covered all the same.
    const Rect bounds = view()->bounds();
    if (bounds.width() > background->frame().width()) background->setFrame(bounds);
    // Added before the other views so that it lies beneath them.
    view()->addSubview(background);
    setTitle(localized("Setup Pattern"));
    if (auto* nav = navigationController()) {
        // The back bar is set up when this screen is on top of the stack and has another screen
        // below it; as the root there is nothing to go back to.
        const auto& stack = nav->viewControllers();
        if (stack.size() >= 2 && stack.back().get() == this) setBackBarWithImage(nullptr);
    }
    // The layout must come first: the two calls after it act on the button and label it creates,
    // and would do nothing if those were still null.
    setupLayout(wide);
    hideRedrawButton();
    updateInformation();
}

void OVPatternLockViewController::backView() {
    // Goes back to the root of the stack rather than one screen up.
    if (auto* nav = navigationController()) nav->popToRootViewController(true);
}

void OVPatternLockViewController::setupLayout(bool wide) {
    const double w = view()->bounds().width();
    // The layout is drawn for 320 points; wider screens centre it.
    const double x0 = std::max(0.0, (w - kLayoutWidth) / 2);
    const bool nav = inNavigation();
    const bool presented = presentingViewController() != nullptr;
    const unsigned flexTop = platform::AutoresizingFlexibleTopMargin;

    if (style_ == kStyleSetup) {
        // The thumbnail's top depends on how the screen is shown: in a navigation controller,
        // presented, or neither, which gives 0.
        const double top = nav ? (wide ? 102 : 85) : presented ? (wide ? 62 : 41) : 0;
        for (int index = 0; index < 9; ++index) {
            auto dot = std::make_shared<platform::ImageView>(platform::Image::named(kThumbWhite));
            dot->sizeToFit();
            // Dots fill row by row in steps of 11 points. Index 5 is column 2, row 1, so it lands
            // at x0 + 167, top + 11. The push order matters, since updateThumbPattern finds the
            // dot for digit d at index d - 1.
            placeAt(*dot, x0 + 145 + 11 * (index % 3), top + 11 * (index / 3));
            dot->setAutoresizingMask(flexTop);
            view()->addSubview(dot);
            thumbPattern_.push_back(dot);
        }
    } else if (hasAvatar()) {
        avatar_ = std::make_shared<platform::ImageView>(Rect(0, 0, 92, 91));
        // The picture of the session's address (at once when the tab has loaded it), the
        // placeholder meanwhile.
        OVUserInfo& user = OVUserInfo::sharedUser();
        const platform::ImagePtr placeholder =
            wide ? platform::Image::named("login_handpassword_pic") : nullptr;
        avatar_->setImage(user.isLoadHeaderSuc() ? user.head_img() : placeholder);
        const auto address = user.head_pic();
        // A download is asked for when the picture is not loaded yet and there is a non-empty
        // address; otherwise the image set above stays.
        if (!user.isLoadHeaderSuc() && address && !address->empty()) {
            platform::ImageDownloader::shared().setImage(avatar_, *address, placeholder);
        }
        // Half the height of 91 makes the 92 by 91 picture nearly round. The clipping on the next
        // line is what makes the image follow the corners.
        avatar_->layer().cornerRadius = 91.0 / 2;
        avatar_->setClipsToBounds(true);
        placeAt(*avatar_, x0 + (kLayoutWidth - 92) / 2, nav ? 0 : (wide ? 50 : 36));
        if (wide) avatar_->setAutoresizingMask(flexTop);
        view()->addSubview(avatar_);
    }

    infoLabel_ = std::make_shared<platform::Label>(Rect());
    infoLabel_->setBackgroundColor(Color::clear());
    infoLabel_->setFont(platform::Font::system(wide ? 12 : 15));
    infoLabel_->setTextAlignment(platform::TextAlignment::Center);
    infoLabel_->setNumberOfLines(1);
    view()->addSubview(infoLabel_);

    // The buttons hang from the grid's bottom edge, so changing this value moves them too. Wide in
    // a navigation controller gives 184 + 298 = 482 for the bottom and 499 for the button row.
    const double gridY = nav ? (wide ? 184 : 94) : (wide ? 160 : 148);
    plView_ = ICPLView::initWithFrame(Rect(x0, gridY, kLayoutWidth, kGridHeight), kGridRadius,
                                      weakAs<ICPLViewDelegate>());
    if (wide) plView_->setAutoresizingMask(flexTop);
    view()->addSubview(plView_);
    const double bottom = gridY + kGridHeight;
    const double buttonY = wide ? bottom + 17 : bottom;

    auto weak = weakAs<OVPatternLockViewController>();
    // Turns a member function into a button action that holds the screen weakly. The screen owns
    // the buttons, so a strong pointer here would form a cycle and keep it alive; once the screen
    // is gone the action does nothing.
    auto on = [weak](void (OVPatternLockViewController::*action)()) {
        return [weak, action] {
            if (auto self = weak.lock()) ((*self).*action)();
        };
    };
    forgotButton_ = textButton(localized("Forgot Pattern"), Color::white(), Color::white());
    placeAt(*forgotButton_, x0 + 22, buttonY);
    forgotButton_->addAction(platform::ControlEventTouchUpInside,
                             on(&OVPatternLockViewController::onForgotPattern));
    accountButton_ = textButton(localized("Other Account"), Color::white(), Color::white());
    placeAt(*accountButton_, w - 22 - accountButton_->frame().width(), buttonY);
    accountButton_->addAction(platform::ControlEventTouchUpInside,
                              on(&OVPatternLockViewController::onOtherAccount));
    redrawButton_ =
        textButton(localized("Redraw Pattern"), Color::white(1, 0.5), Color::white(1, 0.3));
    placeAt(*redrawButton_, x0 + (kLayoutWidth - redrawButton_->frame().width()) / 2, buttonY);
    redrawButton_->addAction(platform::ControlEventTouchUpInside,
                             on(&OVPatternLockViewController::onRedrawPattern));
    notSetPatternLockBtn_ = textButton("跳过此步骤", Color::white(1, 0.5), Color::white(1, 0.3));
    // Shares the centre of the button row with the redraw button, which is why showRedrawButton
    // hides this one.
    placeAt(*notSetPatternLockBtn_,
            x0 + (kLayoutWidth - notSetPatternLockBtn_->frame().width()) / 2, bottom);
    notSetPatternLockBtn_->addAction(platform::ControlEventTouchUpInside,
                                     on(&OVPatternLockViewController::onQuit));
    for (const auto& b : {forgotButton_, accountButton_, redrawButton_, notSetPatternLockBtn_}) {
        if (wide) b->setAutoresizingMask(flexTop);
        view()->addSubview(b);
    }
    // The first visibility follows the status at load time: forgotten pattern and other account
    // are offered when checking a pattern, not when setting one up.
    if (status_ == kStatusVerify || status_ == kStatusVerifyFailed) {
        showOtherButtons();
    } else {
        hideOtherButtons();
    }
    view()->bringSubviewToFront(notSetPatternLockBtn_.get());
}

void OVPatternLockViewController::showOtherButtons() {
    if (forgotButton_) forgotButton_->setHidden(false);
    if (accountButton_) accountButton_->setHidden(false);
    if (notSetPatternLockBtn_) notSetPatternLockBtn_->setHidden(true);
}

// Leaves the skip button alone; for the first set-up step updateInformation decides whether it
// shows.
void OVPatternLockViewController::hideOtherButtons() {
    if (forgotButton_) forgotButton_->setHidden(true);
    if (accountButton_) accountButton_->setHidden(true);
}

void OVPatternLockViewController::showRedrawButton() {
    if (redrawButton_) redrawButton_->setHidden(false);
    if (notSetPatternLockBtn_) notSetPatternLockBtn_->setHidden(true);
}

void OVPatternLockViewController::hideRedrawButton() {
    if (redrawButton_) redrawButton_->setHidden(true);
}

void OVPatternLockViewController::placeInfoLabel(double y) {
    if (!infoLabel_) return;
    // Fits the label to its current text and font before centring it, so callers set both first. A
    // label 100 points wide in a 375-point view goes to 27.5 + 110 = 137.5.
    infoLabel_->sizeToFit();
    const double w = view()->bounds().width();
    const double x0 = std::max(0.0, (w - kLayoutWidth) / 2);
    placeAt(*infoLabel_, x0 + (kLayoutWidth - infoLabel_->frame().width()) / 2, y);
}

void OVPatternLockViewController::updateInformation() {
    if (!infoLabel_) return;
    const Color red = Color::red();
    switch (status_) {
        case kStatusSetupFirst:
            infoLabel_->setTextColor(Color::white());
            // Skipping is offered just for a new login; otherwise the first step hides the button.
            if (isNewLogin_) {
                infoLabel_->setText("请绘制手势密码");
                if (notSetPatternLockBtn_) notSetPatternLockBtn_->setHidden(false);
            } else {
                infoLabel_->setText(localized("Draw Pattern"));
                if (notSetPatternLockBtn_) notSetPatternLockBtn_->setHidden(true);
            }
            break;
        case kStatusSetupConfirm:
            infoLabel_->setFont(platform::Font::system(12));
            infoLabel_->setTextColor(Color::white());
            infoLabel_->setText(localized("Draw Pattern Again"));
            break;
        case kStatusSetupMismatch:
            infoLabel_->setFont(platform::Font::system(12));
            infoLabel_->setTextColor(red);
            infoLabel_->setText(localized("Not Match, Draw Again"));
            break;
        case kStatusSetupDone:
            infoLabel_->setFont(platform::Font::system(12));
            infoLabel_->setTextColor(Color::white());
            infoLabel_->setText("");
            break;
        case kStatusVerify:
            infoLabel_->setFont(platform::Font::boldSystem(14));
            infoLabel_->setTextColor(Color::white());
            infoLabel_->setText(OVUserInfo::sharedUser().nickname().value_or(""));
            break;
        case kStatusVerifyFailed:
            infoLabel_->setFont(platform::Font::system(12));
            infoLabel_->setTextColor(red);
            if (trials_ == kMaxTrials) {
                infoLabel_->setText(localized("Pattern Failed, Log In Again"));
            } else {
                // Signed arithmetic lets the difference drop below zero once trials_ passes the
                // limit, and the text then shows 0. If the limit were 5, two failures would show
                // 3.
                const long long left = static_cast<long long>(kMaxTrials) - trials_;
                infoLabel_->setText(
                    withNumber("Pattern Failed, Try Counting %d", left < 0 ? 0 : left));
            }
            break;
        default:
            break;
    }
    placeInfoLabel(inNavigation() ? 92 : (hasAvatar() ? 138 : 108));
}

void OVPatternLockViewController::showPatternError(unsigned code) {
    // Other error codes leave the label as it is. This message changes neither status_ nor
    // trials_, so reporting a drawing that is too short does not itself use up a try.
    if (code != ICPLView::kErrorTooFewCircles || !infoLabel_) return;
    infoLabel_->setFont(platform::Font::system(12));
    infoLabel_->setTextColor(Color::red());
    infoLabel_->setText(withNumber("Minimum Pattern Points %d", ICPLView::kMinimumCircles));
    const bool wide = std::fabs(platform::Screen::bounds().height() - 568) < 2.2204460492503131e-16;
    placeInfoLabel(inNavigation() ? 92 : wide ? 153 : (hasAvatar() ? 138 : 108));
}

void OVPatternLockViewController::updateThumbPattern(int64_t number) {
    // Whitens the whole thumbnail first, so dots from an earlier drawing do not stay lit; 0 or a
    // negative number therefore just clears it.
    for (const auto& dot : thumbPattern_) dot->setImage(platform::Image::named(kThumbWhite));
    // A pattern is a decimal number whose digits name dots from 1 to 9, read here from the right.
    // For 159 the digits 9, 5 and 1 light indexes 8, 4 and 0, a diagonal. A digit 0 ends the loop.
    // Outside the set-up style the list is empty and the bounds check skips the digit.
    for (int64_t n = number < 0 ? 0 : number; n > 0; n /= 10) {
        const int digit = int(n % 10);
        if (digit == 0) break;
        if (size_t(digit - 1) < thumbPattern_.size())
            thumbPattern_[digit - 1]->setImage(platform::Image::named(kThumbYellow));
    }
    view()->setNeedsDisplay();
}

// Returns to a fresh check with no failures counted, so an earlier run of wrong drawings does not
// carry over after an unlock.
void OVPatternLockViewController::refreshStatus() {
    status_ = kStatusVerify;
    trials_ = 0;
    updateInformation();
    updateThumbPattern(0);
    hideRedrawButton();
}

void OVPatternLockViewController::plViewError(ICPLView&, unsigned code) {
    showPatternError(code);
}

void OVPatternLockViewController::plViewDidEndWithPattern(ICPLView&, int64_t pattern) {
    patternDrawn(pattern);
}

void OVPatternLockViewController::patternDrawn(int64_t p) {
    // Holds the screen for the length of the call, since a delegate may let go of it in a
    // callback; the delayed mismatch call below uses the same pointer.
    auto keep = weakAs<OVPatternLockViewController>().lock();
    OVUserInfo& user = OVUserInfo::sharedUser();
    // Set-up compares with the first drawing of this session, checking with the user's stored
    // pattern. Before a first drawing there is nothing to compare, so matches is false.
    const std::optional<int64_t> expected =
        style_ == kStyleSetup ? pattern_ : std::optional<int64_t>(user.pattern());
    const bool matches = expected && *expected == p;
    auto d = delegate_.lock();
    switch (status_) {
        case kStatusSetupFirst:
            // The first drawing is kept in memory only. It reaches the user and the database after
            // a second, equal drawing.
            pattern_ = p;
            updateThumbPattern(p);
            hideOtherButtons();
            showRedrawButton();
            status_ = kStatusSetupConfirm;
            break;
        case kStatusSetupConfirm:
        // After a mismatch the next drawing is still compared with the first one, so the user can
        // go on trying without starting over.
        case kStatusSetupMismatch:
            // The save runs only on a match, because && stops at a false left side.
            if (matches && !savePattern(p)) {
                // Not stored, so not set: the set-up starts again and the owner hears nothing.
                showToast(1, localized("Save Pattern Failed"));
                pattern_.reset();
                onRedrawPattern();
                return;
            }
            if (matches) {
                hideRedrawButton();
                // State and label are finished before the owner is told, and the return avoids
                // touching the screen again after the callback.
                status_ = kStatusSetupDone;
                updateInformation();
                if (d) d->viewControllerDidPatternSet(*this);
                return;
            }
            ++trials_;
            status_ = kStatusSetupMismatch;
            if (trials_ == kSetupAlertTrials) {
                OVAlertView::alertViewWithTitle(
                    "", "绘制密码错误三次，是否重新设置手势", weakAs<platform::Object>(), 0, this,
                    std::string("取消"), localized("OK"), std::nullopt, kSetupMismatchAlertTag);
            }
            break;
        case kStatusSetupDone:
            break;
        case kStatusVerify:
        case kStatusVerifyFailed:
            if (matches) {
                // Reset before the callback, so the owner finds the screen ready for another
                // check.
                refreshStatus();
                if (d) d->viewControllerDidPatternUnlock(*this);
                return;
            }
            ++trials_;
            // The count has already gone up, and equality makes the toast and the delayed call
            // happen at the limit itself, not again on later failures. Without an owner the toast
            // still shows but no call is queued.
            if (status_ == kStatusVerifyFailed && trials_ == kMaxTrials) {
                showToast(2, withNumber("Password mismatch over %d, quit now", kMaxTrials));
                if (d) {
                    // The pending call keeps both the owner and the screen, as a delayed
                    // message to the owner would.
                    platform::mainQueue().after(
                        2.0, [d, keep] { d->viewControllerDidPatternMismatch(*keep); });
                }
            }
            status_ = kStatusVerifyFailed;
            break;
        case kStatusVerifyAny:
            // This status accepts a drawing without looking at matches. The refresh switches to
            // kStatusVerify, so the next drawing is compared with the stored pattern.
            refreshStatus();
            if (d) d->viewControllerDidPatternUnlock(*this);
            return;
        default:
            break;
    }
    updateInformation();
}

bool OVPatternLockViewController::savePattern(int64_t pattern) {
    OVUserInfo& user = OVUserInfo::sharedUser();
    const int64_t previous = user.pattern();
    // The database call takes the whole user, so the new pattern has to be in it before saving. If
    // saving fails the old value is put back, keeping memory from holding a pattern that was not
    // stored.
    user.setPattern(pattern);
    if (OVDBTool::saveUserPattern(user)) return true;
    user.setPattern(previous);
    return false;
}

void OVPatternLockViewController::onRedrawPattern() {
    // The status is set before updateInformation so the label shows the first step again. The old
    // pattern_ need not be cleared here, as the next drawing overwrites it.
    status_ = kStatusSetupFirst;
    if (plView_) plView_->reset();
    updateInformation();
    updateThumbPattern(0);
    hideRedrawButton();
}

void OVPatternLockViewController::onForgotPattern() {
    // The question must be answerable: the lock's window steps down to the normal level.
    if (auto* window = OVAppPatterWindow()) window->setWindowLevel(platform::kWindowLevelNormal);
    OVAlertView::alertViewWithTitle(localized("Tessel okavo"), localized("Sure forgot pattern"),
                                    weakAs<platform::Object>(), 0, this, localized("Cancel"),
                                    localized("OK"), std::nullopt, kForgotAlertTag);
}

void OVPatternLockViewController::onOtherAccount() {
    if (auto d = delegate_.lock()) d->viewControllerUnlockOtherAccount(*this);
}

void OVPatternLockViewController::onQuit() {
    OVAlertView::alertViewWithTitle(localized("Tessel okavo"),
                                    localized("Sure quit pattern settings"),
                                    weakAs<platform::Object>(), 0, this, localized("Cancel"),
                                    localized("OK"), std::nullopt, kQuitAlertTag);
}

void OVPatternLockViewController::alertViewClickedButtonAtIndex(OVAlertView& alert,
                                                                int buttonIndex) {
    // Index 1 is the OK button in the three alerts this screen opens; another index counts as
    // declining.
    const bool confirmed = buttonIndex == 1;
    switch (alert.alertTag()) {
        case kForgotAlertTag:
            if (confirmed) {
                // Clears the pattern to 0 and stores it on a background queue while the logout is
                // started without waiting for it. The closure captures nothing, so it does not
                // depend on this screen still existing.
                platform::dispatchGlobal([] {
                    OVUserInfo& user = OVUserInfo::sharedUser();
                    user.setPattern(0);
                    OVDBTool::saveUserPattern(user);
                });
                OVBusinessManager::sharedBusinessManager().logoutUserCenter(nullptr);
            } else if (auto* window = OVAppPatterWindow()) {
                // Declining undoes the step down made in onForgotPattern: the lock window returns
                // to the alert level and becomes key again.
                window->setWindowLevel(platform::kWindowLevelAlert);
                window->makeKeyAndVisible();
            }
            break;
        case kQuitAlertTag:
            if (confirmed) {
                // Quitting clears the drawing and leaves the rest to the owner; no pattern is
                // saved on this path.
                if (plView_) plView_->reset();
                if (auto d = delegate_.lock()) d->viewControllerDidQuit(*this);
            }
            break;
        case kSetupMismatchAlertTag:
            if (confirmed) onRedrawPattern();
            break;
        default:
            break;
    }
}
