#include "platform/ui/desktop_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/render.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace platform {

namespace {

SDL_Window* sdl(void* w) {
    return static_cast<SDL_Window*>(w);
}

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Nothing is due in the end: the loop still looks around this often.
constexpr double kLongestSleep = 1.0;
// Wheel points per notch.
constexpr double kWheelPoints = 40;

// The event that wakes a window for work posted from another thread. SDL has one event
// queue for all windows, so there is one such event, flag and wake-up for the process:
// whichever window reads the event takes the flag.
struct WakeUpEvent {
    uint32_t type = 0;  // uint32_t(-1) when none could be registered
    // Set while the event is queued, so a burst of posts queues one.
    std::atomic<bool> queued{false};
    int windows = 0;  // open windows it serves
    uint64_t token = 0;
};

// Never destroyed: another thread may still post while the process ends.
WakeUpEvent& wakeUpEvent() {
    static auto* event = new WakeUpEvent;
    return *event;
}

}  // namespace

bool DesktopWindow::displayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

std::unique_ptr<DesktopWindow> DesktopWindow::open(const DesktopOptions& options,
                                                   std::string* error) {
    auto fail = [&](std::string why) -> std::unique_ptr<DesktopWindow> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (!displayNamed()) return fail("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    if (!(options.scale > 0) || options.scale > 8)
        return fail("the scale must be above 0 and at most 8");
    // The app's own sound goes through OpenAL; SDL needs no audio of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The picture is drawn in software already: the window surface goes to the display as
    // it is (shared memory), not through a GL renderer and its driver's threads.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail(std::string("cannot open the display: ") + SDL_GetError());
    }
    std::unique_ptr<DesktopWindow> w(new DesktopWindow);
    w->scale_ = options.scale;
    // The canvas's size is the window's.
    w->canvas_ = std::make_unique<ScreenCanvas>(w->scale_);
    SDL_Window* win =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         w->pixelWidth(), w->pixelHeight(), SDL_WINDOW_SHOWN);
    if (!win) {
        return fail(std::string("cannot open a window: ") + SDL_GetError());
    }
    w->window_ = win;
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(win, &mode) == 0 && mode.refresh_rate > 0) {
        w->rate_ = mode.refresh_rate;
    }
    // Text comes as the person types it only while a text input holds the keyboard.
    SDL_StopTextInput();
    // Work posted from another thread wakes the loop sleeping on the window's events.
    WakeUpEvent& wake = wakeUpEvent();
    if (wake.type == 0) wake.type = SDL_RegisterEvents(1);
    if (wake.type != uint32_t(-1)) {
        wake.token = mainQueue().setWakeUp([&wake] {
            if (wake.queued.exchange(true)) return;
            SDL_Event e{};
            e.type = wake.type;
            // Not queued (a full queue): the next post tries again.
            if (SDL_PushEvent(&e) <= 0) wake.queued.store(false);
        });
        ++wake.windows;
        w->wokenByPosts_ = true;
    }
    w->redraw();
    return w;
}

DesktopWindow::~DesktopWindow() {
    WakeUpEvent& wake = wakeUpEvent();
    // The wake-up stays while another window is open, and is left to whoever set another.
    if (wokenByPosts_ && --wake.windows == 0) mainQueue().clearWakeUp(wake.token);
    // The video subsystem stays up for the life of the process: shutting it down unloads
    // the display libraries, whose own process-wide tables the leak checker then can no
    // longer tell from ours.
    if (window_) SDL_DestroyWindow(sdl(window_));
}

void DesktopWindow::actualSize(int* width, int* height) const {
    SDL_GetWindowSize(sdl(window_), width, height);
}

uint32_t DesktopWindow::windowId() const {
    return SDL_GetWindowID(sdl(window_));
}

unsigned long DesktopWindow::x11Window() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl(window_), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

void DesktopWindow::redraw() {
    lastDraw_ = steadyNow();
    dirty_ = false;
    canvas_->draw();
    if (show({{0, 0, canvas_->width(), canvas_->height()}})) ++frames_;
}

void DesktopWindow::redrawWithin(const std::vector<PixelBox>& boxes) {
    lastDraw_ = steadyNow();
    canvas_->drawWithin(boxes);
    if (show(boxes)) ++frames_;
}

bool DesktopWindow::show(const std::vector<PixelBox>& boxes) {
    SDL_Surface* surface = SDL_GetWindowSurface(sdl(window_));
    if (!surface) return false;
    const int w = std::min(canvas_->width(), surface->w);
    const int h = std::min(canvas_->height(), surface->h);
    const uint32_t format = surface->format->format;
    const int depth = surface->format->BytesPerPixel;
    // The canvas's words are the display's own where it takes 32-bit (A)RGB: rows are
    // compared and copied as they are. Elsewhere a box is converted first, and its rows are
    // compared and copied as the display takes them.
    const bool same = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
    std::vector<uint8_t> converted;
    std::vector<SDL_Rect> changed;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* out = static_cast<uint8_t*>(surface->pixels);
    for (const PixelBox& box : boxes) {
        const int x0 = std::max(0, box.x), y0 = std::max(0, box.y);
        const int x1 = std::min(w, box.x + box.width), y1 = std::min(h, box.y + box.height);
        if (x1 <= x0 || y1 <= y0) continue;
        const size_t bytes = size_t(x1 - x0) * size_t(depth);
        const uint8_t* in = canvas_->pixels() + size_t(y0) * canvas_->stride() + size_t(x0) * 4;
        size_t inStride = canvas_->stride();
        if (!same) {
            converted.resize(bytes * size_t(y1 - y0));
            if (SDL_ConvertPixels(x1 - x0, y1 - y0, SDL_PIXELFORMAT_ARGB8888, in, canvas_->stride(),
                                  format, converted.data(), int(bytes)) != 0)
                continue;
            in = converted.data();
            inStride = bytes;
        }
        int top = -1, bottom = -1;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* from = in + size_t(y - y0) * inStride;
            uint8_t* to = out + size_t(y) * surface->pitch + size_t(x0) * size_t(depth);
            if (!showAll_ && std::memcmp(from, to, bytes) == 0) continue;
            std::memcpy(to, from, bytes);
            if (top < 0) top = y;
            bottom = y;
        }
        if (top >= 0) changed.push_back({x0, top, x1 - x0, bottom - top + 1});
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (changed.empty()) return false;
    if (showAll_) {
        SDL_UpdateWindowSurface(sdl(window_));
        showAll_ = false;
    } else {
        SDL_UpdateWindowSurfaceRects(sdl(window_), changed.data(), int(changed.size()));
    }
    return true;
}

void DesktopWindow::followKeyboard() {
    const bool wanted = Keyboard::isShown() && Keyboard::current();
    if (wanted != textInput_) {
        textInput_ = wanted;
        if (wanted) {
            SDL_StartTextInput();
        } else {
            SDL_StopTextInput();
        }
    }
    if (wanted) {
        // The input method's candidates open beside the field being typed in.
        View* v = Keyboard::currentView();
        if (v) {
            Rect r = v->convertRect(v->bounds(), nullptr);
            SDL_Rect at{int(r.x() * scale_), int(r.y() * scale_), int(r.width() * scale_),
                        int(r.height() * scale_)};
            SDL_SetTextInputRect(&at);
        }
    }
}

bool DesktopWindow::handle(const void* raw) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    if (e.type == wakeUpEvent().type) {
        // Taken before the queue is looked at again: a post after this queues another.
        wakeUpEvent().queued.store(false);
        return false;
    }
    const uint32_t id = windowId();
    switch (e.type) {
        case SDL_QUIT:
            closed_ = true;
            return true;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != id) return false;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) finger_.cancel();
            // The display dropped what the window showed: show it again, changed or not.
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_RESTORED ||
                e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                showAll_ = true;
            }
            return true;
        case SDL_MOUSEBUTTONDOWN: {
            if (e.button.windowID != id || e.button.which == SDL_TOUCH_MOUSEID) return false;
            const bool modifier = (SDL_GetModState() & (KMOD_CTRL | KMOD_SHIFT)) != 0;
            if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT) {
                SDL_CaptureMouse(SDL_TRUE);
                finger_.press(pointAt(e.button.x, e.button.y),
                              e.button.button == SDL_BUTTON_RIGHT || modifier);
            }
            return true;
        }
        case SDL_MOUSEMOTION:
            if (e.motion.windowID != id || e.motion.which == SDL_TOUCH_MOUSEID) return false;
            if (!finger_.isDown()) return false;
            finger_.move(pointAt(e.motion.x, e.motion.y));
            return true;
        case SDL_MOUSEBUTTONUP:
            if (e.button.windowID != id || e.button.which == SDL_TOUCH_MOUSEID) return false;
            if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT) {
                SDL_CaptureMouse(SDL_FALSE);
                finger_.release(pointAt(e.button.x, e.button.y));
            }
            return true;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.windowID != id) return false;
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            // SDL's x grows to the right, as the content's offset does; its y grows away
            // from the person, which brings the content's top into view.
            finger_.wheel(pointAt(x, y), {e.wheel.preciseX * flip * kWheelPoints,
                                          -e.wheel.preciseY * flip * kWheelPoints});
            return true;
        }
        case SDL_TEXTINPUT:
            if (e.text.windowID != id) return false;
            keys::text(e.text.text);
            return true;
        case SDL_TEXTEDITING:
            if (e.edit.windowID != id) return false;
            keys::composition(e.edit.text);
            return true;
        case SDL_KEYDOWN: {
            if (e.key.windowID != id) return false;
            const SDL_Keycode k = e.key.keysym.sym;
            const bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
            if (k == SDLK_ESCAPE) {
                keys::back();
            } else if (k == SDLK_BACKSPACE) {
                keys::backspace();
            } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
                keys::enter();
            } else if (k == SDLK_LEFT || k == SDLK_RIGHT) {
                keys::moveCaret(k == SDLK_LEFT ? -1 : 1);
            } else if (ctrl && k == SDLK_v && SDL_HasClipboardText()) {
                char* clip = SDL_GetClipboardText();
                if (clip) keys::paste(clip);
                SDL_free(clip);
            }
            return true;
        }
        default:
            return false;
    }
}

bool DesktopWindow::work() {
    bool changed = mainQueue().runOnce(0);
    SDL_Event e;
    while (SDL_PollEvent(&e)) changed = handle(&e) || changed;
    changed = finger_.tick() || changed;
    followKeyboard();
    return changed;
}

bool DesktopWindow::drawIfDue() {
    if (steadyNow() - lastDraw_ < 1.0 / rate_) return false;
    if (dirty_) {
        redraw();
        return true;
    }
    // A picture or a spinner the screen shows moves on by itself at its own pace, and a
    // picture drawn off the loop says when it came: only their boxes are drawn again then,
    // as nothing else on the screen changed.
    const std::optional<double> moves = canvas_->changesAt();
    const bool moved = moves && *moves <= mainQueue().now();
    const bool came = canvas_->offLoopChanged();
    if (!moved && !came) return false;
    std::vector<PixelBox> boxes;
    if (moved) boxes = canvas_->movingBoxes();
    if (came)
        boxes.insert(boxes.end(), canvas_->offLoopBoxes().begin(), canvas_->offLoopBoxes().end());
    redrawWithin(boxes);
    return true;
}

double DesktopWindow::secondsToWait(double maxWaitSeconds) const {
    const double untilFrame = lastDraw_ + 1.0 / rate_ - steadyNow();
    double wait = std::min(maxWaitSeconds, mainQueue().secondsToNextTimer());
    if (dirty_ || canvas_->offLoopChanged()) wait = std::min(wait, untilFrame);
    const double loopNow = mainQueue().now();
    if (const std::optional<double> moves = canvas_->changesAt())
        wait = std::min(wait, std::max(*moves - loopNow, untilFrame));
    if (const std::optional<double> press = finger_.longPressDue())
        wait = std::min(wait, *press - loopNow);
    return wait;
}

void DesktopWindow::step(double maxWaitSeconds) {
    if (work()) dirty_ = true;
    if (drawIfDue() || maxWaitSeconds <= 0 || mainQueue().pendingTaskCount() > 0) return;
    // Sleep until an event comes, work is posted, a picture comes from another thread, a
    // timer or a long press falls due, or the next frame does; then what woke the window is
    // done and drawn in this same turn.
    if (this->wait(secondsToWait(maxWaitSeconds))) dirty_ = true;
    if (work()) dirty_ = true;
    drawIfDue();
}

bool DesktopWindow::wait(double seconds) {
    if (!(seconds > 0)) return false;
    // Whole milliseconds, rounded up: waking a little early would only find nothing due
    // and sleep again for less than one.
    const int ms = int(std::min(std::ceil(seconds * 1000), 1e6));
    ++sleeps_;
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, ms)) return false;
    return handle(&e);
}

bool DesktopWindow::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const double end = steadyNow() + timeoutSeconds;
    while (!closed_) {
        if (done && done()) return true;
        if (steadyNow() >= end) return false;
        step();
    }
    return done && done();
}

void DesktopWindow::run() {
    while (!closed_) step(kLongestSleep);
}

}  // namespace platform
