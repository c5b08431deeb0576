#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/view_controller.h"

namespace platform {

enum class BarStyle { Default, Black };

class NavigationController;

// The bar at the top of a navigation stack, showing the top screen's navigation item:
// its title (or title view), left and right items, and a back button when there is a
// screen to go back to.
class NavigationBar : public View {
  public:
    explicit NavigationBar(NavigationController* owner = nullptr);

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s) { barStyle_ = s; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t);
    const std::optional<Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { barTint_ = c; }
    const BarTextAttributes& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(const BarTextAttributes& a) {
        titleAttributes_ = a;
        setNeedsLayout();
    }
    // Background for the default bar metrics; the shared appearance's when not set.
    ImagePtr backgroundImage() const;
    void setBackgroundImage(ImagePtr image) { backgroundImage_ = std::move(image); }
    const ImagePtr& shadowImage() const { return shadowImage_; }
    void setShadowImage(ImagePtr i) { shadowImage_ = std::move(i); }
    static void setAppearanceBackgroundImage(ImagePtr image);
    static void resetAppearance();

    // What the bar shows now (after a layout).
    View* titleView();
    Button* backButton();
    std::vector<View*> leftItemViews();
    std::vector<View*> rightItemViews();

    void layoutSubviews() override;
    std::string describe() const override;

    static constexpr double kHeight = 44;

  private:
    friend class NavigationController;
    void rebuild();

    NavigationController* owner_;
    BarStyle barStyle_ = BarStyle::Default;
    bool translucent_ = true;
    std::optional<Color> barTint_;
    BarTextAttributes titleAttributes_;
    ImagePtr backgroundImage_, shadowImage_;
    std::shared_ptr<View> title_;
    std::shared_ptr<Button> back_;
    std::vector<std::shared_ptr<View>> left_, right_;
};

class NavigationControllerDelegate {
  public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShow(NavigationController& nav, ViewController& vc,
                                              bool animated) {}
    virtual void navigationControllerDidShow(NavigationController& nav, ViewController& vc,
                                             bool animated) {}
};

// A stack of screens; the top one is on screen.
class NavigationController : public ViewController {
  public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr,
                                  std::string nibName = {});
    ~NavigationController() override;

    // Platform order: old top will disappear, new will appear, old did disappear, new did
    // appear. A screen already in a stack is not pushed again.
    void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
    // The removed screen, or null when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* vc,
                                                                     bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    ViewController* topViewController() const {
        return stack_.empty() ? nullptr : stack_.back().get();
    }
    // The top screen, or what it presents.
    ViewController* visibleViewController() const;

    NavigationBar* navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }

    // Whether the tab bar stays hidden for this stack: some screen of a stack deeper than
    // its root asks for it.
    bool hidesBottomBarForStack() const;

    StatusBarStyle preferredStatusBarStyle() const override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

  protected:
    void loadView() override;
    std::vector<ViewController*> appearanceChildren() const override;
    void layoutChildViews() override;

  private:
    // Replaces the stack, running the appearance calls between the old and new top.
    void transition(std::vector<std::shared_ptr<ViewController>> newStack, bool animated);
    void watchTopItem();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<View> content_;
    bool barHidden_ = false;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
};

}  // namespace platform
