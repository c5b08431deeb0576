#pragma once

// Removing one camera from the account on a screen of its own: a warning, a tick the user
// must set, and a delete button that only then works. Success goes back to the root of
// the navigation; a failure leaves everything as it was for another try.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"

class OVDeleteCameraViewController : public OVBaseViewController {
  public:
    static constexpr int kDeleteTag = 1;
    static constexpr int kTickTag = 4;

    static std::shared_ptr<OVDeleteCameraViewController> initWithSN(const std::string& sn);
    explicit OVDeleteCameraViewController(std::string nibName = {});

    void viewDidLoad() override;
    void backView() override;
    // The tick box (tag 4) and the delete button (tag 1) share this action.
    void btnClick(platform::View& sender);

    const std::string& devSn() const { return devSn_; }
    const std::shared_ptr<platform::Button>& yesBtn() const { return yesBtn_; }
    void setYesBtn(std::shared_ptr<platform::Button> b) { yesBtn_ = std::move(b); }
    const std::shared_ptr<platform::Label>& clauseLable() const { return clauseLable_; }
    void setClauseLable(std::shared_ptr<platform::Label> l) { clauseLable_ = std::move(l); }
    int32_t count() const { return count_; }
    bool agree() const { return agree_; }
    platform::Button* deleteButton() const;

  private:
    std::string devSn_;
    std::shared_ptr<platform::Button> yesBtn_;
    std::shared_ptr<platform::Label> clauseLable_;
    int32_t count_ = 0;
    bool agree_ = false;
};

class OVMyDeviceManager;

// Unbinds camera `sn` through `manager` behind a spinner on `screen`, as both screens that
// remove a camera do: nothing is sent while the network is down; a toast tells the outcome
// and a success returns the stack to its root `returnDelay` seconds later (0: on the main
// loop's next turn).
void unbindCameraFromScreen(OVBaseViewController& screen, OVMyDeviceManager& manager,
                            const std::optional<std::string>& sn, double returnDelay);
