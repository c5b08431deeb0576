/*
 * Runs a private Xvfb server for desktop tests, feeds it pointer and keyboard input through XTEST
 * and reads window contents back as images. Starting it forks the server, learns its display
 * number over a pipe, points the process environment at it and opens the one connection that the
 * input and screenshot calls share, so start must succeed before any of them. Clicks and drags are
 * built from pointer moves and button events, typing from single key strokes. Input calls end by
 * syncing with the server, which does not mean the window's program has handled the events yet.
 */
#include "tests/desktop/virtual_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

namespace desktoptest {

namespace {

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

}  // namespace

// The connection closes before the server is stopped, because Xlib treats a lost server as a fatal
// error. The pid check matters since kill with 0 would signal the test's own process group, and
// waitpid keeps the child from staying a zombie.
VirtualDisplay::~VirtualDisplay() {
    if (display_) XCloseDisplay(dpy(display_));
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool VirtualDisplay::start(std::string* error, int depth) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = "no pipe";
        return false;
    }
    // The server writes the display number it took to the pipe: no number is guessed.
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{"Xvfb",      "-displayfd", fd,
                                  "-screen",   "0",          "1024x1500x" + std::to_string(depth),
                                  "-nolisten", "tcp",        "-noreset"};
    // These pointers refer into the strings of args, which must stay unchanged until exec.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The server goes with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp("Xvfb", argv.data());
        // Reached when exec fails. Leaving with _exit skips the exit handlers copied from the test
        // process, and closes the pipe so the parent reads end of file.
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early ends the read at once instead
    // of using up the poll timeout.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        *error = "cannot fork";
        return false;
    }
    // Stored before the later failure returns, so the destructor still stops the server after a
    // failed start.
    pid_ = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on until its newline. The 20 seconds apply to
    // each wait, not to the whole loop.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        *error =
            "Xvfb did not start or did not say which display it took (is the xvfb "
            "package installed?)";
        return false;
    }
    // Output of "5" and a newline becomes ":5".
    name_ = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", name_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) {
        *error = "cannot connect to " + name_;
        return false;
    }
    int event = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy(display_), &event, &err, &major, &minor)) {
        *error = "the virtual display has no XTEST";
        return false;
    }
    return true;
}

void VirtualDisplay::moveTo(unsigned long window, platform::Point at) {
    Display* d = dpy(display_);
    int rx = 0, ry = 0;
    Window child = 0;
    // Turns window coordinates into root coordinates, which the fake motion needs: (10, 20) in a
    // window placed at (100, 50) becomes (110, 70).
    XTranslateCoordinates(d, window, DefaultRootWindow(d), int(std::lround(at.x)),
                          int(std::lround(at.y)), &rx, &ry, &child);
    XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
    XSync(d, False);
}

void VirtualDisplay::click(unsigned long window, platform::Point at) {
    // One point makes a press and a release with no motion between them.
    drag(window, {at});
}

void VirtualDisplay::buttonDown(unsigned long window, platform::Point at, int button) {
    // A fake button event carries no position and lands wherever the pointer is, so the move comes
    // first.
    moveTo(window, at);
    XTestFakeButtonEvent(dpy(display_), unsigned(button), True, CurrentTime);
    XSync(dpy(display_), False);
}

void VirtualDisplay::buttonUp(int button) {
    XTestFakeButtonEvent(dpy(display_), unsigned(button), False, CurrentTime);
    XSync(dpy(display_), False);
}

void VirtualDisplay::drag(unsigned long window, const std::vector<platform::Point>& points) {
    if (points.empty()) return;
    buttonDown(window, points.front());
    for (size_t i = 1; i < points.size(); ++i) moveTo(window, points[i]);
    buttonUp();
}

void VirtualDisplay::key(unsigned long keysym, bool shift) {
    Display* d = dpy(display_);
    const KeyCode code = XKeysymToKeycode(d, keysym);
    const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
    if (!code) return;
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    XSync(d, False);
}

void VirtualDisplay::type(unsigned long window, const std::string& ascii) {
    Display* d = dpy(display_);
    // Fake keys go to the window with the focus, so it is set before the first stroke.
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    for (char c : ascii) {
        if (c == '\n' || c == '\x1b') {
            key(c == '\n' ? XK_Return : XK_Escape, false);
            continue;
        }
        // Printable ASCII characters have keysyms equal to their codes.
        const KeySym sym = static_cast<unsigned char>(c);
        const KeyCode code = XKeysymToKeycode(d, sym);
        // Characters on the shifted level of their key need Shift held.
        const bool shift = code && XkbKeycodeToKeysym(d, code, 0, 0) != sym;
        key(sym, shift);
    }
}

platform::ImagePtr VirtualDisplay::screenshot(unsigned long window) {
    Display* d = dpy(display_);
    XSync(d, False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes)) return nullptr;
    XImage* image = XGetImage(d, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return nullptr;
    std::vector<uint8_t> rgba(size_t(image->width) * size_t(image->height) * 4);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long px = XGetPixel(image, x, y);
            uint8_t* out = &rgba[(size_t(y) * size_t(image->width) + size_t(x)) * 4];
            // With masks 0xff0000, 0xff00 and 0xff, a pixel of 0x336699 gives the bytes 0x33, 0x66
            // and 0x99.
            out[0] = uint8_t((px & image->red_mask) >> 16);
            out[1] = uint8_t((px & image->green_mask) >> 8);
            out[2] = uint8_t(px & image->blue_mask);
            out[3] = 255;
        }
    }
    // The size is copied out because XDestroyImage frees the structure.
    const int w = image->width, h = image->height;
    XDestroyImage(image);
    return platform::Image::fromRgba(w, h, std::move(rgba));
}

}  // namespace desktoptest
