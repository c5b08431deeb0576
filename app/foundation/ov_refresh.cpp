#include "app/foundation/ov_refresh.h"

#include "platform/ui/image.h"

using platform::RefreshState;

namespace {
constexpr double kStep = 0.5235987755982988;  // pi/6: a full turn in 1.2 s
}

platform::ImageView* OVRefreshTurning::arrowAnimationImage() {
    if (auto existing = animation_.lock()) return existing.get();
    auto view =
        std::make_shared<platform::ImageView>(platform::Image::named("refreshAnimation.png"));
    view->setAutoresizingMask(platform::AutoresizingFlexibleLeftMargin |
                              platform::AutoresizingFlexibleRightMargin);
    owner_.addSubview(view);
    animation_ = view;
    layout();
    return view.get();
}

void OVRefreshTurning::imageViewAnimationWhenRefresh(bool start) {
    if (!timer_.isValid()) {
        // The timer calls back only while this component lives: it owns the handle.
        timer_ = platform::mainQueue().scheduleRepeating(
            0.1, [this] { imageViewStartAnimationWhenRefresh(); });
    }
    if (start) {
        imageViewStartAnimationWhenRefresh();
        return;
    }
    timer_.invalidate();
    arrowAnimationImage()->setTransform(platform::AffineTransform::identity());
}

void OVRefreshTurning::imageViewStartAnimationWhenRefresh() {
    platform::ImageView* view = arrowAnimationImage();
    view->setTransform(view->transform().rotated(kStep));
}

void OVRefreshTurning::layout() {
    auto view = animation_.lock();
    platform::ImageView* camera = owner_.arrowView();
    const platform::Rect b = owner_.bounds();
    const platform::Point c{b.width() / 2 - 60, b.height() / 2};
    if (camera) camera->setCenter(c);
    if (auto* indicator = owner_.indicator()) indicator->setCenter(c);
    if (view) {
        platform::Size s = view->image() ? view->image()->size() : platform::Size{25, 25};
        view->setBounds({0, 0, s.width, s.height});
        view->setCenter({c.x, c.y - 3.5});
    }
}

void OVRefreshTurning::stateDidChange(RefreshState oldState, RefreshState newState) {
    ++generation_;
    if (newState == RefreshState::Refreshing) {
        imageViewAnimationWhenRefresh(true);
        return;
    }
    if (newState != RefreshState::Idle) return;
    if (oldState != RefreshState::Refreshing) {
        imageViewAnimationWhenRefresh(false);
        return;
    }
    std::weak_ptr<platform::View> weak = owner_.sharedView();
    platform::ImageView* picture = arrowAnimationImage();
    auto restore = [this, weak] {
        auto owner = weak.lock();
        if (!owner) return;
        arrowAnimationImage()->setAlpha(1);
        imageViewAnimationWhenRefresh(false);
    };
    platform::View::animate(
        0.24, [picture] { picture->setAlpha(0); }, [restore](bool) { restore(); });
    const uint64_t generation = generation_;
    platform::mainQueue().after(0.4, [this, weak, generation, newState] {
        auto owner = weak.lock();
        if (!owner) return;
        imageViewAnimationWhenRefresh(false);
        // A newer state has set its own text meanwhile.
        if (generation == generation_) owner_.stateLabel()->setText(owner_.title(newState));
    });
}
