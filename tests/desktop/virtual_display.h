#pragma once

// A private X display for the window tests: an Xvfb server on a display number it picks
// itself, and a client connection that plays a person at it (pointer and keys through the
// XTEST extension) and takes screenshots of a window, as a person's screen shows it.

#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

namespace desktoptest {

class VirtualDisplay {
  public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server, its screen `depth` bits a pixel, and points DISPLAY at it; false
    // with the reason.
    bool start(std::string* error, int depth = 24);
    const std::string& name() const { return name_; }

    // Window-relative pixel positions of `window` (an X11 window id).
    void click(unsigned long window, platform::Point at);
    // A button (1 the left, 3 the right) down, and up again, at a point of the window.
    void buttonDown(unsigned long window, platform::Point at, int button = 1);
    void buttonUp(int button = 1);
    // The pointer to a point of the window, any button held staying held.
    void moveTo(unsigned long window, platform::Point at);
    // Button down at the first point, through the others, up at the last.
    void drag(unsigned long window, const std::vector<platform::Point>& points);
    // Key presses for each ASCII character ("\n" is Return, "\x1b" Escape).
    void type(unsigned long window, const std::string& ascii);
    // The window's pixels as the server holds them.
    platform::ImagePtr screenshot(unsigned long window);

  private:
    void key(unsigned long keysym, bool shift);

    int pid_ = -1;
    std::string name_;
    void* display_ = nullptr;  // Display*
};

}  // namespace desktoptest
