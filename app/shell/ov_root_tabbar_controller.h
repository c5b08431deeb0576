#pragma once

// The signed-in user's root: four tabs, each a navigation stack of its own (my cameras,
// my album, home protection, discover), and the sheet that accepts a camera shared
// through a WeChat invitation.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/tab_bar_controller.h"

class OVHotViewController;
class OVMineCameraViewController;
class OVNavigationController;
class OVShareView;

class OVRootTabbarController : public platform::TabBarController {
  public:
    using Text = std::optional<std::string>;

    OVRootTabbarController();

    void loadView() override;
    bool shouldAutorotate() const override { return true; }
    bool shouldAutorotateToInterfaceOrientation(unsigned orientation) const;

    // Takes the previous sheet off the screen and shows the invitation sheet with the
    // inviter's name; its accept button sends the code to the camera list manager. An
    // invitation without a share code has nothing to accept and shows no sheet.
    void showAcceptView(const Text& shareCode, const Text& shareUser);
    const std::shared_ptr<OVShareView>& currentShareView() const { return currentShareView_; }
    void setCurrentShareView(std::shared_ptr<OVShareView> v) { currentShareView_ = std::move(v); }

    // The tabs' screens the shell's hooks act on, once the tabs are built.
    std::shared_ptr<OVMineCameraViewController> cameraList() const { return cameraList_.lock(); }
    std::shared_ptr<OVHotViewController> discover() const { return discover_.lock(); }
    // The discover screen's stack: the last tab.
    std::shared_ptr<OVNavigationController> discoverStack() const {
        return stacks_.empty() ? nullptr : stacks_.back().lock();
    }
    // The tab's own navigation stack when `tab` is one of this bar's tabs, or none.
    std::shared_ptr<OVNavigationController> stackOf(const platform::ViewController& tab) const;

  private:
    void buildTabs();
    std::shared_ptr<OVShareView> currentShareView_;
    std::weak_ptr<OVMineCameraViewController> cameraList_;
    std::weak_ptr<OVHotViewController> discover_;
    std::vector<std::weak_ptr<OVNavigationController>> stacks_;
};
