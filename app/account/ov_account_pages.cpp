/*
 * Builds the account page, two nickname editors and the change-password form, and sends what they
 * collect through OVMasterServerManager. Both editors save through sendNickname(), which runs
 * refuseNickname() before any request goes out. The editor built in code then posts
 * kNotificationUpdateUserName; the account page observes it to refresh its row and the name it
 * hands to the next editor. The editor built from a layout file also limits its text while the
 * user types, using the length counters and a keyboard language shared behind a lock. Callbacks
 * hold their screens weakly, so an answer that finds its screen gone does nothing.
 */
#include "app/account/ov_account_pages.h"

#include <cmath>
#include <functional>
#include <mutex>

#include "app/account/ov_user_center_utility.h"
#include "app/foundation/ov_app_windows.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/foundation/ov_layout_rules.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/image.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Rect;

namespace {

std::string localized(std::string_view key) {
    return OVLocalized(key);
}

// A value that is not text reads as an empty string, so the failure handlers can pass a server
// reply straight to a toast without checking its type.
std::string textOf(const platform::Dict& d, const char* key) {
    const auto& v = d[key];
    return v.isText() ? v.text() : std::string();
}

const Color kPanelGrey = Color::rgb255(211, 211, 211);
const Color kGreen = Color::rgba(136.0 / 255, 207.0 / 255, 54.0 / 255);

// The code points of UTF-8 text (an invalid byte stands for U+FFFD).
std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = s[i];
        // The high bits of the lead byte give the number of continuation bytes: 110xxxxx has one,
        // 1110xxxx two, 11110xxx three. A stray continuation byte (10xxxxxx) matches none of them
        // and gets -1.
        const int extra = c < 0x80         ? 0
                          : (c >> 5) == 6  ? 1
                          : (c >> 4) == 14 ? 2
                          : (c >> 3) == 30 ? 3
                                           : -1;
        // The whole sequence must lie inside the text before its bytes are read: a two-byte lead
        // in the last position fails here, and the loop below never runs.
        bool ok = extra >= 0 && i + size_t(extra) < s.size();
        // The mask drops the length bits of the lead byte, and each continuation byte then adds
        // six bits. E4 BD A0 gives 4, then 0x13D, then 0x4F60.
        char32_t cp = ok ? (extra == 0 ? c : (c & (0x3F >> extra))) : 0;
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char cc = s[i + k];
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(ok ? cp : 0xFFFD);
        // After a bad sequence only one byte is skipped, so decoding picks up again at the next
        // byte and the loop always moves forward.
        i += ok ? size_t(extra) + 1 : 1;
    }
    return out;
}

std::shared_ptr<platform::Button> rowButton(const Rect& frame) {
    return std::make_shared<platform::Button>(platform::ButtonType::Custom, frame);
}

// The picture button at the right end of a row. Callers give it the same action as the row's text
// button, so both parts of the row respond to a tap.
std::shared_ptr<platform::Button> arrow(const Rect& frame) {
    auto b = rowButton(frame);
    b->setImage(platform::Image::named("dis_indetifi"));
    return b;
}

// A text field of the change-password form.
std::shared_ptr<platform::TextField> passwordField(const Rect& frame, const std::string& holder,
                                                   platform::ReturnKeyType returnKey) {
    auto f = std::make_shared<platform::TextField>(frame);
    f->setPlaceholder(holder);
    f->setFont(platform::Font::system(14));
    f->setBackgroundColor(Color::clear());
    f->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    f->setAutocapitalizationType(platform::TextAutocapitalizationType::None);
    f->setContentVerticalAlignment(platform::ContentVerticalAlignment::Center);
    f->setReturnKeyType(returnKey);
    f->setAutoresizingMask(platform::AutoresizingFlexibleTopMargin);
    setSecureMode(*f, true);
    return f;
}

// Guards the string behind keyboardLanguage(). That function returns a reference, so a caller must
// hold this lock for as long as it uses the result.
std::mutex languageLock;
std::string& keyboardLanguage() {
    static std::string language = "en-US";
    return language;
}

}  // namespace

// Returns the first reason to refuse the name, or nothing when it may be sent. The type in a
// refusal goes unchanged to showToast(). The empty check comes first, so the later checks only see
// text.
std::optional<OVNicknameRefusal> refuseNickname(const std::string& typed) {
    if (typed.empty()) return OVNicknameRefusal{2, "昵称不能为空"};
    const auto current = OVUserInfo::sharedUser().nickname();
    // A user without a stored nickname has nothing to compare with, so the name goes on to the
    // validity check.
    if (current && *current == typed) return OVNicknameRefusal{1, "昵称未修改"};
    if (auto message = OVUserCenterUtility::checkNickNameValid(typed))
        return OVNicknameRefusal{2, *message};
    return std::nullopt;
}

namespace {

// Both nickname editors save alike. `saved` runs on success; two seconds later the screen
// pops itself if it still exists.
void sendNickname(OVBaseViewController& screen, const std::string& typed,
                  std::function<void(OVBaseViewController&)> saved) {
    // A refused name ends here with its toast: no request is sent and the screen stays open for
    // another try.
    if (auto refusal = refuseNickname(typed)) {
        screen.showToast(refusal->type, refusal->message);
        return;
    }
    screen.showToast(0, "", false);
    auto weak = screen.weakAs<OVBaseViewController>();
    OVMasterServerManager::sharedMaster().resetNickname(
        typed,
        [weak, saved = std::move(saved)](const platform::Dict&) {
            auto self = weak.lock();
            // With the screen gone, `saved` does not run either, so an editor's follow-up work
            // depends on the editor still being there when the answer comes.
            if (!self) return;
            self->showToast(2, localized("ok to change nick name"));
            if (saved) saved(*self);
            // The delay leaves the success toast readable before the screen goes. The block takes
            // the weak pointer and locks it again, because the user may leave during those two
            // seconds.
            platform::mainQueue().after(2.0, [weak] {
                auto s = weak.lock();
                if (!s) return;
                if (auto* nav = s->navigationController()) nav->popViewController(true);
            });
        },
        [weak](const platform::Dict& reply) {
            if (auto self = weak.lock()) self->showToast(1, textOf(reply, "errorMsg"));
        });
}

}  // namespace

// ---- Account page ----------------------------------------------------------------------

std::shared_ptr<OVUserCountManageController> OVUserCountManageController::init() {
    return std::make_shared<OVUserCountManageController>();
}

std::shared_ptr<platform::ViewController> OVUserCountManageController::openAccountPage() {
    return init();
}

void OVUserCountManageController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    // The page keeps its own copy of the name. It fills the row, is handed to the editor, and is
    // replaced by updateNickName().
    nickName_ = OVUserInfo::sharedUser().nickname().value_or("");
    setTitle("我的Tessel账号");
    setBackBarWithImage(nullptr);
    view()->setBackgroundColor(Color::rgb255(236, 236, 236));
    const double w = view()->bounds().width();

    auto panel = std::make_shared<platform::View>(Rect(0, 10, w, 88));
    panel->setBackgroundColor(Color::white());
    panel->layer().borderWidth = 0.5;
    panel->layer().borderColor = kPanelGrey;
    view()->addSubview(panel);

    auto weak = weakAs<OVUserCountManageController>();
    // Turns a member function into a button action. The buttons live in the view this controller
    // owns, so a strong pointer in the action would keep the controller alive through its own
    // view.
    auto on = [weak](void (OVUserCountManageController::*action)()) {
        return [weak, action] {
            if (auto self = weak.lock()) ((*self).*action)();
        };
    };

    auto label = std::make_shared<platform::Label>(Rect(15, 0, 66, 44));
    label->setText("昵称");
    label->setFont(platform::Font::system(16));
    panel->addSubview(label);
    // The button fills the space between the 66-point label and the arrow: on a 320-point view it
    // is 195 wide, from 81 to 276, where the 44-point arrow begins.
    auto nick = rowButton(Rect(81, 0, w - 81 - 44, 44));
    nick->setTitle(nickName_);
    if (auto* l = nick->titleLabel()) l->setFont(platform::Font::system(16));
    nick->setTitleColor(Color::rgba(10.0 / 255, 174.0 / 255, 1.0));
    nick->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Right);
    nick->addAction(platform::ControlEventTouchUpInside,
                    on(&OVUserCountManageController::changeNikcName));
    panel->addSubview(nick);
    // Held weakly, since the panel owns the button; updateNickName() has to lock it before use.
    nickNameBtn_ = nick;
    auto nickArrow = arrow(Rect(w - 44, 0, 44, 44));
    nickArrow->addAction(platform::ControlEventTouchUpInside,
                         on(&OVUserCountManageController::changeNikcName));
    panel->addSubview(nickArrow);

    const double line = platform::Screen::systemVersionAtLeast(8.0) ? 0.5 : 1;
    // Lies on the border between the two 44-point rows that make up the 88-point panel.
    auto separator = std::make_shared<platform::View>(Rect(0, 44, w, line));
    separator->setBackgroundColor(kPanelGrey);
    panel->addSubview(separator);

    passwordBtn_ = rowButton(Rect(15, 44, w - 15 - 43, 44));
    passwordBtn_->setTitle("修改密码");
    if (auto* l = passwordBtn_->titleLabel()) l->setFont(platform::Font::system(16));
    passwordBtn_->setTitleColor(Color::black());
    passwordBtn_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Left);
    passwordBtn_->addAction(platform::ControlEventTouchUpInside,
                            on(&OVUserCountManageController::changePassWord));
    panel->addSubview(passwordBtn_);
    auto passwordArrow = arrow(Rect(w - 43, 44, 43, 44));
    passwordArrow->addAction(platform::ControlEventTouchUpInside,
                             on(&OVUserCountManageController::changePassWord));
    panel->addSubview(passwordArrow);

    nickObserver_ = platform::NotificationCenter::shared().observe(
        kNotificationUpdateUserName, [weak](const platform::Notification& n) {
            if (auto self = weak.lock()) self->updateNickName(n);
        });
}

void OVUserCountManageController::changeNikcName() {
    setHidesBottomBarWhenPushed(true);
    auto editor = OVSettingUserNameController::init();
    // The name must be set before the push, because the editor copies it into its field in
    // viewDidLoad().
    editor->setNickName(nickName_);
    editor->setHidesBottomBarWhenPushed(true);
    if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}

void OVUserCountManageController::changePassWord() {
    setHidesBottomBarWhenPushed(true);
    auto screen = OVSettingPasswordViewController::init();
    screen->setHidesBottomBarWhenPushed(true);
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

// Takes the name from the notification, not from OVUserInfo. A notification without a text
// "nickName" is ignored and the old name stays. The copy in nickName_ is updated even if the
// button is gone.
void OVUserCountManageController::updateNickName(const platform::Notification& notification) {
    const auto& name = notification.userInfo["nickName"];
    if (!name.isText()) return;
    nickName_ = name.text();
    if (auto b = nickNameBtn_.lock()) b->setTitle(nickName_);
}

// ---- Nickname editor built in code -------------------------------------------------------

std::shared_ptr<OVSettingUserNameController> OVSettingUserNameController::init() {
    return std::make_shared<OVSettingUserNameController>();
}

void OVSettingUserNameController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::rgb255(236, 236, 236));
    setTitle("设置昵称");
    setBackBarWithImage(nullptr);
    const double w = view()->bounds().width();
    auto field = boxedTextField(Rect(10, 10, w - 20, 44), "请输入您的昵称");
    field->setText(nickName_);
    field->setDelegate(weakAs<platform::TextFieldDelegate>());
    view()->addSubview(field);
    nameTextField_ = field;
    auto hint = std::make_shared<platform::Label>(Rect(10, 60, w - 20, 44));
    hint->setTextColor(Color::lightGray());
    hint->setFont(platform::Font::system(12));
    hint->setNumberOfLines(0);
    hint->setText("昵称最长为7个汉字，或14个数字、字母。昵称不能全部为数字");
    view()->addSubview(hint);
    auto weak = weakAs<OVSettingUserNameController>();
    setRightBarWithTitle("保存", [weak] {
        if (auto self = weak.lock()) self->save();
    });
}

// tookKeyboard_ becomes true only when the field really accepts focus, so a refused attempt is
// repeated at the next appearance. After a success, coming back to this screen does not raise the
// keyboard again.
void OVSettingUserNameController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    // The keyboard comes once the field is on screen.
    if (auto field = nameTextField_.lock(); field && !tookKeyboard_)
        tookKeyboard_ = field->becomeFirstResponder();
}

void OVSettingUserNameController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    // Brings the navigation bar back in case the stack had it hidden, before the editor is shown.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

void OVSettingUserNameController::save() {
    view()->endEditing(true);
    auto field = nameTextField_.lock();
    if (!field) return;
    sendNickname(*this, field->text(), [](OVBaseViewController& screen) {
        // The cast holds because sendNickname() passes back the very screen it was given, and this
        // call gave it an OVSettingUserNameController.
        auto f = static_cast<OVSettingUserNameController&>(screen).nameTextField_.lock();
        platform::NotificationCenter::shared().post(
            kNotificationUpdateUserName, nullptr,
            platform::Dict{{"nickName", f ? f->text() : std::string()}});
    });
}

// ---- Nickname editor from its layout file -------------------------------------------------

namespace {
// Registers the builder that makes the view for the layout name. It can be called as often as
// needed: the once_flag lets only the first call register, also when several threads arrive
// together.
void registerNicknameLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVSettingUserNameViewController", [](platform::Object* owner) {
            const Rect screen = platform::Screen::bounds();
            auto view = std::make_shared<platform::View>(screen);
            view->setBackgroundColor(Color::rgb255(236, 236, 236));
            OVSettingUserNameViewController::Outlets o;
            o.viewBackg = std::make_shared<platform::View>(Rect(12, 10, screen.width() - 24, 44));
            view->addSubview(o.viewBackg);
            o.textName =
                std::make_shared<platform::TextField>(Rect(8, 0, screen.width() - 24 - 16, 44));
            o.textName->setFont(platform::Font::system(15));
            o.textName->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
            o.viewBackg->addSubview(o.textName);
            using platform::LayoutAttribute;
            // The constraints repeat the frame above (10 from the top, 12 from each side, 44
            // high). Only the top one is kept as an outlet, because viewDidLoad() moves it.
            o.constraintTop =
                ovlayout::rule(o.viewBackg, LayoutAttribute::Top, view, LayoutAttribute::Top, 10);
            ovlayout::rule(o.viewBackg, LayoutAttribute::Left, view, LayoutAttribute::Left, 12);
            ovlayout::rule(o.viewBackg, LayoutAttribute::Right, view, LayoutAttribute::Right, -12);
            ovlayout::fixed(o.viewBackg, LayoutAttribute::Height, 44);
            // An owner of another type gets the bare view back in the result, with no outlets,
            // delegate or edit action connected.
            if (auto* vc = dynamic_cast<OVSettingUserNameViewController*>(owner)) {
                vc->setView(view);
                // Taken before the outlets are moved away on the next line; afterwards o.textName
                // is empty and could not be used for the delegate and the action.
                auto field = o.textName;
                vc->setOutlets(std::move(o));
                field->setDelegate(vc->weakAs<platform::TextFieldDelegate>());
                std::weak_ptr<OVSettingUserNameViewController> weak =
                    vc->weakAs<OVSettingUserNameViewController>();
                field->addAction(platform::ControlEventEditingChanged, [weak] {
                    if (auto self = weak.lock()) self->textFiledChanged();
                });
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}
}  // namespace

std::shared_ptr<OVSettingUserNameViewController> OVSettingUserNameViewController::initWithNibName(
    const std::string& nibName) {
    registerNicknameLayout();
    return std::make_shared<OVSettingUserNameViewController>(nibName);
}

OVSettingUserNameViewController::OVSettingUserNameViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    // Covers a controller constructed directly, without initWithNibName(). When both run, the
    // second call does nothing.
    registerNicknameLayout();
}

// Decides which length rules textFiledChanged() uses. Until it is called the language is "en-US",
// so the rules for other keyboards than "zh-Hans" apply. The value is shared by all instances.
void OVSettingUserNameViewController::setKeyboardPrimaryLanguage(std::string language) {
    std::lock_guard<std::mutex> hold(languageLock);
    keyboardLanguage() = std::move(language);
}

std::string OVSettingUserNameViewController::keyboardPrimaryLanguage() {
    std::lock_guard<std::mutex> hold(languageLock);
    // The returned copy is made while the lock is still held, so the caller never sees a string
    // that another thread is changing.
    return keyboardLanguage();
}

void OVSettingUserNameViewController::setOutlets(Outlets o) {
    textName_ = std::move(o.textName);
    constraintTop_ = std::move(o.constraintTop);
    viewBackg_ = std::move(o.viewBackg);
}

void OVSettingUserNameViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    if (constraintTop_) {
        // Added to the layout's constant, not set in its place: from system 7.0 on the box's top
        // distance goes from 10 to 74, earlier it stays 10.
        constraintTop_->setConstant(constraintTop_->constant() +
                                    (platform::Screen::systemVersionAtLeast(7.0) ? 64 : 0));
    }
    setTitle(localized("SettingUserName"));
    setBackBarWithImage(nullptr);
    auto saveButton =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(-10, 0, 40, 40));
    saveButton->setTitle(localized("Save"));
    saveButton->setTitleColor(Color::black());
    if (auto* l = saveButton->titleLabel()) l->setFont(platform::Font::system(15));
    saveButton->setTag(1);
    auto weak = weakAs<OVSettingUserNameViewController>();
    saveButton->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->save();
    });
    navigationItem().setRightBarButtonItem(platform::BarButtonItem::withCustomView(saveButton));
    if (viewBackg_) {
        viewBackg_->setBackgroundColor(Color::white());
        viewBackg_->layer().cornerRadius = 2;
        viewBackg_->layer().borderWidth = 1;
        viewBackg_->layer().borderColor = Color::rgba(131.0 / 255, 207.0 / 255, 43.0 / 255);
    }
    if (textName_) {
        const auto nick = OVUserInfo::sharedUser().nickname();
        // A missing and an empty nickname are treated alike: both put the localized word into the
        // field.
        textName_->setText(nick && !nick->empty() ? *nick : localized("Nickname"));
        textName_->setReturnKeyType(platform::ReturnKeyType::Done);
    }
    backgroundObserver_ = platform::NotificationCenter::shared().observe(
        platform::kApplicationDidEnterBackgroundNotification,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->appEnterIntoBackgroundHook();
        });
}

void OVSettingUserNameViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    if (textName_ && !tookKeyboard_) tookKeyboard_ = textName_->becomeFirstResponder();
}

// Closes the keyboard when the application goes to the background. The check leaves a controller
// alone whose view is not loaded.
void OVSettingUserNameViewController::appEnterIntoBackgroundHook() {
    if (isViewLoaded()) view()->endEditing(true);
}

// Leaves without saving; whatever was typed is dropped.
void OVSettingUserNameViewController::backView() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// The keyboard's Done key takes the same path as the Save button, with the same checks and toasts.
bool OVSettingUserNameViewController::textFieldShouldReturn(platform::TextField&) {
    save();
    return true;
}

// Weighs text by the nonzero bytes of its UTF-16 units. The letter a (0x0061) counts 1 and U+4E2D
// counts 2, so seven such Chinese characters weigh as much as fourteen letters. textFiledChanged()
// compares this weight with its limit of 14.
size_t OVSettingUserNameViewController::lenghtWithString(std::string_view text) {
    size_t n = 0;
    auto unit = [&n](char32_t u) {
        if (u & 0xFF) ++n;
        if (u >> 8) ++n;
    };
    for (char32_t cp : codePoints(text)) {
        if (cp >= 0x10000) {
            // Code points above U+FFFF are split into their surrogate pair and both halves are
            // weighed. U+1F601 becomes D83D DE01 and counts 4.
            const char32_t v = cp - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return n;
}

// Counts the code points from U+4E00 to U+9FA5, both ends included. Chinese punctuation such as
// U+3002 lies outside and is not counted, though it weighs 2 in lenghtWithString().
size_t OVSettingUserNameViewController::stringhasZH(std::string_view text) {
    size_t n = 0;
    for (char32_t cp : codePoints(text)) {
        if (cp >= 0x4E00 && cp <= 0x9FA5) ++n;
    }
    return n;
}

// Holds the text to a weight of 14. textNameStr_ is the last accepted text; a branch that accepts
// or shortens the input replaces it, the others leave it. The field is then set from it, so input
// no branch takes is undone.
void OVSettingUserNameViewController::textFiledChanged() {
    if (!textName_) return;
    const std::string text = textName_->text();
    const size_t weighted = lenghtWithString(text);
    if (keyboardPrimaryLanguage() == "zh-Hans") {
        // While a Chinese word is being composed the text is not final yet.
        if (textName_->hasMarkedText()) return;
        // At a weight of exactly 15 neither branch applies, so the field goes back to the last
        // accepted text.
        if (weighted <= 14) {
            textNameStr_ = text;
        } else if (weighted >= 16) {
            const size_t zh = stringhasZH(text);
            // Each Chinese character weighs one more than its single unit, so taking their number
            // from 13 bounds the result. Three of them with ten letters weigh 16; the first 10
            // units are kept and weigh at most 10 + 3 = 13. With none or more than six, the last
            // accepted text returns.
            if (zh >= 1 && zh <= 6) textNameStr_ = platform::text::prefix(text, 13 - zh);
        }
    } else if (weighted <= 14) {
        textNameStr_ = text;
    } else if (weighted == 15) {
        // One over the limit: the last character is cut, with all its units, so a surrogate pair
        // is not split. Fifteen letters become fourteen. A heavier text, such as twenty pasted
        // letters, is not cut but replaced by the last accepted one.
        const size_t units = platform::text::utf16Length(text);
        textNameStr_ = platform::text::prefix(
            text, units - platform::text::unitsOfCharacterBefore(text, units));
    }
    textName_->setText(textNameStr_);
}

void OVSettingUserNameViewController::save() {
    view()->endEditing(true);
    if (!textName_) return;
    // This editor announces no new name.
    sendNickname(*this, textName_->text(), {});
}

// ---- Change password -----------------------------------------------------------------------

std::shared_ptr<OVSettingPasswordViewController> OVSettingPasswordViewController::init() {
    return std::make_shared<OVSettingPasswordViewController>();
}

void OVSettingPasswordViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setTitle(localized("SettingPassword"));
    setBackBarWithImage(nullptr);
    auto weak = weakAs<OVSettingPasswordViewController>();
    setRightBarWithTitle(localized("Save"), [weak] {
        if (auto self = weak.lock()) self->save();
    });
    const double w = view()->bounds().width();
    const unsigned flexTop = platform::AutoresizingFlexibleTopMargin;
    auto panel = std::make_shared<platform::View>(Rect(12, 80, w - 24, 132));
    panel->setBackgroundColor(Color::white());
    panel->layer().cornerRadius = 2;
    panel->layer().borderWidth = 1;
    panel->layer().borderColor = Color::rgb255(220, 220, 220);
    panel->setAutoresizingMask(flexTop);
    // The two lines divide the 132-point panel into three rows of 44.
    for (double y : {44.0, 88.0}) {
        auto line = std::make_shared<platform::ImageView>(platform::Image::named("lineImage.png"));
        line->setFrame(Rect(0, y, w - 24, 0.5));
        panel->addSubview(line);
    }
    view()->addSubview(panel);

    // Whole points only: a 320-point view gives 185, so the fields run from 90 to 275.
    const double fieldWidth = std::trunc(w - 135);
    struct Row {
        double y;
        const char* label;
        const char* holder;
        platform::ReturnKeyType key;
    };
    // The positions are those of the screen, not of the panel: labels and fields are added to the
    // view after the panel and so lie over it. The order of the rows matters, because the fields
    // are assigned to their members by index below.
    const Row rows[] = {
        {80, "Old Password", "Enter the old password", platform::ReturnKeyType::Next},
        {125, "New Password", "Enter the new password", platform::ReturnKeyType::Next},
        {168, "Confirm Password", "Enter the new password again", platform::ReturnKeyType::Done},
    };
    std::shared_ptr<platform::TextField> fields[3];
    for (int i = 0; i < 3; ++i) {
        auto label = std::make_shared<platform::Label>(Rect(15, rows[i].y, 65, 45));
        label->setText(localized(rows[i].label));
        label->setTextAlignment(platform::TextAlignment::Right);
        label->setTextColor(Color::white(0.6));
        label->setFont(platform::Font::system(14));
        label->setAutoresizingMask(flexTop);
        view()->addSubview(label);
        fields[i] = passwordField(Rect(90, rows[i].y, fieldWidth, 45), localized(rows[i].holder),
                                  rows[i].key);
        // The action is stored in the field itself, so a strong pointer to the field would keep it
        // alive for good.
        std::weak_ptr<platform::TextField> weakField = fields[i];
        fields[i]->addAction(platform::ControlEventEditingDidEndOnExit, [weak, weakField] {
            auto self = weak.lock();
            auto f = weakField.lock();
            if (self && f) self->textFieldDone(*f);
        });
        view()->addSubview(fields[i]);
    }
    passwordOldText_ = fields[0];
    passwordNewText_ = fields[1];
    passwordNewAgainText_ = fields[2];

    // Sits 10 points under the last field, at 168 + 45 + 10 = 223, and ends 12 points from the
    // right edge, in line with the panel.
    seePasswordBtn_ = std::make_shared<platform::Button>(
        platform::ButtonType::Custom, Rect(w - 100, rows[2].y + 45 + 10, 88, 35));
    seePasswordBtn_->setTitle("显示密码");
    if (auto* l = seePasswordBtn_->titleLabel()) l->setFont(platform::Font::system(14));
    seePasswordBtn_->setTitleColor(Color::rgba(0, 174.0 / 255, 1.0));
    seePasswordBtn_->setAutoresizingMask(flexTop);
    seePasswordBtn_->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->SeePasswordBtn();
    });
    view()->addSubview(seePasswordBtn_);
}

void OVSettingPasswordViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    if (passwordOldText_ && !tookKeyboard_)
        tookKeyboard_ = passwordOldText_->becomeFirstResponder();
}

// Moves the focus from the old password to the new one and on to its repetition. The fields are
// told apart by address, and the last one closes the keyboard without saving.
void OVSettingPasswordViewController::textFieldDone(platform::TextField& field) {
    if (&field == passwordOldText_.get()) {
        passwordNewText_->becomeFirstResponder();
    } else if (&field == passwordNewText_.get()) {
        passwordNewAgainText_->becomeFirstResponder();
    } else {
        view()->endEditing(true);
    }
}

// An even count means the fields are masked, as passwordField() makes them, so this tap shows
// them; an odd count masks them again. The title names what the next tap will do.
void OVSettingPasswordViewController::SeePasswordBtn() {
    const bool show = seePasswordCount_ % 2 == 0;
    for (auto* f : {passwordOldText_.get(), passwordNewText_.get(), passwordNewAgainText_.get()})
        setSecureMode(*f, !show);
    seePasswordBtn_->setTitle(show ? "隐藏密码" : "显示密码");
    ++seePasswordCount_;
}

// The checks run from the first field to the last and stop at the first complaint, so one toast
// shows at a time and nothing is sent. The old password only has to be present; the length and
// character rules of checkPswValid() are left to the new one.
void OVSettingPasswordViewController::save() {
    view()->endEditing(true);
    const std::string oldPass = passwordOldText_->text();
    const std::string newPass = passwordNewText_->text();
    const std::string again = passwordNewAgainText_->text();
    if (oldPass.empty()) {
        showToast(1, localized("please input old password"));
        return;
    }
    if (newPass.empty() || again.empty()) {
        showToast(1, localized("password is nill"));
        return;
    }
    if (auto message = OVUserCenterUtility::checkPswValid(newPass)) {
        showToast(1, *message);
        return;
    }
    // Compared last, so a new password that breaks the rules is reported as such even when the
    // repetition differs too.
    if (newPass != again) {
        showToast(1, localized("the two passwords are not the same"));
        return;
    }
    showToast(0, "", false);
    auto weak = weakAs<OVSettingPasswordViewController>();
    OVMasterServerManager().changePassword(
        oldPass, newPass,
        [weak](const platform::Dict&) {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            // The message goes on the main window because this screen is popped right below and
            // would take a message on its own view with it. Its own view serves only when there is
            // no main window.
            platform::View* host = OVAppMainWindow();
            if (!host) host = self->view();
            auto hud = platform::ProgressHUD::showHUDAddedTo(host, true);
            hud->setMode(platform::ProgressHUDMode::Text);
            hud->setLabelText(localized("ok to change password"));
            // Without this the hidden HUD would stay behind as a subview of the window.
            hud->setRemoveFromSuperViewOnHide(true);
            hud->hide(true, 2.0);
            if (auto* nav = self->navigationController()) nav->popViewController(true);
        },
        [weak](const platform::Dict& reply) {
            auto self = weak.lock();
            if (!self) return;
            const auto& code = reply["errorCode"];
            // A reply without a numeric code counts as 0 and so ends in the last branch, which
            // shows the server's own text.
            const long long c = code.isNumber() ? code.integerValue() : 0;
            if (c == 223) {
                self->showToast(1, "修改密码失败，输入的旧密码错误");
            } else if (c == 1066) {
                self->showToast(1, "新旧密码不能一致");
            } else {
                self->showToast(1, textOf(reply, "errorMsg"));
            }
        });
}
