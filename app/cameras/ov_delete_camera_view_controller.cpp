/*
 * Builds the screen that removes one camera, and performs the removal. viewDidLoad lays out the
 * texts, the tick and the delete button, and both buttons report to btnClick, which tells them
 * apart by tag. A tick press changes agree_ together with the look and enabled state of the delete
 * button; an agreed delete press goes on to unbindCameraFromScreen, a free function that works on
 * any OVBaseViewController. Callbacks hold the screen weakly, so an answer that arrives after the
 * screen is gone does nothing.
 */
#include "app/cameras/ov_delete_camera_view_controller.h"

#include "app/cameras/ov_my_device_manager.h"
#include "app/service/ov_master_server_manager.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_input.h"

using platform::Color;
using platform::Rect;

namespace {

std::string localized(const char* key) {
    return platform::Resources::localizedString(key, "TesselOkavo", "");
}

const Color kDeleteRed = Color::rgb255(225, 43, 27);

std::shared_ptr<platform::Label> plainLabel(const Rect& frame, const std::string& text,
                                            double size) {
    auto label = std::make_shared<platform::Label>(frame);
    label->setText(text);
    label->setTextAlignment(platform::TextAlignment::Left);
    label->setBackgroundColor(Color::clear());
    label->setTextColor(Color::black());
    label->setFont(platform::Font::system(size));
    return label;
}

}  // namespace

std::shared_ptr<OVDeleteCameraViewController> OVDeleteCameraViewController::initWithSN(
    const std::string& sn) {
    auto screen = std::make_shared<OVDeleteCameraViewController>();
    screen->devSn_ = sn;
    return screen;
}

OVDeleteCameraViewController::OVDeleteCameraViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {}

void OVDeleteCameraViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    const double w = platform::Screen::bounds().size.width;
    platform::View* root = view();
    auto add = [root](const std::shared_ptr<platform::View>& v) {
        v->setAutoresizingMask(platform::AutoresizingFlexibleTopMargin);
        root->addSubview(v);
    };
    setTitle(localized("delete camera"));
    setBackBarWithImage(nullptr);

    add(plainLabel(Rect{20, 78, w - 120, 44}, localized("warning"), 16));

    auto explanation = std::make_shared<platform::TextView>(Rect{20, 105, w - 40, 200});
    explanation->setEditable(false);
    explanation->setBackgroundColor(Color::clear());
    explanation->setFont(platform::Font{"Arial", 13, false});
    explanation->setTextColor(Color::black());
    explanation->setText(localized("alarm"));
    add(explanation);

    add(plainLabel(Rect{20, 230, w - 120, 44}, localized("You sure you want to delete the camera"),
                   16));

    // The screen owns the buttons and the buttons own this handler; a strong capture would be a
    // cycle that keeps the screen alive.
    std::weak_ptr<OVDeleteCameraViewController> weak = weakAs<OVDeleteCameraViewController>();
    auto clicked = [weak](platform::Control& sender) {
        if (auto self = weak.lock()) self->btnClick(sender);
    };
    yesBtn_ =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect{0, 240, 64, 65});
    yesBtn_->setTag(kTickTag);
    yesBtn_->setImage(platform::Image::named("ico_NoBtn.png"));
    yesBtn_->addTarget(platform::ControlEventTouchUpInside, clicked);
    add(yesBtn_);
    // Zero goes with the unticked picture set above: btnClick reads an even count as "this press
    // ticks".
    count_ = 0;

    clauseLable_ = plainLabel(Rect{50, 260, 130, 25}, localized("I have read and knows"), 14);
    add(clauseLable_);

    auto remove =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect{20, 300, w - 40, 40});
    remove->setTitle(localized("delete camera"));
    remove->titleLabel()->setFont(platform::Font::system(19));
    remove->titleLabel()->setTextAlignment(platform::TextAlignment::Center);
    remove->setTitleColor(Color::white());
    remove->setBackgroundColor(Color::lightGray());
    remove->layer().cornerRadius = 6;
    remove->setTag(kDeleteTag);
    remove->addTarget(platform::ControlEventTouchUpInside, clicked);
    // Disabled and grey to match agree_ = false; btnClick changes all three together from here on.
    remove->setEnabled(false);
    add(remove);
    agree_ = false;
}

// Finds the button by its tag, since no field keeps it. The result is null before the view is
// loaded, or when the tagged view is not a Button, so callers must check it.
platform::Button* OVDeleteCameraViewController::deleteButton() const {
    if (!isViewLoaded()) return nullptr;
    return dynamic_cast<platform::Button*>(
        const_cast<OVDeleteCameraViewController*>(this)->view()->viewWithTag(kDeleteTag));
}

void OVDeleteCameraViewController::backView() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void OVDeleteCameraViewController::btnClick(platform::View& sender) {
    if (sender.tag() == kTickTag) {
        platform::Button* remove = deleteButton();
        // The parity is taken before the increment below: count_ 0 ticks, 1 clears, 2 ticks again.
        const bool set = count_ % 2 == 0;
        agree_ = set;
        yesBtn_->setImage(platform::Image::named(set ? "ico_YesBtn.png" : "ico_NoBtn.png"));
        if (remove) {
            remove->setEnabled(set);
            remove->setBackgroundColor(set ? kDeleteRed : Color::lightGray());
        }
        ++count_;
        return;
    }
    // agree_ is tested here as well as through the disabled button, because btnClick is public and
    // can be called with the delete button directly.
    if (sender.tag() != kDeleteTag || !agree_) return;
    unbindCameraFromScreen(*this, OVMyDeviceManager::sharedMyDeviceManager(), devSn_, 0);
}

void unbindCameraFromScreen(OVBaseViewController& screen, OVMyDeviceManager& manager,
                            const std::optional<std::string>& sn, double returnDelay) {
    // Checked before the spinner goes up, so this early return has nothing to dismiss.
    if (!OVMasterServerManager::reachable()) {
        screen.showToast(
            1, localized("The current network is unavailable, please check your network settings"));
        return;
    }
    // Both callbacks below begin by dismissing this spinner, so it has to be raised before the
    // request is sent.
    screen.showToastAttachToWindow(0, "", false);
    auto weak = screen.weakAs<OVBaseViewController>();
    manager.unbindDeviceSn(
        sn,
        [weak, returnDelay] {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            self->showToast(1, localized("Delete success"));
            // Locks the weak pointer again instead of keeping self: the user may leave during the
            // delay, and then there is no stack to unwind.
            auto toRoot = [weak] {
                auto s = weak.lock();
                if (!s) return;
                if (auto* nav = s->navigationController()) nav->popToRootViewController(true);
            };
            // A returnDelay of 1.5 leaves the success toast up for 1.5 seconds before the pop; 0
            // still goes through the main queue, so the pop does not run inside the manager's
            // callback.
            if (returnDelay > 0) {
                platform::mainQueue().after(returnDelay, toRoot);
            } else {
                platform::dispatchMain(toRoot);
            }
        },
        [weak](const std::string& message) {
            // A failure does not navigate or touch agree_, so the delete button stays usable for
            // another press.
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            self->showToast(1, message);
        });
}
