#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace platform {

// Drawing what the user would see: colours, borders, corner radii, pictures, texts (with
// a CJK font), custom drawing, and on top the alerts and overlays, each window over the
// ones below it. Main loop only; a layout pass runs first.

// One view tree in its own bounds, at `scale` pixels per point (0: the screen's scale).
ImagePtr renderView(View& view, double scale = 0);
// Every visible window, lowest level first, at the screen profile's pixel size.
ImagePtr renderScreen();

// A box of device pixels.
struct PixelBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelBox&) const = default;
};

// Called by a view whose pictures change off the main loop (View::changesOffMainLoop), from
// its own thread, after each new picture: the main loop wakes, and a canvas showing such a
// view knows that its box is to be drawn again. Any thread.
void pictureChangedOffMainLoop();

// The screen as a window shows it, drawn into pixels kept from one frame to the next, so a
// frame where only a spinner turned or a live picture came is drawn again in their boxes
// alone. Main loop only.
class ScreenCanvas {
  public:
    // The screen profile's size at `scale` pixels per point.
    explicit ScreenCanvas(double scale);
    ~ScreenCanvas();
    ScreenCanvas(const ScreenCanvas&) = delete;
    ScreenCanvas& operator=(const ScreenCanvas&) = delete;

    // Draws every visible window, lowest level first, on black.
    void draw();
    // Draws again within `boxes` alone, over what the last drawing left elsewhere.
    void drawWithin(const std::vector<PixelBox>& boxes);

    int width() const { return width_; }
    int height() const { return height_; }
    // Rows of opaque native-endian 0xAARRGGBB words, `stride()` bytes apart.
    const uint8_t* pixels() const;
    int stride() const;

    // Of the last drawing: when what it showed changes by itself, on the main loop's clock
    // (the next picture of an animating image view or the next step of a turning spinner it
    // showed; none when nothing on it moves of itself), the boxes where the views that do
    // draw (an animating picture's box holds every picture it shows, however far past its
    // view), and the boxes of those whose pictures change off the main loop (live video,
    // see offLoopChanged). Whoever shows the screen draws them again then, and needs no
    // other reason to while nothing moves.
    std::optional<double> changesAt() const { return changesAt_; }
    const std::vector<PixelBox>& movingBoxes() const { return moving_; }
    const std::vector<PixelBox>& offLoopBoxes() const { return offLoop_; }
    // Whether a picture changed off the main loop (pictureChangedOffMainLoop) since the last
    // drawing that covered the off-loop boxes began, while the canvas shows any.
    bool offLoopChanged() const;

  private:
    void drawClipped(const std::vector<PixelBox>* boxes);

    double scale_;
    int width_, height_;
    struct _cairo_surface* surface_;
    std::optional<double> changesAt_;
    std::vector<PixelBox> moving_, offLoop_;
    uint64_t offLoopSeen_ = 0;  // of the pictures changed off the main loop
};

// The same, written as PNG files; false (with a reason) when nothing could be written.
bool writeViewPicture(View& view, const std::filesystem::path& path, std::string* error = nullptr);
bool writeScreenPicture(const std::filesystem::path& path, std::string* error = nullptr);

// Where pictures of failed screen tests go: $OKAVO_SCREEN_PICTURES, else
// "<temporary folder>/okavo-screens".
std::filesystem::path screenPictureFolder();
// Writes the screen as "<folder>/<name>.png" (the name made safe for a file); the path
// written, or empty when nothing is on screen or the write failed.
std::filesystem::path saveScreenPicture(const std::string& name);

}  // namespace platform
