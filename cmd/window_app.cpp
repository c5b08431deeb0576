#include "cmd/window_app.h"

#include <csignal>

#include "app/shell/ov_app_delegate.h"
#include "app/liveview/corvane_player.h"
#include "cmd/demo.h"
#include "cmd/main_road.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/value.h"
#include "platform/media/openal_capture.h"
#include "platform/ui/control.h"
#include "platform/ui/desktop_opener.h"
#include "platform/ui/desktop_input.h"
#include "platform/ui/graphics.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "sim/stack/sim_stack.h"

namespace okavo {

std::unique_ptr<WindowApp> WindowApp::start(const WindowAppOptions& options,
                                            const OkavoConfig& config, ConsoleOut& out,
                                            int* exitCode) {
    std::unique_ptr<WindowApp> app(new WindowApp);
    platform::DesktopOptions desktop;
    desktop.scale = options.scale;
    desktop.title = options.demo ? "okavo (demo)" : "okavo";
    std::string error;
    // The window first: without a display nothing else is worth starting.
    app->window_ = platform::DesktopWindow::open(desktop, &error);
    if (!app->window_) {
        out.error("no window: " + error +
                  "; run it on a desktop, or under a virtual display (xvfb-run)");
        *exitCode = kExitUsage;
        return nullptr;
    }
    app->config_ = config;
    if (options.demo) {
        app->service_ =
            startDemoService(options.configFile, out, &app->config_, kDemoFps, options.home,
                             /*newCamerasToPair=*/true);
        if (!app->service_) {
            *exitCode = kExitFailed;
            return nullptr;
        }
    }
    bootApp(app->config_, options.home);
    // Screens that draw their own bar (pairing, album, sharing) show their back button with
    // the "back_bar" pictures: Escape presses the front-most one a finger could reach.
    platform::keys::setBackButtonFinder([]() -> platform::View* {
        platform::TestDriver driver;
        for (platform::Button* b : driver.findAllOf<platform::Button>()) {
            platform::ImagePtr image = b->currentImage();
            const bool looksBack = b->accessibilityIdentifier() == "back" ||
                                   (image && image->name().rfind("back_bar", 0) == 0);
            if (looksBack && driver.isTouchable(b)) return b;
        }
        return nullptr;
    });
    // Talk-back records the desktop's microphone when there is one.
    if (platform::captureDeviceAvailable()) {
        platform::AudioInputQueue::setDeviceSourceFactory(platform::openalCaptureSources());
        out.note("talk-back records the default capture device");
    } else {
        out.note("no capture device: talk-back sends silence");
    }
    // The screens are drawn with the real fonts, so they are laid out with them too.
    platform::useFontTextMeasurer();
    // Outside pages open in the desktop's browser.
    platform::Application::shared().setURLOpener(platform::desktopURLOpener());
    app->app_ = std::make_shared<OVAppDelegate>();
    platform::Application::shared().setDelegate(app->app_);
    platform::Application::shared().launch(platform::Value());
    app->window_->redraw();
    out.plain("okavo: the app is in its window (" + std::to_string(app->window_->pixelWidth()) +
              "x" + std::to_string(app->window_->pixelHeight()) +
              "); the mouse is the finger (right-drag or Ctrl-drag pinches), Escape goes back, "
              "closing the window ends it");
    if (options.demo) {
        out.note("sign in as " + app->config_.account + " with the password " +
                 app->config_.password);
    }
    *exitCode = kExitOk;
    return app;
}

WindowApp::~WindowApp() {
    if (app_) {
        // Closing the window is leaving the app: it goes to the background (which stops what
        // plays) before it ends, and the live picture's drawing loop ends with the play, so
        // nothing still pulls pictures from the engine while the process goes down.
        platform::Application& application = platform::Application::shared();
        application.resignActive();
        application.enterBackground();
        CorvanePlayer& player = CorvanePlayer::sharedCorvanePlayer();
        platform::mainQueue().runUntil([&] { return player.playerHandler() == 0; }, 5.0);
        platform::globalQueue().waitIdle(2.0);
        application.terminate();
    }
    if (service_) service_->stop();
}

namespace {

volatile std::sig_atomic_t interrupted = 0;

}  // namespace

int WindowApp::run() {
    // Ctrl-C in the terminal closes the window the way its close button does.
    auto onSignal = [](int) { interrupted = 1; };
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // The window sleeps until something happens; a signal is noticed within half a second.
    while (!window_->isClosed() && !interrupted) window_->step(0.5);
    return kExitOk;
}

}  // namespace okavo
