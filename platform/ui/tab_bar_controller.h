#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/view_controller.h"

namespace platform {

enum class TabBarItemPositioning { Automatic, Fill, Centered };

struct BarTextAttributes {
    std::optional<Color> color;
    std::optional<Font> font;
    std::optional<Color> shadowColor;
    std::optional<Size> shadowOffset;
};

class TabBarItem : public Object {
  public:
    TabBarItem() = default;
    TabBarItem(std::string title, ImagePtr image, ImagePtr selectedImage, int tag = 0);

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr i) { image_ = std::move(i); }
    const ImagePtr& selectedImage() const { return selectedImage_; }
    void setSelectedImage(ImagePtr i) { selectedImage_ = std::move(i); }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    const std::string& badgeValue() const { return badgeValue_; }
    void setBadgeValue(std::string b) { badgeValue_ = std::move(b); }
    Point titlePositionAdjustment() const { return titleAdjustment_; }
    void setTitlePositionAdjustment(Point offset) { titleAdjustment_ = offset; }
    EdgeInsets imageInsets() const { return imageInsets_; }
    void setImageInsets(EdgeInsets in) { imageInsets_ = in; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    void setTitleTextAttributes(const BarTextAttributes& a, unsigned state) {
        attributes_[state] = a;
    }
    // This item's own attributes for the state, else those set for every item.
    BarTextAttributes titleTextAttributes(unsigned state) const;

    // Attributes that every tab bar item of the app takes unless it has its own.
    static void setAppearanceTitleTextAttributes(const BarTextAttributes& a, unsigned state);
    static void resetAppearance();

  private:
    std::string title_;
    ImagePtr image_, selectedImage_;
    int tag_ = 0;
    std::string badgeValue_;
    Point titleAdjustment_;
    EdgeInsets imageInsets_;
    bool enabled_ = true;
    std::map<unsigned, BarTextAttributes> attributes_;
};

class TabBarController;

// One tab of the bar: a control the test driver taps.
class TabBarButton : public Control {
  public:
    TabBarButton(TabBarController* owner, size_t index);
    size_t index() const { return index_; }
    std::shared_ptr<TabBarItem> item() const;
    std::string displayText() const override;
    void touchUp(bool inside) override;

  private:
    friend class TabBarController;
    TabBarController* owner_;
    size_t index_;
};

class TabBar : public View {
  public:
    TabBar();
    const ImagePtr& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(ImagePtr i) { backgroundImage_ = std::move(i); }
    const ImagePtr& selectionIndicatorImage() const { return selectionIndicator_; }
    void setSelectionIndicatorImage(ImagePtr i) { selectionIndicator_ = std::move(i); }
    const ImagePtr& shadowImage() const { return shadowImage_; }
    void setShadowImage(ImagePtr i) { shadowImage_ = std::move(i); }
    const std::optional<Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { barTint_ = c; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { translucent_ = t; }
    TabBarItemPositioning itemPositioning() const { return positioning_; }
    void setItemPositioning(TabBarItemPositioning p) {
        positioning_ = p;
        setNeedsLayout();
    }
    double itemSpacing() const { return itemSpacing_; }
    void setItemSpacing(double s) {
        itemSpacing_ = s;
        setNeedsLayout();
    }
    double itemWidth() const { return itemWidth_; }
    void setItemWidth(double w) {
        itemWidth_ = w;
        setNeedsLayout();
    }
    std::vector<TabBarButton*> buttons() const;
    void layoutSubviews() override;

    static constexpr double kHeight = 49;

  private:
    friend class TabBarController;
    ImagePtr backgroundImage_, selectionIndicator_, shadowImage_;
    std::optional<Color> barTint_;
    bool translucent_ = true;
    TabBarItemPositioning positioning_ = TabBarItemPositioning::Automatic;
    double itemSpacing_ = 0;
    double itemWidth_ = 0;
};

class TabBarControllerDelegate {
  public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool tabBarControllerShouldSelect(TabBarController& tab, ViewController& vc) {
        return true;
    }
    // Called on every tap of a tab, the selected one included.
    virtual void tabBarControllerDidSelect(TabBarController& tab, ViewController& vc) {}
};

// Tabs, each a screen (usually a navigation stack); the selected one is on screen.
class TabBarController : public ViewController {
  public:
    TabBarController();
    explicit TabBarController(std::string nibName);
    ~TabBarController() override;

    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs,
                            bool animated = false);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
    size_t selectedIndex() const { return selected_; }
    // From code: no delegate calls. An index out of range is ignored.
    void setSelectedIndex(size_t index);
    ViewController* selectedViewController() const;
    void setSelectedViewController(const ViewController* vc);
    TabBar* tabBar();
    void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }

    // A finger on a tab (the tab's button calls this): asks the delegate, switches (a tap
    // on the selected navigation tab pops it to its root), then tells the delegate.
    bool tapTab(size_t index);

    // Hidden while a screen that hides the bottom bar is pushed in the selected tab.
    bool isTabBarHidden() const { return tabBarHidden_; }
    void setTabBarHidden(bool hidden);
    void tabBarItemsChanged();

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    StatusBarStyle preferredStatusBarStyle() const override;

  protected:
    void loadView() override;
    std::vector<ViewController*> appearanceChildren() const override;
    void layoutChildViews() override;

  private:
    void select(size_t index, bool animated);
    void rebuildButtons();

    std::vector<std::shared_ptr<ViewController>> tabs_;
    size_t selected_ = 0;
    std::shared_ptr<TabBar> tabBar_;
    std::shared_ptr<View> content_;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
    bool tabBarHidden_ = false;
};

}  // namespace platform
