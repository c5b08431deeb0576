#pragma once

// The drawing view in its headless form: each drawView() pulls the oldest decoded picture
// from the engine (waiting up to 200 ms), notes its size and gives it back. The GL
// upload itself belongs to the screen's renderer; headless there is nothing to draw on.

#include <atomic>
#include <cstdint>

#include "platform/ui/view.h"

class PlayerGLView : public platform::View {
  public:
    explicit PlayerGLView(const platform::Rect& frame);

    // One pull; true when a picture came. False at once while the engine's video
    // pipeline is stopped, so the caller must pause before pulling again.
    bool drawView();
    // What drawView() answered last: true when the pipeline is stopped (nothing to wait on).
    bool pipelineStopped() const { return stopped_.load(); }

    uint64_t framesDrawn() const { return frames_.load(); }
    int lastWidth() const { return width_.load(); }
    int lastHeight() const { return height_.load(); }

  private:
    std::atomic<uint64_t> frames_{0};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<bool> stopped_{false};
};
