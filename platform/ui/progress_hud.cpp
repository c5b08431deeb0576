#include "platform/ui/progress_hud.h"

#include <algorithm>
#include <cstdio>

namespace platform {

ProgressHUD::ProgressHUD(const Rect& frame) : View(frame) {
    setOpaque(false);
    setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    label_ = std::make_shared<Label>();
    label_->setFont(Font::boldSystem(16));
    label_->setTextColor(Color::white());
    label_->setTextAlignment(TextAlignment::Center);
    details_ = std::make_shared<Label>();
    details_->setFont(Font::boldSystem(12));
    details_->setTextColor(Color::white());
    details_->setTextAlignment(TextAlignment::Center);
    details_->setNumberOfLines(0);
    spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
    spinner_->startAnimating();
    addSubview(spinner_);
    addSubview(label_);
    addSubview(details_);
    setAlpha(0);
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(View* view, bool animated) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!view) return nullptr;
    auto hud = std::make_shared<ProgressHUD>(view->bounds());
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

std::vector<ProgressHUD*> ProgressHUD::allHUDsForView(View* view) {
    std::vector<ProgressHUD*> out;
    if (!view) return out;
    for (auto& v : view->subviews()) {
        if (auto* hud = dynamic_cast<ProgressHUD*>(v.get())) out.push_back(hud);
    }
    return out;
}

ProgressHUD* ProgressHUD::HUDForView(View* view) {
    auto all = allHUDsForView(view);
    return all.empty() ? nullptr : all.back();
}

bool ProgressHUD::hideHUDForView(View* view, bool animated) {
    ProgressHUD* hud = HUDForView(view);
    if (!hud) return false;
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
    return true;
}

void ProgressHUD::didMoveToSuperview() {
    if (superview()) setFrame(superview()->bounds());
}

void ProgressHUD::show(bool) {
    OKAVO_ASSERT_MAIN_THREAD();
    finished_ = false;
    setAlpha(1);
    setHidden(false);
    setNeedsLayout();
}

void ProgressHUD::hide(bool) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (finished_) return;
    auto keep = sharedView();
    finished_ = true;
    setAlpha(0);
    if (removeOnHide_) removeFromSuperview();
    if (completion_) {
        auto fn = std::move(completion_);
        fn();
    }
}

void ProgressHUD::hide(bool animated, double afterDelay) {
    std::weak_ptr<View> weak = sharedView();
    mainQueue().after(std::max(0.0, afterDelay), [weak, animated] {
        if (auto self = std::static_pointer_cast<ProgressHUD>(weak.lock())) self->hide(animated);
    });
}

void ProgressHUD::setMode(ProgressHUDMode m) {
    mode_ = m;
    setNeedsLayout();
}

void ProgressHUD::setLabelText(std::string t) {
    label_->setText(std::move(t));
    setNeedsLayout();
}

void ProgressHUD::setDetailsLabelText(std::string t) {
    details_->setText(std::move(t));
    setNeedsLayout();
}

void ProgressHUD::setCustomView(std::shared_ptr<View> v) {
    if (customView_) customView_->removeFromSuperview();
    customView_ = std::move(v);
    if (customView_) addSubview(customView_);
    setNeedsLayout();
}

void ProgressHUD::layoutSubviews() {
    Rect b = bounds();
    double maxWidth = b.width() - 4 * margin_;
    bool spinner = mode_ == ProgressHUDMode::Indeterminate;
    spinner_->setHidden(!spinner);
    if (customView_) customView_->setHidden(mode_ != ProgressHUDMode::CustomView);
    Size indicator = spinner ? spinner_->sizeThatFits({}) : Size{};
    if (mode_ == ProgressHUDMode::CustomView && customView_) indicator = customView_->frame().size;
    Size label = label_->text().empty() ? Size{} : label_->sizeThatFits({maxWidth, 0});
    label.width = std::min(label.width, maxWidth);
    Size details = details_->text().empty()
                       ? Size{}
                       : textMeasurer().measure(details_->text(), details_->font(), maxWidth, 0);
    double width = std::max({indicator.width, label.width, details.width}) + 2 * margin_;
    double height = indicator.height + label.height + details.height + 2 * margin_;
    if (label.height > 0 && indicator.height > 0) height += 4;
    if (details.height > 0 && (label.height > 0 || indicator.height > 0)) height += 4;
    box_ = {(b.width() - width) / 2 + xOffset_, (b.height() - height) / 2 + yOffset_, width,
            height};
    double y = box_.y() + margin_;
    auto place = [&](View& v, Size s) {
        if (s.height <= 0) return;
        v.setFrame({box_.midX() - s.width / 2, y, s.width, s.height});
        y += s.height + 4;
    };
    if (spinner) place(*spinner_, indicator);
    if (mode_ == ProgressHUDMode::CustomView && customView_) place(*customView_, indicator);
    place(*label_, label);
    place(*details_, details);
}

std::string ProgressHUD::describe() const {
    std::string s = View::describe();
    s += mode_ == ProgressHUDMode::Text ? " text" : " spinner";
    if (finished_) s += " finished";
    if (yOffset_ != 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " yOffset=%g", yOffset_);
        s += buf;
    }
    return s;
}

}  // namespace platform
