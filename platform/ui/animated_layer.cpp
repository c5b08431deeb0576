#include "platform/ui/animated_layer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/runloop.h"
#include "platform/ui/graphics.h"

namespace platform {

double AnimatedLayer::value(const std::string& key) const {
    if (drawing_) return presentationValue(key);
    auto it = model_.find(key);
    return it == model_.end() ? 0 : it->second;
}

double AnimatedLayer::presentationValue(const std::string& key) const {
    auto m = model_.find(key);
    double model = m == model_.end() ? 0 : m->second;
    auto it = running_.find(key);
    if (it == running_.end()) return model;
    const Running& r = it->second;
    double t = r.duration > 0 ? (monotonicNow() - r.start) / r.duration : 1;
    if (t >= 1) return model;
    t = std::max(0.0, t);
    return r.from + (r.to - r.from) * t;
}

void AnimatedLayer::setValue(const std::string& key, double v) {
    OKAVO_ASSERT_MAIN_THREAD();
    double onScreen = presentationValue(key);
    model_[key] = v;
    if (auto action = actionForKey(key)) {
        if (action->keyPath.empty()) action->keyPath = key;
        if (!action->fromValue) action->fromValue = onScreen;
        if (!action->toValue) action->toValue = v;
        addAnimation(*action);
    } else {
        running_.erase(key);
    }
    if (needsDisplayForKey(key)) setNeedsDisplay();
}

void AnimatedLayer::addAnimation(BasicAnimation animation) {
    OKAVO_ASSERT_MAIN_THREAD();
    const std::string key = animation.keyPath;
    if (key.empty()) return;
    double from = animation.fromValue ? *animation.fromValue : presentationValue(key);
    auto m = model_.find(key);
    double to = animation.toValue ? *animation.toValue : (m == model_.end() ? 0 : m->second);
    uint64_t id = nextId_++;
    double duration = std::max(0.0, animation.duration);
    running_[key] = Running{from, to, monotonicNow(), duration, id};
    std::weak_ptr<AnimatedLayer> weak =
        std::static_pointer_cast<AnimatedLayer>(weak_from_this().lock());
    // When it ends the model value shows again.
    mainQueue().after(duration, [weak, key, id] {
        auto self = weak.lock();
        if (!self) return;
        auto it = self->running_.find(key);
        if (it == self->running_.end() || it->second.id != id) return;
        self->running_.erase(it);
        self->setNeedsDisplay();
    });
}

void AnimatedLayer::removeAllAnimations() {
    running_.clear();
}

bool AnimatedLayer::isAnimating(const std::string& key) const {
    auto it = running_.find(key);
    return it != running_.end() && monotonicNow() < it->second.start + it->second.duration;
}

std::vector<std::string> AnimatedLayer::animationKeys() const {
    std::vector<std::string> out;
    for (const auto& [k, r] : running_) out.push_back(k);
    return out;
}

void AnimatedLayer::setNeedsDisplay() {
    ++displayRequests_;
    if (view_) view_->setNeedsDisplay();
}

void AnimatedLayer::drawPresentation(GraphicsContext& context) {
    drawing_ = true;
    drawInContext(context);
    drawing_ = false;
}

LayerView::~LayerView() {
    if (layer_) layer_->view_ = nullptr;
}

AnimatedLayer& LayerView::animatedLayer() {
    if (!layer_) {
        layer_ = makeLayer();
        layer_->view_ = this;
    }
    layer_->bounds_ = bounds();
    return *layer_;
}

void LayerView::drawRect(const Rect&) {
    GraphicsContext* c = currentGraphicsContext();
    if (!c) return;
    animatedLayer().drawPresentation(*c);
}

}  // namespace platform
