#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/basic_views.h"

namespace platform {

class ScrollView;

enum class RefreshState { Idle, Pulling, Refreshing, WillRefresh, NoMoreData };

// Pull-to-refresh: a header above a scroll view's content (pull down) or a footer below it
// (pull up). Entering the refreshing state first updates the look (stateDidChange), then
// runs the refreshing action.
class RefreshComponent : public View {
  public:
    using Action = std::function<void()>;

    void setRefreshingAction(Action action) { action_ = std::move(action); }
    RefreshState state() const { return state_; }
    bool isRefreshing() const {
        return state_ == RefreshState::Refreshing || state_ == RefreshState::WillRefresh;
    }
    void beginRefreshing();
    void endRefreshing();

    ScrollView* scrollView() const;
    Label* stateLabel() const { return stateLabel_.get(); }
    ImageView* arrowView() const { return arrowView_.get(); }
    ActivityIndicatorView* indicator() const { return indicator_.get(); }
    void setTitle(std::string title, RefreshState state);
    std::string title(RefreshState state) const;
    void layoutSubviews() override;

    // How far the content must be pulled beyond its edge to trigger.
    static constexpr double kHeight = 54;

  protected:
    RefreshComponent();
    void setState(RefreshState state);
    // The look of each state; subclasses add theirs after calling this.
    virtual void stateDidChange(RefreshState oldState, RefreshState newState);
    virtual void placeInScrollView() {}
    void didMoveToSuperview() override { placeInScrollView(); }

  private:
    RefreshState state_ = RefreshState::Idle;
    Action action_;
    std::map<RefreshState, std::string> titles_;
    std::shared_ptr<Label> stateLabel_;
    std::shared_ptr<ImageView> arrowView_;
    std::shared_ptr<ActivityIndicatorView> indicator_;
};

class RefreshHeader : public RefreshComponent {
  public:
    RefreshHeader();
    static std::shared_ptr<RefreshHeader> withAction(Action action);
    // Wall time of the last refresh that ended, 0 before any.
    double lastUpdatedTime() const { return lastUpdated_; }

  protected:
    void stateDidChange(RefreshState oldState, RefreshState newState) override;
    void placeInScrollView() override;

  private:
    double lastUpdated_ = 0;
};

class RefreshFooter : public RefreshComponent {
  public:
    RefreshFooter();
    static std::shared_ptr<RefreshFooter> withAction(Action action);
    void endRefreshingWithNoMoreData();
    void resetNoMoreData();
    void placeInScrollView() override;

  protected:
    void stateDidChange(RefreshState oldState, RefreshState newState) override;
};

}  // namespace platform
