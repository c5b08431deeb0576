#include "platform/ui/gesture.h"

#include "platform/ui/view.h"

namespace platform {

Point GestureRecognizer::locationInView(const View* in) const {
    // No view: the window's coordinates, as the platform answers.
    if (!view_ || in == view_) return location_;
    return view_->convertPoint(location_, in);
}

bool GestureRecognizer::drive(GestureState state, Point location) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!enabled_ || !view_) return false;
    bool beginning = state == GestureState::Began ||
                     (state == GestureState::Ended &&
                      (state_ == GestureState::Possible || state_ == GestureState::Ended ||
                       state_ == GestureState::Failed || state_ == GestureState::Cancelled));
    if (beginning && shouldBegin_ && !shouldBegin_(*this)) {
        state_ = GestureState::Failed;
        return false;
    }
    willDrive(state);
    state_ = state;
    location_ = location;
    auto keep = weak_from_this().lock();
    auto actions = actions_;
    for (auto& a : actions) a(*this);
    if (state == GestureState::Ended || state == GestureState::Cancelled ||
        state == GestureState::Failed) {
        // Back to possible for the next gesture, as the platform resets recognisers.
        state_ = GestureState::Possible;
    }
    return true;
}

}  // namespace platform
