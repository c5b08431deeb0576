#pragma once

// The discover tab's root screen, as far as the tab bar needs it until the public-camera
// lists are built: a base screen that counts its reloads.

#include "app/foundation/ov_base_view_controller.h"

class OVHotViewController : public OVBaseViewController {
  public:
    static std::shared_ptr<OVHotViewController> init() {
        return std::make_shared<OVHotViewController>();
    }
    void viewDidLoad() override;
    void reloadData() override { ++reloads_; }
    void whenNetChanges(const platform::Notification&) override { ++reloads_; }
    int reloadCount() const { return reloads_; }

  private:
    int reloads_ = 0;
};
