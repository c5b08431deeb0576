#pragma once

#include <memory>

#include "platform/ui/basic_views.h"
#include "platform/ui/scroll_view.h"

// A scroll view that keeps its picture centred horizontally and 54 points above the
// vertical centre (room for the bar under it).
class OVScrollView : public platform::ScrollView {
  public:
    OVScrollView();
    explicit OVScrollView(const platform::Rect& frame);
    platform::ImageView* imageView() const { return imageView_.get(); }
    void setImageView(std::shared_ptr<platform::ImageView> v);
    void layoutSubviews() override;

  private:
    std::shared_ptr<platform::ImageView> imageView_;
};
