#pragma once

// The album tab's root screen, as far as the tab bar needs it until the album is built.

#include <memory>

#include "app/foundation/ov_base_view_controller.h"

class OVPubCameraViewController : public OVBaseViewController {
  public:
    static std::shared_ptr<OVPubCameraViewController> init() {
        return std::make_shared<OVPubCameraViewController>();
    }
    void viewDidLoad() override;
};
