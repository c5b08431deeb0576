#pragma once

// A widget alone on a screen of its own, in a shown key window, as the widget tests look
// at one.

#include <memory>
#include <optional>

#include "platform/ui/test_driver.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace appstart {

// The window keeps the screen; the test keeps the window while it looks.
inline std::shared_ptr<platform::Window> showViewAlone(
    platform::TestDriver& driver, std::shared_ptr<platform::View> view,
    std::optional<platform::Color> background = std::nullopt) {
    auto vc = std::make_shared<platform::ViewController>();
    if (background) vc->view()->setBackgroundColor(*background);
    vc->view()->addSubview(std::move(view));
    auto w = std::make_shared<platform::Window>();
    w->setRootViewController(vc);
    w->makeKeyAndVisible();
    driver.settle();
    return w;
}

}  // namespace appstart
