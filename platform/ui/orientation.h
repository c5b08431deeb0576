#pragma once

#include "platform/ui/view_controller.h"

namespace platform {

// The platform's numbers.
enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,  // home button on the right
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

enum class InterfaceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,  // follows DeviceOrientation::LandscapeLeft
    LandscapeLeft = 4,
};

// Posted on the default centre with the device as sender.
inline constexpr const char* kDeviceOrientationDidChangeNotification =
    "DeviceOrientationDidChangeNotification";
inline constexpr const char* kStatusBarOrientationDidChangeNotification =
    "StatusBarOrientationDidChangeNotification";

// The phone as a whole: how it is held. Orientation news is posted only between begin and
// end of generating them (counted, as the platform counts them).
class Device {
  public:
    static Device& current();

    DeviceOrientation orientation() const {
        return generating_ > 0 ? orientation_ : DeviceOrientation::Unknown;
    }
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();

    // The test driver turns the phone: the orientation changes, the news is posted (when
    // generated), and the interface turns with it when the screen on top allows it.
    void setOrientation(DeviceOrientation orientation);

    // Where the interface (and the status bar) points. Portrait until the screen on top
    // lets it turn.
    InterfaceOrientation interfaceOrientation() const { return interface_; }
    static bool isPortrait(InterfaceOrientation o) {
        return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
    }

    static void resetForTesting();

  private:
    Device() = default;
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
    InterfaceOrientation interface_ = InterfaceOrientation::Portrait;
    int generating_ = 0;
};

// The interface orientation a device orientation turns the screen to (Unknown for face up
// or down), and the mask bit it needs among supportedInterfaceOrientations.
InterfaceOrientation interfaceOrientationFor(DeviceOrientation o);
unsigned orientationMaskFor(InterfaceOrientation o);

// Takes the status bar's style and visibility from the screen on top of the key window
// (preferredStatusBarStyle, prefersStatusBarHidden), as the platform does when a screen
// asks for an update.
void setNeedsStatusBarAppearanceUpdate();

}  // namespace platform
