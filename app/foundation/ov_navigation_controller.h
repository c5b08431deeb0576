#pragma once

// Every navigation stack the app builds: a blue, opaque bar with white 17-point titles;
// rotation and the status-bar style follow the screen on top.

#include <memory>
#include <string>

#include "platform/ui/navigation_controller.h"

class OVNavigationController : public platform::NavigationController {
  public:
    explicit OVNavigationController(std::shared_ptr<platform::ViewController> root = nullptr,
                                    std::string nibName = {});
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(unsigned orientation) const;
};
