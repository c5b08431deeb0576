/*
 * Puts up one text field holding the current public name and turns a press of the save button into
 * a rename request. The text passes three checks in order, for empty, too long and blank only, and
 * the first that fails shows its message and ends the attempt. An accepted name goes out trimmed.
 * On success it is broadcast, confirmed on screen and followed by a step back, while a failure
 * leaves the field up for another try.
 */
#include "app/sharing/ov_setting_pub_view_controller.h"

#include "app/model/ov_device_info.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/foundation/string_helpers.h"
#include "app/sharing/ov_public_title.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::Rect;

void OVSettingPubViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::rgb255(236, 236, 236));
    setTitle("修改公共摄像机");
    setBackBarWithImage(nullptr);

    const double width = platform::Screen::bounds().width();
    auto field = boxedTextField(Rect(10, 10, width - 20, 44), "请输入公共摄像头的名称");
    field->setContentVerticalAlignment(platform::ContentVerticalAlignment::Center);
    // Read once, as the view loads: a title set after that does not reach the field.
    field->setText(titlePub_.value_or(""));
    field->setDelegate(weakAs<platform::TextFieldDelegate>());
    view()->addSubview(field);
    nameTextField_ = field;

    // Held weakly so that the button's handler does not keep the screen alive. The screen must
    // already be owned by a shared_ptr here, as init() arranges.
    std::weak_ptr<OVSettingPubViewController> weak = sharedAs<OVSettingPubViewController>();
    setRightBarWithTitle("保存", [weak] {
        if (auto self = weak.lock()) self->save();
    });
}

void OVSettingPubViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

void OVSettingPubViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    // A screen being pushed is told it will appear before it joins the stack.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

void OVSettingPubViewController::save() {
    view()->endEditing(true);
    const double offset = platform::Screen::bounds().height() == 480 ? 150 : 200;
    auto field = nameTextField_.lock();
    const std::string text = field ? field->text() : std::string();
    if (text.empty()) {
        showHUDAddedTo(view(), "名称不能为空", offset);
        return;
    }
    // The length is that of the raw text, blanks at both ends included, and a length equal to the
    // limit is already refused.
    if (OVPublicTitle::lenghtWithString(text) >= OVPublicTitle::kRefusedLength) {
        showHUDAddedTo(view(), "名称修改失败，名称长度不合法", offset);
        return;
    }
    // Only the trimmed text travels on: " yard " is sent as "yard", and a single space passes the
    // empty check above but is stopped below.
    const std::string name = AdditionsFunction::trimBeginAndEnd(text).value_or("");
    if (name.empty()) {
        showToast(1, platform::Resources::localizedString("camera name can not be whitespace",
                                                          "TesselOkavo", ""));
        return;
    }
    showToast(0, "正在保存...");
    std::weak_ptr<OVSettingPubViewController> weak = sharedAs<OVSettingPubViewController>();
    OVMyDeviceManager::sharedMyDeviceManager().modifyPubDeviceInfo(
        deviceInfo_, name, std::nullopt,
        [weak, name](const platform::Dict&) {
            // The manage screen keeps the name; it hears of it even when this screen is gone.
            platform::NotificationCenter::shared().post(kNotificationTitlePub, nullptr,
                                                        platform::Dict{{"titlePub", name}});
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            self->showToast(1, "保存成功");
            self->view()->endEditing(true);
            // Two seconds leave the message readable before the screen goes. The user may leave
            // sooner, hence the second lock.
            platform::mainQueue().after(2, [weak] {
                if (auto s = weak.lock()) s->backView();
            });
        },
        [weak](const std::string& message) {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            self->showToast(1, message);
        });
}
