#pragma once

// The layout every pairing step's layout file starts from: the step's own blue title bar
// (back, title, help) that slides by one constraint, the main button at the bottom with its
// margins, and the hint above it.

#include <memory>
#include <string>

#include "app/pairing/ov_base_add_camera_view_controller.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/view.h"

namespace pairingscreen {

struct StepLayout {
    std::shared_ptr<platform::View> view;
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Button> backButton, helpButton;
    OVBaseAddCameraViewController::StepOutlets outlets;
};

inline const platform::Color kPairingBlue = platform::Color::rgb255(0, 174, 255);
inline const platform::Color kPairingDark = platform::Color::rgb255(67, 67, 67);

// An empty `nextTitle` leaves the main button out, an empty `tip` the hint.
StepLayout makeStepLayout(const std::string& title, const std::string& nextTitle,
                          const std::string& tip, bool withHelp = true);

// A label of the content area.
std::shared_ptr<platform::Label> contentLabel(const platform::Rect& frame, const std::string& text,
                                              double fontSize = 16);

// A press on `button` (if any) runs `action` on the screen while it lives.
template <class Screen>
void wire(const std::shared_ptr<platform::Button>& button, const std::weak_ptr<Screen>& screen,
          void (Screen::*action)()) {
    if (!button) return;
    button->addAction(platform::ControlEventTouchUpInside, [screen, action] {
        if (auto s = screen.lock()) ((*s).*action)();
    });
}

}  // namespace pairingscreen
