#include "platform/ui/orientation.h"

#include <mutex>

#include "platform/foundation/notifications.h"
#include "platform/foundation/reset.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

void ensureResetHook() {
    static std::once_flag once;
    std::call_once(once,
                   [] { registerResetHook("platform.ui.orientation", &Device::resetForTesting); });
}

// The screen that decides about turning: the top of the key window, asked through its
// containers (which answer for the screen they show).
ViewController* deciding() {
    Window* w = Application::shared().keyWindow();
    if (!w) return nullptr;
    ViewController* top = w->topViewController();
    return top;
}

}  // namespace

Device& Device::current() {
    static Device* device = new Device();
    ensureResetHook();
    return *device;
}

void Device::beginGeneratingDeviceOrientationNotifications() {
    ++generating_;
}

void Device::endGeneratingDeviceOrientationNotifications() {
    if (generating_ > 0) --generating_;
}

void Device::setOrientation(DeviceOrientation o) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (o == orientation_) return;
    orientation_ = o;
    if (generating_ > 0)
        NotificationCenter::shared().post(kDeviceOrientationDidChangeNotification, this);
    InterfaceOrientation turned = interfaceOrientationFor(o);
    if (turned == InterfaceOrientation::Unknown || turned == interface_) return;
    ViewController* vc = deciding();
    if (vc && (!vc->shouldAutorotate() ||
               (vc->supportedInterfaceOrientations() & orientationMaskFor(turned)) == 0)) {
        return;
    }
    interface_ = turned;
    NotificationCenter::shared().post(kStatusBarOrientationDidChangeNotification, this);
}

void Device::resetForTesting() {
    Device& d = current();
    d.orientation_ = DeviceOrientation::Portrait;
    d.interface_ = InterfaceOrientation::Portrait;
    d.generating_ = 0;
}

InterfaceOrientation interfaceOrientationFor(DeviceOrientation o) {
    switch (o) {
        case DeviceOrientation::Portrait:
            return InterfaceOrientation::Portrait;
        case DeviceOrientation::PortraitUpsideDown:
            return InterfaceOrientation::PortraitUpsideDown;
        case DeviceOrientation::LandscapeLeft:
            return InterfaceOrientation::LandscapeRight;
        case DeviceOrientation::LandscapeRight:
            return InterfaceOrientation::LandscapeLeft;
        default:
            return InterfaceOrientation::Unknown;
    }
}

unsigned orientationMaskFor(InterfaceOrientation o) {
    switch (o) {
        case InterfaceOrientation::Portrait:
            return OrientationPortrait;
        case InterfaceOrientation::PortraitUpsideDown:
            return OrientationPortraitUpsideDown;
        case InterfaceOrientation::LandscapeLeft:
            return OrientationLandscapeLeft;
        case InterfaceOrientation::LandscapeRight:
            return OrientationLandscapeRight;
        default:
            return 0;
    }
}

void setNeedsStatusBarAppearanceUpdate() {
    ViewController* vc = deciding();
    if (!vc) return;
    Application::shared().setStatusBarStyle(vc->preferredStatusBarStyle());
    Application::shared().setStatusBarHidden(vc->prefersStatusBarHidden());
}

}  // namespace platform
