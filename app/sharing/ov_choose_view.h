#pragma once

// The two-sided chooser of the discover tab's navigation bar: a background picture, a
// highlight that slides under the chosen side, and two buttons that act on touch-down.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"

class OVChooseView;

class OVChooseViewDelegate {
  public:
    virtual ~OVChooseViewDelegate() = default;
    // side 0 is the left button, 1 the right one.
    virtual void ChooseView(OVChooseView& view, int32_t side) = 0;
};

class OVChooseView : public platform::ImageView {
  public:
    static std::shared_ptr<OVChooseView> initWithOrigin(platform::Point origin,
                                                        const std::string& leftTitle,
                                                        const std::string& rightTitle);

    void setDelegate(std::weak_ptr<OVChooseViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<OVChooseViewDelegate> delegate() const { return delegate_.lock(); }
    platform::Button* leftTap() const { return leftTap_.lock().get(); }
    platform::Button* rightTap() const { return rightTap_.lock().get(); }
    platform::ImageView* chooseImageView() const { return chooseImageView_.lock().get(); }

    void btnLefttap();
    void btnRigthtap();
    // Left side looks chosen again, without animation.
    void defaultState();
    // The look of a chosen side, icons included, without telling the delegate.
    void showSide(int32_t side, bool animated);

  private:
    std::weak_ptr<OVChooseViewDelegate> delegate_;
    std::weak_ptr<platform::Button> leftTap_, rightTap_;
    std::weak_ptr<platform::ImageView> chooseImageView_;
    platform::Point highlightOrigin_;
};
