#pragma once

// The screen on a desktop: one SDL window of the screen profile's size in points times a
// scale, showing the visible windows in level order as the renderer draws them. The mouse
// is the finger, the keyboard the on-screen keyboard, Escape the back button. It runs the
// main loop itself: between the loop's work it reads the window's events and redraws
// when something may have changed, at most at the display's rate. It sleeps on the
// window's events, the loop's next timer and a held press's long press together; work
// posted from another thread and a picture drawn off the loop wake it, and what woke it is
// drawn in the same turn. What moves by itself (a spinner, a live picture) is drawn again
// in its own box alone, and only the pixels that changed go to the display.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/desktop_input.h"
#include "platform/ui/render.h"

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

    // One turn: the main loop's due work, the window's events, a redraw if needed; when
    // there is nothing to do, waits up to `maxWaitSeconds` for something, which it then
    // does and draws in this turn.
    void step(double maxWaitSeconds = 0.002);
    // Turns until done() holds (true), the window is closed or the time passes (false).
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    // Turns until the person closes the window.
    void run();
    bool isClosed() const { return closed_; }
    void close() { closed_ = true; }

    // Draws the whole screen now, and shows what changed.
    void redraw();
    double scale() const { return scale_; }
    int pixelWidth() const { return canvas_->width(); }
    int pixelHeight() const { return canvas_->height(); }
    // The size the display gave the window, in pixels.
    void actualSize(int* width, int* height) const;
    // The window's id for synthetic events, and its X11 window (0 elsewhere).
    uint32_t windowId() const;
    unsigned long x11Window() const;
    // Drawings that changed what the window shows.
    uint64_t framesShown() const { return frames_; }
    // Times the loop slept on the window's events and woke again.
    uint64_t sleeps() const { return sleeps_; }
    double refreshRate() const { return rate_; }

  private:
    DesktopWindow() = default;
    bool handle(const void* event);
    Point pointAt(int x, int y) const { return {x / scale_, y / scale_}; }
    void followKeyboard();
    // Draws again within `boxes` alone.
    void redrawWithin(const std::vector<PixelBox>& boxes);
    // Gives the display the canvas's pixels in `boxes` that differ from what it shows (all
    // of them when it dropped its picture); false when none did.
    bool show(const std::vector<PixelBox>& boxes);
    // The loop's due work, the window's events, a long press due; true when something may
    // have changed the screen.
    bool work();
    // Draws what changed, the whole screen or the boxes of what moves by itself, unless the
    // last frame was too recent; whether it drew.
    bool drawIfDue();
    // How long the loop may sleep, at most `maxWaitSeconds`: until the next timer, frame,
    // step of what moves or long press.
    double secondsToWait(double maxWaitSeconds) const;
    // Sleeps until an event comes, work is posted or `seconds` pass; true when an event
    // came that may change the screen.
    bool wait(double seconds);

    void* window_ = nullptr;  // SDL_Window
    double scale_ = 1;
    double rate_ = 60;
    bool closed_ = false;
    bool dirty_ = true;
    bool showAll_ = true;  // the display holds nothing of ours
    bool textInput_ = false;
    double lastDraw_ = -1;
    uint64_t frames_ = 0;
    uint64_t sleeps_ = 0;
    std::unique_ptr<ScreenCanvas> canvas_;
    bool wokenByPosts_ = false;  // counted among the windows the loop's wake-up serves
    PointerFinger finger_;
};

}  // namespace platform
