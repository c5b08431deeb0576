#pragma once

// A spinner turning on the login screen's button, where the app shows one while it signs in:
// the screen around it stands still, so each of its steps is drawn again in its box alone.

#include <memory>

#include "platform/ui/basic_views.h"
#include "platform/ui/window.h"

namespace benchsupport {

// Shown in the key window and turning; the caller takes it away.
inline std::shared_ptr<platform::ActivityIndicatorView> turnSpinnerOnTheLoginButton() {
    auto spinner = std::make_shared<platform::ActivityIndicatorView>(
        platform::ActivityIndicatorStyle::WhiteLarge);
    spinner->setColor(platform::Color::gray());
    spinner->setFrame({169, 315, 37, 37});
    platform::Application::shared().keyWindow()->addSubview(spinner);
    spinner->startAnimating();
    return spinner;
}

}  // namespace benchsupport
