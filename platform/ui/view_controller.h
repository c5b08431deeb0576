#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/navigation_item.h"
#include "platform/ui/view.h"

namespace platform {

class NavigationController;
class TabBarController;
class TabBarItem;

enum class ModalPresentationStyle {
    FullScreen,      // the presenter's view leaves the window and gets the disappear calls
    OverFullScreen,  // the presenter stays on screen underneath (alerts, sheets)
};

enum class StatusBarStyle { Default, LightContent };

enum InterfaceOrientationMask : unsigned {
    OrientationPortrait = 1 << 1,
    OrientationLandscapeLeft = 1 << 4,
    OrientationLandscapeRight = 1 << 3,
    OrientationPortraitUpsideDown = 1 << 2,
    OrientationAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4),
};

enum class AppearState { Disappeared, Appearing, Appeared, Disappearing };

// A screen: owns a view made on first use and hears, in the platform's order, when it
// appears and disappears through pushes, pops, presentations, root swaps and tab switches.
class ViewController : public Object {
  public:
    // A non-empty name loads the view from the interface builder registered under it.
    explicit ViewController(std::string nibName = {});
    ~ViewController() override;

    // The view, loaded on first use: loadView, then viewDidLoad.
    View* view();
    std::shared_ptr<View> viewPtr();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    const std::string& nibName() const { return nibName_; }

    // Life cycle, overridden by screens (call the base first, as with the platform).
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    virtual void willMoveToParentViewController(ViewController* parent) {}
    virtual void didMoveToParentViewController(ViewController* parent) {}
    AppearState appearState() const { return appearState_; }

    // Title: setting it also titles the navigation item and the tab bar item.
    const std::string& title() const { return title_; }
    virtual void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    TabBarItem& tabBarItem();
    void setTabBarItem(std::shared_ptr<TabBarItem> item);

    // Containment.
    ViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
        return children_;
    }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    // The nearest navigation / tab bar controller above this screen (or this one).
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

    // Modal presentation. Presenting from a screen that is not in a visible window, or
    // from one that already presents another, does nothing.
    void presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this screen presents, or, when it presents nothing, this screen.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    ViewController* presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { modalStyle_ = s; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    // The button a person presses to close this screen (a presented screen's done or close
    // button that is no bar item); the desktop's back key presses it. Not kept alive.
    View* closeControl() const { return closeControl_.lock().get(); }
    void setCloseControl(const std::shared_ptr<View>& control) { closeControl_ = control; }

    bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool v) { hidesBottomBarWhenPushed_ = v; }
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool v) { adjustsInsets_ = v; }

    // Questions the containers and the application ask.
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const { return OrientationAllButUpsideDown; }
    virtual unsigned preferredInterfaceOrientationForPresentation() const {
        return OrientationPortrait;
    }

    // Appearance transitions. Containers and windows call these; a screen calls them
    // only for its own child screens.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

  protected:
    // The children that appear and disappear with this screen (containers narrow it to the
    // visible one).
    virtual std::vector<ViewController*> appearanceChildren() const;
    // Places child views after this screen's view was laid out (containers).
    virtual void layoutChildViews() {}
    void setParent(ViewController* parent) { parent_ = parent; }
    // The frame a screen's view gets in its window.
    static Rect fullScreenFrame();

  private:
    friend class View;
    friend class Window;
    friend class NavigationController;
    friend class TabBarController;
    ViewController* rootAncestor();
    Window* windowForPresentation();

    std::string nibName_;
    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    std::string title_;
    NavigationItem navigationItem_;
    std::shared_ptr<TabBarItem> tabBarItem_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
    std::weak_ptr<View> closeControl_;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool hidesBottomBarWhenPushed_ = false;
    bool adjustsInsets_ = true;
    AppearState appearState_ = AppearState::Disappeared;
    bool appearAnimated_ = false;
};

}  // namespace platform
