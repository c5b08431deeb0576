#pragma once

// The app's pull-to-refresh look: a camera picture in place of the arrow and a second
// picture over it that turns by pi/6 every 0.1 s while the list refreshes.

#include <functional>
#include <memory>
#include <utility>

#include "platform/foundation/runloop.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/image.h"
#include "platform/ui/refresh.h"

// The turning picture of one header or footer.
class OVRefreshTurning {
  public:
    explicit OVRefreshTurning(platform::RefreshComponent& owner) : owner_(owner) {}

    // The turning picture ("refreshAnimation.png"), made on first use and added to the
    // header or footer, which keeps it.
    platform::ImageView* arrowAnimationImage();
    // Starts the turning (a first step at once) or stops it (upright again).
    void imageViewAnimationWhenRefresh(bool start);
    // One step: pi/6 further.
    void imageViewStartAnimationWhenRefresh();
    bool isTurning() const { return timer_.isValid(); }

    void layout();
    void stateDidChange(platform::RefreshState oldState, platform::RefreshState newState);

  private:
    platform::RefreshComponent& owner_;
    std::weak_ptr<platform::ImageView> animation_;
    platform::Timer timer_;
    uint64_t generation_ = 0;
};

// A platform header or footer in the app's look: the camera picture in place of the arrow,
// the turning picture over it.
template <class Base, class Self>
class OVTurningRefresh : public Base {
  public:
    OVTurningRefresh() {
        platform::ImageView* arrow = this->arrowView();
        arrow->setImage(platform::Image::named("refreshCamera.png"));
        if (arrow->image()) arrow->setBounds({{0, 0}, arrow->image()->size()});
    }
    static std::shared_ptr<Self> withAction(platform::RefreshComponent::Action action) {
        auto made = std::make_shared<Self>();
        made->setRefreshingAction(std::move(action));
        return made;
    }
    OVRefreshTurning& turning() { return turning_; }
    void layoutSubviews() override {
        Base::layoutSubviews();
        turning_.layout();
    }

  protected:
    void stateDidChange(platform::RefreshState oldState, platform::RefreshState newState) override {
        Base::stateDidChange(oldState, newState);
        turning_.stateDidChange(oldState, newState);
    }

  private:
    OVRefreshTurning turning_{*this};
};

class OVRefreshHeader : public OVTurningRefresh<platform::RefreshHeader, OVRefreshHeader> {};

class OVRefreshFooter : public OVTurningRefresh<platform::RefreshFooter, OVRefreshFooter> {};
