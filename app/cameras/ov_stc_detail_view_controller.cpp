/*
 * Builds a form for a camera's name, location and description in code, and submit() sends the name
 * and location when the save button is tapped. The form serves two entries, a camera just added
 * and one being edited; isFromAddDevicePage_ decides the starting name and location and where
 * leaving goes. Typed text is held to its limits by the text callbacks, and the location can also
 * come from a picker screen that answers by notification. Each outcome of a save shows a timed
 * message, after which backBtnClick() takes the screen away.
 */
#include "app/foundation/ov_screen_hook.h"
#include "app/cameras/ov_stc_detail_view_controller.h"

#include "app/model/ov_device_info.h"
#include "app/cameras/ov_location_permission.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/cameras/ov_seting_camera_name_view_controller.h"
#include "app/foundation/ov_app_windows.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/foundation/string_helpers.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

using platform::Color;
using platform::Rect;

namespace {

// Built at the first call and shared by setLocationPickerOpener(), which fills it, and
// locationClick(), which uses it.
OVScreenHook<>& pickerHook() {
    static OVScreenHook<> hook("OVLocationController");
    return hook;
}

// The keyed texts of this form go through here, so the table's name stands in one place.
std::string localized(const char* key) {
    return platform::Resources::localizedString(key, "TesselOkavo");
}

std::shared_ptr<platform::Label> formLabel(const Rect& frame, const std::string& text) {
    auto label = std::make_shared<platform::Label>(frame);
    label->setText(text);
    label->setTextAlignment(platform::TextAlignment::Left);
    label->setBackgroundColor(Color::clear());
    label->setTextColor(Color::black());
    label->setFont(platform::Font::system(16));
    return label;
}

// Draws only the white frame. The field placed inside has a clear background and no border of its
// own, so the two look like one control.
std::shared_ptr<platform::View> fieldBox(const Rect& frame) {
    auto box = std::make_shared<platform::View>(frame);
    box->setBackgroundColor(Color::white());
    box->layer().cornerRadius = 2;
    box->layer().borderWidth = 1;
    box->layer().borderColor = Color::rgb255(220, 220, 220);
    return box;
}

// Correction and automatic capitals are off, so a name or place stays as typed. The return key
// reads Next, and for the name field textFieldShouldReturn() carries that out.
std::shared_ptr<platform::TextField> formField(const Rect& frame, const std::string& placeholder) {
    auto field = std::make_shared<platform::TextField>(frame);
    field->setPlaceholder(placeholder);
    field->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    field->setAutocorrectionType(platform::TextAutocorrectionType::No);
    field->setBackgroundColor(Color::clear());
    field->setFont(platform::Font::system(14));
    field->setAutocapitalizationType(platform::TextAutocapitalizationType::None);
    field->setBorderStyle(platform::TextBorderStyle::None);
    field->setKeyboardType(platform::KeyboardType::Default);
    field->setReturnKeyType(platform::ReturnKeyType::Next);
    field->setContentVerticalAlignment(platform::ContentVerticalAlignment::Center);
    return field;
}

}  // namespace

void OVSTCDetailViewController::setLocationPickerOpener(std::function<Screen()> opener) {
    pickerHook().set(std::move(opener));
}

// snNum matters only when deviceInfo is null: submit() then makes a record with that serial
// number. A record that is passed in is used as it is.
std::shared_ptr<OVSTCDetailViewController> OVSTCDetailViewController::initWithDeviceInfo(
    std::shared_ptr<OVDeviceInfo> deviceInfo, const std::string& snNum, bool isFromAddCamera) {
    auto screen = std::make_shared<OVSTCDetailViewController>();
    screen->deviceInfo_ = std::move(deviceInfo);
    screen->snNum_ = snNum;
    screen->isFromAddDevicePage_ = isFromAddCamera;
    return screen;
}

OVSTCDetailViewController::OVSTCDetailViewController() = default;

// Ends both observations with the screen. The callbacks hold the screen weakly as well, so a late
// call finds nothing to act on.
OVSTCDetailViewController::~OVSTCDetailViewController() {
    nameObserver_.remove();
    locationObserver_.remove();
}

void OVSTCDetailViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    platform::View* root = view();
    root->setBackgroundColor(Color::rgb255(240, 240, 240));
    setTitle(localized("camera detail info"));
    setBackBarWithImage(nullptr);
    std::weak_ptr<OVSTCDetailViewController> weak = weakAs<OVSTCDetailViewController>();

    sure_ = std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect{-10, 0, 40, 40});
    sure_->setTitle("保存");
    sure_->setTitleColor(Color::white());
    sure_->titleLabel()->setFont(platform::Font::system(15));
    // The screen owns the button and the button owns this action, so a strong pointer to the
    // screen would form a cycle and neither would be freed.
    sure_->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->submit();
    });
    navigationItem().setRightBarButtonItem(platform::BarButtonItem::withCustomView(sure_));

    const double width = platform::Screen::bounds().size.width;
    const double height = root->bounds().size.height;
    scroll_ = std::make_shared<platform::ScrollView>(Rect{0, 0, width, height});
    // The content is taller than the view, so the form can scroll: a view 480 points high gives
    // 545, and below system version 7 it gives 610.
    double contentHeight = height + 65;
    if (!platform::Screen::systemVersionAtLeast(7.0)) contentHeight += 65;
    scroll_->setContentSize({320, contentHeight});
    root->addSubview(scroll_);

    scroll_->addSubview(formLabel(Rect{10, 12, 220, 30}, localized("camera name")));
    auto nameBox = fieldBox(Rect{12, 50, width - 24, 44});
    scroll_->addSubview(nameBox);
    // Inset by 10 points on each side of its box: on a screen 320 points wide the box is 296 wide
    // and the field 276.
    nameText_ = formField(Rect{10, 0, nameBox->bounds().size.width - 20, 45},
                          localized("within 16 charactors"));
    nameText_->setDelegate(weakAs<platform::TextFieldDelegate>());
    nameBox->addSubview(nameText_);

    scroll_->addSubview(formLabel(Rect{10, 102, 220, 30}, "地理位置"));
    auto locationBox = fieldBox(Rect{12, 140, 294, 44});
    scroll_->addSubview(locationBox);
    // Keeps 80 points of the box free. The field is 294 - 80 = 214 wide and runs from 10 to 224,
    // where the 70-point button starts and ends flush with the box at 294.
    locationText_ =
        formField(Rect{10, 0, locationBox->bounds().size.width - 80, 45}, "请点击获取地理位置");
    locationBox->addSubview(locationText_);
    const Rect lf = locationText_->frame();
    locationButton_ = std::make_shared<platform::Button>(
        platform::ButtonType::Custom, Rect{lf.origin.x + lf.size.width, 0, 70, 43});
    locationButton_->setBackgroundColor(Color::lightGray());
    locationButton_->setTitle("获取地理位置");
    locationButton_->titleLabel()->setFont(platform::Font::system(10));
    locationButton_->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->locationClick();
    });
    locationBox->addSubview(locationButton_);

    scroll_->addSubview(formLabel(Rect{10, 195, 120, 30}, localized("camera description")));
    inputTextView_ = OVCountLimitTextView::initWithFrame(Rect{12, 230, 294, 106});
    inputTextView_->setPlaceholderText(localized("please input description info"));
    inputTextView_->setMaxCount(kDescriptionLimit);
    inputTextView_->setDelegate(weakAs<OVCountLimitTextViewDelegate>());
    inputTextView_->textView()->setReturnKeyType(platform::ReturnKeyType::Default);
    inputTextView_->textView()->setFont(platform::Font::system(14));
    inputTextView_->setBackgroundColor(Color::white());
    inputTextView_->setText(deviceInfo_ ? deviceInfo_->description().value_or("") : "");
    scroll_->addSubview(inputTextView_);

    // Catches taps on the empty parts of the form to put the keyboard away. It is added last and
    // would lie over the fields and take their taps, so it is sent to the back.
    auto background = std::make_shared<platform::Control>();
    background->setFrame(Rect{0, 0, 320, height});
    background->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->hidekeyboard();
    });
    scroll_->addSubview(background);
    scroll_->sendSubviewToBack(background.get());

    // A camera just added gets a ready-made name and an empty location, whatever its record holds.
    // The description was already filled from the record in both cases.
    if (isFromAddDevicePage_) {
        nameText_->setText("我的摄像机");
        locationText_->setText("");
    } else {
        nameText_->setText(deviceInfo_ ? deviceInfo_->title().value_or("") : "");
        locationText_->setText(deviceInfo_ ? deviceInfo_->location().value_or("") : "");
    }

    auto& center = platform::NotificationCenter::shared();
    // The address serves to pick out this field's notifications. A void pointer carries no type,
    // and the address of a base part can differ from that of the whole object, so the cast fixes
    // which one is compared.
    const void* field = static_cast<const platform::View*>(nameText_.get());
    nameObserver_ = center.observe(platform::kTextFieldTextDidChangeNotification, field,
                                   [weak](const platform::Notification&) {
                                       if (auto self = weak.lock()) self->textFiledChanged();
                                   });
    // Unlike the name observer, this one names no sender, so the picker needs no link to this
    // form.
    locationObserver_ = center.observe(kNotificationLocationDidSelectedName,
                                       [weak](const platform::Notification& n) {
                                           if (auto self = weak.lock()) self->setLocationName(n);
                                       });

    // The manager is kept in a member so that it outlives this method. The request for permanent
    // access exists only from system version 8, hence the inner check.
    if (OVLocationManager::needsPermission()) {
        locationManager_ = std::make_shared<OVLocationManager>();
        if (platform::Screen::systemVersionAtLeast(8.0)) {
            locationManager_->requestAlwaysAuthorization();
        }
    }
}

// keyboardTaken_ is set only when the field really took the keyboard: a failed try is repeated at
// the next appearance, while coming back from the location picker after a success does not bring
// the keyboard up again.
void OVSTCDetailViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    // The field can take the keyboard only once the screen is in a window.
    if (!keyboardTaken_ && nameText_) keyboardTaken_ = nameText_->becomeFirstResponder();
}

// ---- typing ----------------------------------------------------------------------------

bool OVSTCDetailViewController::textFieldShouldChangeCharacters(platform::TextField& field,
                                                                platform::TextRange range,
                                                                const std::string& replacement) {
    // Deletions pass even when the text is already over the limit, or the user could not shorten
    // it.
    if (replacement.empty()) return true;
    const size_t length = platform::text::utf16Length(field.text());
    // Lengths count UTF-16 units, so an emoji outside the basic plane counts as two. The clamp
    // keeps the unsigned subtraction below from wrapping round. With a limit of 16, replacing 3 of
    // 15 units by 4 gives 15 - 3 + 4 = 16 and passes; replacing them by 5 gives 17 and is refused.
    const size_t replaced = std::min(range.length, length);
    return length - replaced + platform::text::utf16Length(replacement) <= kNameLimit;
}

void OVSTCDetailViewController::textFiledChanged() {
    // Second guard on the name's length, run after the text has changed. Marked text is an input
    // method's unfinished composition, such as pinyin letters not yet turned into characters;
    // cutting it would break the typing, so the check waits until it is committed.
    if (!nameText_ || nameText_->hasMarkedText()) return;
    if (platform::text::utf16Length(nameText_->text()) > kNameLimit) {
        nameText_->setText(platform::text::prefix(nameText_->text(), kNameLimit));
    }
}

// Next moves the keyboard to the description, but only while the name is within its limit.
bool OVSTCDetailViewController::textFieldShouldReturn(platform::TextField& field) {
    if (platform::text::utf16Length(field.text()) <= kNameLimit && inputTextView_) {
        inputTextView_->textView()->becomeFirstResponder();
    }
    return true;
}

// The same rule as textFiledChanged(), counted against kDescriptionLimit; an unfinished
// composition is left alone here too.
void OVSTCDetailViewController::textViewDidChange(platform::TextView& textView) {
    if (textView.hasMarkedText()) return;
    if (platform::text::utf16Length(textView.text()) > kDescriptionLimit) {
        // Whole characters only: a pair is never split.
        textView.setText(platform::text::prefix(textView.text(), kDescriptionLimit));
    }
}

void OVSTCDetailViewController::hidekeyboard() {
    view()->endEditing(true);
}

// ---- saving ----------------------------------------------------------------------------

void OVSTCDetailViewController::raiseOnSmallScreen(platform::ProgressHUD& hud) {
    // These are pixels, not points: 640 by 960 is the 3.5-inch Retina screen, where the message
    // moves up by 50. Other screens keep its place.
    const platform::Size mode = platform::Screen::currentModeSize();
    if (mode.width == 640 && mode.height == 960) hud.setYOffset(-50);
}

// Uses the same delay as the message in showMessageThenLeave(), so the message and the screen go
// at about the same time. The weak pointer makes the task do nothing if the screen is already
// gone.
void OVSTCDetailViewController::leaveLater() {
    std::weak_ptr<OVSTCDetailViewController> weak = weakAs<OVSTCDetailViewController>();
    platform::mainQueue().after(kLeaveDelay, [weak] {
        if (auto self = weak.lock()) self->backBtnClick();
    });
}

// The shared ending of submit(): shows a text, closes the keyboard and schedules leaving. A null
// target falls back to the screen's own view. progressHUD_ is overwritten, so a spinner still
// showing must be hidden by the caller first.
void OVSTCDetailViewController::showMessageThenLeave(platform::View* on, const std::string& text,
                                                     bool raise) {
    if (!on) on = view();
    progressHUD_ = platform::ProgressHUD::showHUDAddedTo(on, true);
    progressHUD_->setMode(platform::ProgressHUDMode::Text);
    progressHUD_->setDetailsLabelText(text);
    progressHUD_->setRemoveFromSuperViewOnHide(true);
    view()->endEditing(true);
    progressHUD_->hide(true, kLeaveDelay);
    if (raise) raiseOnSmallScreen(*progressHUD_);
    leaveLater();
}

// The name is trimmed at both ends, so one made only of spaces counts as empty; nothing is sent
// then, and the message is followed by leaving. Otherwise a spinner without a time limit stays up
// until one of the two callbacks hides it.
void OVSTCDetailViewController::submit() {
    const std::string name =
        AdditionsFunction::trimBeginAndEnd(nameText_ ? nameText_->text() : std::string())
            .value_or("");
    if (name.empty()) {
        showMessageThenLeave(view(), localized("camera name can not be whitespace"), true);
        return;
    }
    progressHUD_ = platform::ProgressHUD::showHUDAddedTo(view(), true);
    progressHUD_->setMode(platform::ProgressHUDMode::Indeterminate);
    progressHUD_->setRemoveFromSuperViewOnHide(true);
    raiseOnSmallScreen(*progressHUD_);
    const std::string location = locationText_ ? locationText_->text() : std::string();
    // Without a record there is nothing to say which camera is meant, so one is made with the
    // serial number given at creation. It stays in deviceInfo_ whatever the outcome.
    if (!deviceInfo_) {
        deviceInfo_ = OVDeviceInfo::init();
        deviceInfo_->setSn(snNum_);
    }
    std::weak_ptr<OVSTCDetailViewController> weak = weakAs<OVSTCDetailViewController>();
    OVMyDeviceManager::sharedMyDeviceManager().modifyDeviceInfo(
        deviceInfo_, name, location,
        [weak](const platform::Dict&) {
            auto self = weak.lock();
            if (!self) return;
            // Must come before showMessageThenLeave(), which replaces progressHUD_ and with it the
            // only pointer held here to the spinner.
            if (self->progressHUD_) self->progressHUD_->hide(true);
            // The record already holds what was sent and stored.
            platform::View* window = OVAppMainWindow();
            // Shown on the app's main window when there is one, so the message does not depend on
            // this screen's view, which leaves at about the same moment.
            self->showMessageThenLeave(window ? window : self->view(), "摄像机描述更改成功！",
                                       false);
        },
        [weak](const std::string& message) {
            auto self = weak.lock();
            if (!self) return;
            if (self->progressHUD_) self->progressHUD_->hide(true);
            self->showMessageThenLeave(self->view(), message, true);
        });
}

// ---- location and leaving ----------------------------------------------------------------

void OVSTCDetailViewController::locationClick() {
    // The picker gets a navigation controller of its own because it is presented over this screen,
    // not pushed. Its choice comes back as a notification handled by setLocationName(). Without a
    // picker the tap does nothing.
    auto picker = pickerHook().open();
    if (!picker) return;
    presentViewController(std::make_shared<OVNavigationController>(picker), true);
}

void OVSTCDetailViewController::setLocationName(const platform::Notification& notification) {
    // Only a text under "name" is taken; otherwise the field keeps what it had. The choice goes
    // into the field alone, and the record is not involved until submit() reads the field.
    const platform::Value& name = notification.userInfo["name"];
    if (locationText_ && name.isText()) locationText_->setText(name.text());
}

// Goes through backBtnClick(), so this way out follows the same two routes as the timed one.
void OVSTCDetailViewController::backView() {
    backBtnClick();
}

// Editing returns to the screen before. After adding a camera the whole pairing path is dropped by
// going to the root, and the refresh notification is posted so that the camera list can take in
// the new camera, even when there is no navigation controller.
void OVSTCDetailViewController::backBtnClick() {
    auto* nav = navigationController();
    if (!isFromAddDevicePage_) {
        if (nav) nav->popViewController(true);
        return;
    }
    // Popping can release the navigation controller's hold on this screen; this pointer keeps the
    // object alive until the method has returned.
    auto keep = sharedAs<OVSTCDetailViewController>();
    if (nav) nav->popToRootViewController(true);
    platform::NotificationCenter::shared().post(kNotificationRefreshCameraList);
}
