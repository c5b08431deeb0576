#pragma once

#include <filesystem>
#include <optional>
#include <string>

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
// The same at `scale` pixels per point (a desktop window's own scale).
ImagePtr renderScreen(double scale);

// When the screen last drawn changes by itself, on the main loop's clock: the next picture
// of an animating image view or the next step of a turning spinner it showed; none when
// nothing on it moves of itself. Whoever shows the screen draws it again then, and needs
// no other reason to while nothing moves.
std::optional<double> screenChangesAt();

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
