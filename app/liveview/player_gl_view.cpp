#include "app/liveview/player_gl_view.h"

#include "engine/quillon.h"

PlayerGLView::PlayerGLView(const platform::Rect& frame) : platform::View(frame) {}

bool PlayerGLView::drawView() {
    Quillon_MediaFrame frame{};
    const int rc = Quillon_PopMediaFrame(200, &frame);
    stopped_ = rc == -3 || rc == -1;
    if (rc != 0) return false;
    width_ = frame.width;
    height_ = frame.height;
    ++frames_;
    Quillon_ReleaseMediaFrame(&frame);
    return true;
}
