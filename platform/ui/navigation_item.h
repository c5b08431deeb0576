#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/object.h"

namespace platform {

class View;

enum class BarButtonSystemItem { None, FixedSpace, FlexibleSpace };
enum class BarButtonItemStyle { Plain, Bordered, Done };

// A button of a navigation bar: a title, a picture, a custom view or a space.
class BarButtonItem : public Object {
  public:
    using Action = std::function<void()>;

    static std::shared_ptr<BarButtonItem> withTitle(
        std::string title, Action action, BarButtonItemStyle style = BarButtonItemStyle::Plain);
    static std::shared_ptr<BarButtonItem> withImage(ImagePtr image, Action action);
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
    // A fixed space of `width` points; a negative width pulls the next item outward.
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);
    static std::shared_ptr<BarButtonItem> flexibleSpace();

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image) { image_ = std::move(image); }
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> v) { customView_ = std::move(v); }
    double width() const { return width_; }
    void setWidth(double w) { width_ = w; }
    BarButtonSystemItem systemItem() const { return systemItem_; }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle s) { style_ = s; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    void setAction(Action a) { action_ = std::move(a); }
    // Runs the action when enabled (the bar's button does this on a tap).
    void trigger();

  private:
    std::string title_;
    ImagePtr image_;
    std::shared_ptr<View> customView_;
    double width_ = 0;
    BarButtonSystemItem systemItem_ = BarButtonSystemItem::None;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    bool enabled_ = true;
    int tag_ = 0;
    Action action_;
};

using BarButtonItems = std::vector<std::shared_ptr<BarButtonItem>>;

// What a screen shows in the navigation bar while it is on top.
class NavigationItem {
  public:
    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> v);
    const BarButtonItems& leftBarButtonItems() const { return left_; }
    const BarButtonItems& rightBarButtonItems() const { return right_; }
    void setLeftBarButtonItems(BarButtonItems items);
    void setRightBarButtonItems(BarButtonItems items);
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const {
        return left_.empty() ? nullptr : left_.front();
    }
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const {
        return right_.empty() ? nullptr : right_.front();
    }
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides, bool animated = false);
    // The button shown on the next screen to come back to this one.
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return backItem_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool leftItemsSupplementBackButton() const { return supplementBack_; }
    void setLeftItemsSupplementBackButton(bool v);

    // The bar showing this item re-reads it on every change.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  private:
    void changed() {
        if (changed_) changed_();
    }
    std::string title_;
    std::shared_ptr<View> titleView_;
    BarButtonItems left_, right_;
    bool hidesBackButton_ = false;
    std::shared_ptr<BarButtonItem> backItem_;
    bool supplementBack_ = false;
    std::function<void()> changed_;
};

}  // namespace platform
