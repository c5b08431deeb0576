#pragma once

// The app's pull-to-refresh look: a camera picture in place of the arrow and a second
// picture over it that turns by pi/6 every 0.1 s while the list refreshes.

#include <functional>
#include <memory>

#include "platform/foundation/runloop.h"
#include "platform/ui/basic_views.h"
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

class OVRefreshHeader : public platform::RefreshHeader {
  public:
    OVRefreshHeader();
    static std::shared_ptr<OVRefreshHeader> withAction(Action action);
    OVRefreshTurning& turning() { return turning_; }
    void layoutSubviews() override;

  protected:
    void stateDidChange(platform::RefreshState oldState, platform::RefreshState newState) override;

  private:
    OVRefreshTurning turning_{*this};
};

class OVRefreshFooter : public platform::RefreshFooter {
  public:
    OVRefreshFooter();
    static std::shared_ptr<OVRefreshFooter> withAction(Action action);
    OVRefreshTurning& turning() { return turning_; }
    void layoutSubviews() override;

  protected:
    void stateDidChange(platform::RefreshState oldState, platform::RefreshState newState) override;

  private:
    OVRefreshTurning turning_{*this};
};
