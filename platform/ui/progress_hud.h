#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/basic_views.h"

namespace platform {

enum class ProgressHUDMode { Indeterminate, Determinate, AnnularDeterminate, CustomView, Text };

// The progress overlay: a spinner or a text with a detail line over a view, taking the
// touches meant for it while shown. Hiding after a delay runs on the main loop's clock.
class ProgressHUD : public View {
  public:
    explicit ProgressHUD(const Rect& frame);

    static std::shared_ptr<ProgressHUD> showHUDAddedTo(View* view, bool animated);
    // Hides the front-most overlay of the view; false when it has none.
    static bool hideHUDForView(View* view, bool animated);
    static ProgressHUD* HUDForView(View* view);
    static std::vector<ProgressHUD*> allHUDsForView(View* view);

    void show(bool animated);
    // Hidden at once; removed from its superview at once when removeFromSuperViewOnHide.
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    bool isFinished() const { return finished_; }

    ProgressHUDMode mode() const { return mode_; }
    void setMode(ProgressHUDMode m);
    const std::string& labelText() const { return label_->text(); }
    void setLabelText(std::string t);
    const std::string& detailsLabelText() const { return details_->text(); }
    void setDetailsLabelText(std::string t);
    Label* label() const { return label_.get(); }
    Label* detailsLabel() const { return details_.get(); }
    double yOffset() const { return yOffset_; }
    void setYOffset(double y) {
        yOffset_ = y;
        setNeedsLayout();
    }
    double xOffset() const { return xOffset_; }
    void setXOffset(double x) {
        xOffset_ = x;
        setNeedsLayout();
    }
    double margin() const { return margin_; }
    void setMargin(double m) {
        margin_ = m;
        setNeedsLayout();
    }
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }
    bool dimBackground() const { return dimBackground_; }
    void setDimBackground(bool d) { dimBackground_ = d; }
    double progress() const { return progress_; }
    void setProgress(double p) { progress_ = p; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> v);
    void setCompletion(std::function<void()> fn) { completion_ = std::move(fn); }
    // The box's frame (after a layout), in the overlay's coordinates.
    Rect boxFrame() const { return box_; }

    bool isModalOverlay() const override { return !finished_ && isUserInteractionEnabled(); }
    void layoutSubviews() override;
    std::string describe() const override;

  private:
    void didMoveToSuperview() override;
    std::shared_ptr<Label> label_, details_;
    std::shared_ptr<ActivityIndicatorView> spinner_;
    std::shared_ptr<View> customView_;
    ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
    double yOffset_ = 0, xOffset_ = 0, margin_ = 20, progress_ = 0;
    bool removeOnHide_ = false, dimBackground_ = false, finished_ = false;
    Rect box_;
    std::function<void()> completion_;
};

}  // namespace platform
