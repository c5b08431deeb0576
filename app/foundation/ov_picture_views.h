#pragma once

// Picture views and captures: the picture the user drags, pinches and turns, and the two
// whole-screen captures.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/basic_views.h"
#include "platform/ui/gesture_kinds.h"
#include "platform/ui/image.h"

class OVScaleMoveImageView : public platform::View {
  public:
    // The plain view, without a picture or gestures.
    explicit OVScaleMoveImageView(const platform::Rect& frame = {});
    // A picture view filling the frame; the picture from the resource name, the data and
    // the picture object in that order (the last one given wins). Pinching needs `isScale`;
    // without `isMoved` the view takes no touches at all.
    static std::shared_ptr<OVScaleMoveImageView> initWithFrame(
        const platform::Rect& frame, const std::string& imageStr,
        const std::vector<uint8_t>& imageData, platform::ImagePtr image, bool isScale,
        bool isMoved);

    platform::ImageView* imageView() const { return imageView_.get(); }

    void touchesBegan(const platform::TouchSet& touches) override;
    void touchesMoved(const platform::TouchSet& touches) override;

    // The pinch and turn memory shared by every such view, as it always was.
    static double lastScale();
    static double lastRotation();
    static void resetSharedGestureState();

  private:
    void pinched(platform::PinchGestureRecognizer& pinch);
    void rotated(platform::RotationGestureRecognizer& rotation);

    std::shared_ptr<platform::ImageView> imageView_;
};

namespace OVScreenCapture {

// The view's drawing in a picture of the main screen's size at scale 1.
platform::ImagePtr captureScreenWithView(platform::View& view, std::string* error = nullptr);
// The key window's drawing at scale 1, whatever rectangle is given.
platform::ImagePtr captureScreenWithRect(const platform::Rect& rect, std::string* error = nullptr);

}  // namespace OVScreenCapture
