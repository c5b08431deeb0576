// One frame of the app's own screens as the demo shows them (750 x 1334), drawn on the main
// thread: the login screen, the camera list (whole, and again within one box alone) and the
// publish screen (as it opens, and with its form pulled up). The app runs against the demo's
// simulated service and is driven to each screen by taps and typing. A frame of a 60 Hz screen
// lasts 16.7 ms; the goal is under 8 ms a frame for each screen on one core. The floor of any frame
// is the empty surface of bench_ui_render.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/account/ov_login_vc.h"
#include "app/cameras/ov_camera_cell.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/model/ov_device_info.h"
#include "app/shell/ov_app_delegate.h"
#include "app/sharing/ov_set_show_controller.h"
#include "bench/support/app_home.h"
#include "bench/support/login_spinner.h"
#include "cmd/demo.h"
#include "cmd/main_road.h"
#include "cmd/road_helpers.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/value.h"
#include "platform/ui/graphics.h"
#include "platform/ui/render.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "sim/stack/sim_stack.h"

namespace {

using platform::mainQueue;

platform::TestDriver& driver() {
    static platform::TestDriver d;
    return d;
}

bool waitFor(const std::function<bool()>& done, double seconds = 15) {
    const double end = platform::wallNow() + seconds;
    for (;;) {
        driver().settle();
        if (done()) return true;
        if (platform::wallNow() >= end) return false;
        mainQueue().runUntil([] { return false; }, 0.02);
    }
}

// Lets time pass on the main loop: animations end, pictures arrive.
void pass(double seconds) {
    waitFor([] { return false; }, seconds);
}

template <class T>
T* top() {
    return dynamic_cast<T*>(driver().topViewController());
}

template <class T>
T* waitTop() {
    T* screen = nullptr;
    waitFor([&] { return (screen = top<T>()) != nullptr; });
    return screen;
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// With the page faults a frame costs: memory the allocator gives back and takes again
// between frames shows there.
void drawFrames(benchmark::State& state) {
    driver().layout();
    platform::renderScreen();  // what the first frame makes once (fonts, layout)
    const long faults = minorFaults();
    for (auto _ : state) {
        platform::ImagePtr frame = platform::renderScreen();
        if (!frame) state.SkipWithError("nothing drawn");
        benchmark::DoNotOptimize(frame);
    }
    state.counters["minor_faults"] =
        benchmark::Counter(double(minorFaults() - faults), benchmark::Counter::kAvgIterations);
}

// The demo's app, launched once and walked from screen to screen by the cases in order.
struct DemoApp {
    std::filesystem::path home = benchsupport::benchHome("app-screens");
    std::unique_ptr<sim::SimStack> stack;
    std::shared_ptr<OVAppDelegate> delegate;
    std::string failure;

    bool start() {
        std::filesystem::create_directories(home);
        stack = std::make_unique<sim::SimStack>(okavo::demoStackOptions());
        if (!stack->start(&failure)) return false;
        okavo::bootApp(okavo::demoConfig(*stack), home);
        platform::useFontTextMeasurer();
        delegate = std::make_shared<OVAppDelegate>();
        platform::Application::shared().setDelegate(delegate);
        platform::Application::shared().launch(platform::Value());
        if (!waitTop<OVLoginVC>()) return fail("no login screen");
        pass(0.5);
        return true;
    }
    bool fail(const std::string& why) {
        failure = why;
        return false;
    }
    bool logIn() {
        auto* login = top<OVLoginVC>();
        if (!login) return fail("no login screen");
        const auto& options = stack->options();
        if (!login->textUserName()->text().empty()) driver().clearText(login->textUserName());
        if (!driver().type(login->textUserName(), options.account + "\n") ||
            !driver().type(login->textUserKey(), options.password) ||
            !driver().tap(login->btnLogin())) {
            return fail("the login screen takes no typing");
        }
        if (!waitFor([] { return driver().tabBarController() != nullptr; }, 30))
            return fail("no tab bar after the login");
        auto* list = waitTop<OVMineCameraViewController>();
        if (!list) return fail("no camera list");
        if (!waitFor([&] {
                return list->tableView() && !okavo::refreshing(*list->tableView()) &&
                       list->tableView()->numberOfRows(0) >= 2;
            }))
            return fail("the camera list lists nothing");
        pass(1.5);  // the cover pictures arrive
        return true;
    }
    bool openPublish() {
        auto* list = top<OVMineCameraViewController>();
        const auto cameras = OVMyDeviceManager::sharedMyDeviceManager().data();
        int row = -1;
        for (size_t i = 0; cameras && i < cameras->size(); ++i) {
            if ((*cameras)[i]->sn() == stack->options().relay.serial) row = static_cast<int>(i);
        }
        if (!list || row < 0) return fail("no row of the streaming camera");
        driver().layout();
        auto* cell = dynamic_cast<OVCameraCell*>(list->tableView()->cellForRow({0, row}));
        if (!cell || !driver().tap(cell->showBtn())) return fail("no publish button");
        if (!waitTop<OVSetShowController>()) return fail("no publish screen");
        pass(0.5);
        return true;
    }
    bool pullUpForm() {
        auto* screen = top<OVSetShowController>();
        if (!screen) return fail("no publish screen");
        driver().layout();
        const auto& o = screen->outlets();
        const double dy = screen->moveCenterY() - o.showCamera->frame().origin.y - 1;
        if (!driver().pan(o.showCamera.get(), platform::Point{0, dy}))
            return fail("the camera picture takes no pan");
        driver().settle();
        if (!screen->state()) return fail("the form did not open");
        pass(0.5);
        return true;
    }
    void stop() {
        delegate.reset();
        platform::Application::shared().setDelegate(nullptr);
        if (stack) stack->stop();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

DemoApp& app() {
    static DemoApp a;
    return a;
}

enum class Stage { Login, CameraList, Publish, PublishForm };

// Walks on from the screen the app shows to `target`, once; screens are only walked
// forwards, as the cases run in order.
bool reach(Stage target) {
    static Stage at = Stage::Login;
    static bool failed = false;
    while (!failed && at < target) {
        switch (at) {
            case Stage::Login:
                failed = !app().logIn();
                break;
            case Stage::CameraList:
                failed = !app().openPublish();
                break;
            case Stage::Publish:
                failed = !app().pullUpForm();
                break;
            case Stage::PublishForm:
                break;
        }
        if (!failed) at = static_cast<Stage>(static_cast<int>(at) + 1);
    }
    if (!failed && at != target) app().failure = "the screen was left behind";
    return !failed && at == target;
}

// False, with the case skipped, when the app could not be walked to the screen.
bool reachOrSkip(benchmark::State& state, Stage stage) {
    if (reach(stage)) return true;
    state.SkipWithError(("could not reach the screen: " + app().failure).c_str());
    for (auto _ : state) {
    }
    return false;
}

void screenCase(benchmark::State& state, Stage stage) {
    if (!reachOrSkip(state, stage)) return;
    drawFrames(state);
}

// The screen drawn again within one box alone, as the desktop window draws a frame where
// only a spinner turned or a live picture came: a box of a cell's picture.
void screenBoxCase(benchmark::State& state, Stage stage) {
    if (!reachOrSkip(state, stage)) return;
    driver().layout();
    platform::ScreenCanvas canvas(2);
    canvas.draw();
    const std::vector<platform::PixelBox> boxes{{40, 300, 160, 120}};
    for (auto _ : state) {
        canvas.drawWithin(boxes);
        benchmark::DoNotOptimize(canvas.pixels());
    }
}

void BM_LoginScreen(benchmark::State& state) {
    screenCase(state, Stage::Login);
}
// A spinner turning on the login button, drawn again in its box alone as the desktop window
// draws each of its steps: the button's title around it is drawn again, as it was.
void BM_LoginScreenSpinnerBox(benchmark::State& state) {
    if (!reachOrSkip(state, Stage::Login)) return;
    auto spinner = benchsupport::turnSpinnerOnTheLoginButton();
    driver().layout();
    platform::ScreenCanvas canvas(2);
    canvas.draw();
    for (auto _ : state) {
        canvas.drawWithin(canvas.movingBoxes());
        benchmark::DoNotOptimize(canvas.pixels());
    }
    spinner->removeFromSuperview();
}
void BM_CameraList(benchmark::State& state) {
    screenCase(state, Stage::CameraList);
}
void BM_CameraListBox(benchmark::State& state) {
    screenBoxCase(state, Stage::CameraList);
}
void BM_PublishScreen(benchmark::State& state) {
    screenCase(state, Stage::Publish);
}
void BM_PublishScreenForm(benchmark::State& state) {
    screenCase(state, Stage::PublishForm);
}
// In this order: each case walks on from the screen the one before left.
BENCHMARK(BM_LoginScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginScreenSpinnerBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CameraList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraListBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PublishScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PublishScreenForm)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!app().start()) {
        std::fprintf(stderr, "could not start the app: %s\n", app().failure.c_str());
        app().stop();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    app().stop();
    return 0;
}
