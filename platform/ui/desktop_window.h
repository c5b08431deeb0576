#pragma once

// The screen on a desktop: one SDL window of the screen profile's size in points times a
// scale, showing the visible windows in level order as the renderer draws them. The mouse
// is the finger, the keyboard the on-screen keyboard, Escape the back button. It runs the
// main loop itself: between the loop's work it reads the window's events and redraws
// when something may have changed, at most at the display's rate.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/desktop_input.h"
#include "platform/ui/image.h"

namespace platform {

struct DesktopOptions {
    double scale = 1;  // window pixels per point
    std::string title = "okavo";
};

class DesktopWindow {
  public:
    // Whether a display is named in the environment (X11 or Wayland).
    static bool displayNamed();
    // Null, with the reason, when no window can be opened (no display, no video driver).
    static std::unique_ptr<DesktopWindow> open(const DesktopOptions& options,
                                               std::string* error = nullptr);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // One turn: the main loop's due work, the window's events, a redraw if needed; waits
    // up to `maxWaitSeconds` when there is nothing to do.
    void step(double maxWaitSeconds = 0.002);
    // Turns until done() holds (true), the window is closed or the time passes (false).
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    // Turns until the person closes the window.
    void run();
    bool isClosed() const { return closed_; }
    void close() { closed_ = true; }

    // Draws the screen now, and shows it when it changed.
    void redraw();
    double scale() const { return scale_; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    // The size the display gave the window, in pixels.
    void actualSize(int* width, int* height) const;
    // The window's id for synthetic events, and its X11 window (0 elsewhere).
    uint32_t windowId() const;
    unsigned long x11Window() const;
    uint64_t framesShown() const { return frames_; }
    // The picture shown last.
    ImagePtr lastFrame() const { return last_; }
    double refreshRate() const { return rate_; }

  private:
    DesktopWindow() = default;
    bool handle(const void* event);
    Point pointAt(int x, int y) const { return {x / scale_, y / scale_}; }
    void followKeyboard();

    void* window_ = nullptr;  // SDL_Window
    double scale_ = 1;
    int width_ = 0, height_ = 0;
    double rate_ = 60;
    bool closed_ = false;
    bool dirty_ = true;
    bool textInput_ = false;
    double lastDraw_ = -1;
    double quietInterval_ = 0;
    uint64_t frames_ = 0;
    ImagePtr last_;
    PointerFinger finger_;
};

}  // namespace platform
