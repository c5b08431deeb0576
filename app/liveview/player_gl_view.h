#pragma once

// The view live video shows in. Each drawView() takes the oldest decoded picture from the
// engine (waiting up to 200 ms), uploads its Y, U and V planes as three one-byte
// "textures", converts them to RGB over the whole drawable, stretched, presents the result
// and gives the picture back. There is no GPU on this machine: the drawable is our own
// off-screen surface, sized in pixels when the view is made (a later frame change scales
// the presented picture, it does not rebuild the surface), and the renderer shows the
// presented picture in the view's bounds.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

struct Quillon_MediaFrame;

class PlayerGLView : public platform::View {
  public:
    explicit PlayerGLView(const platform::Rect& frame);
    ~PlayerGLView() override;

    // One pull; true when a picture came and was drawn. False at once while the engine's
    // video pipeline is stopped, so the caller must pause before pulling again.
    bool drawView();
    // Draws one picture handed over directly (the engine's record layout); false, drawing
    // nothing, for a picture whose planes do not fit its size.
    bool drawFrame(const Quillon_MediaFrame& frame);
    // Sets the three planes up for a new picture size, filled with zeros.
    void setVideoSize(unsigned width, unsigned height);
    // Clears the drawable to black and presents it, when the view is in a window.
    void clearFrame();

    // What drawView() answered last: true when the pipeline is stopped (nothing to wait on).
    bool pipelineStopped() const { return stopped_.load(); }
    uint64_t framesDrawn() const { return frames_.load(); }
    int lastWidth() const { return width_.load(); }
    int lastHeight() const { return height_.load(); }

    int backingWidth() const { return backingWidth_; }
    int backingHeight() const { return backingHeight_; }
    int viewScale() const { return viewScale_; }
    int textureWidth() const;
    int textureHeight() const;
    // How often the planes were set up again for a new size (not for the first picture).
    int videoSizeChanges() const;
    // The last presented drawable; black before the first picture.
    platform::ImagePtr presentedPicture() const;
    // How often the drawable was presented.
    uint64_t presentCount() const;

    void drawRect(const platform::Rect& rect) override;
    std::string describe() const override;

  private:
    void specifyPlanes(unsigned width, unsigned height);
    void render(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height);
    void present();

    int backingWidth_ = 0;
    int backingHeight_ = 0;
    int viewScale_ = 1;

    mutable std::mutex lock_;  // planes, drawable and presented picture
    int texturWidth_ = 0;
    int texturHeight_ = 0;
    int sizeChanges_ = 0;
    std::vector<uint8_t> planeY_, planeU_, planeV_;
    std::vector<uint8_t> renderbuffer_;  // RGBA, backing size
    platform::ImagePtr presented_;
    uint64_t presents_ = 0;

    std::atomic<uint64_t> frames_{0};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<bool> stopped_{false};
};
