#pragma once

// The my-cameras tab's root screen. So far a base screen that shows the camera list's
// count in its title and reloads when the user changes; the list, its cells and buttons
// come with the my-cameras work.

#include <memory>

#include "app/foundation/ov_base_view_controller.h"

class OVMineCameraViewController : public OVBaseViewController {
  public:
    static std::shared_ptr<OVMineCameraViewController> init() {
        return std::make_shared<OVMineCameraViewController>();
    }
    void viewDidLoad() override;
    void refresh() override;
    void reloadData() override;
    int refreshCount() const { return refreshes_; }
    int reloadCount() const { return reloads_; }

  private:
    void updateTitle();
    int refreshes_ = 0;
    int reloads_ = 0;
    platform::ObserverToken exchangeObserver_;
};
