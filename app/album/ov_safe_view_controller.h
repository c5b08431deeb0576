#pragma once

// The home-protection tab's root screen, made from its layout file
// "OVSafeViewController"; a plain page until the album subsystem fills it.

#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"

class OVSafeViewController : public OVBaseViewController {
  public:
    static std::shared_ptr<OVSafeViewController> initWithNibName(
        const std::string& nibName = "OVSafeViewController");
    explicit OVSafeViewController(std::string nibName);
};
