// The app in a desktop window on a private virtual display, used the way a person uses it:
// the pointer and the keys go through the X server (XTEST), the pictures are read back
// from it. Each case starts its own display and the demo's simulated service.

#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "app/account/icpl_view.h"
#include "app/account/ov_login_vc.h"
#include "app/account/ov_pattern_lock_view_controller.h"
#include "app/album/ov_more_view_controller.h"
#include "app/album/ov_pic_view_controller.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/foundation/ov_app_windows.h"
#include "app/store/ov_album_files.h"
#include "app/store/ov_db_tool.h"
#include "app/liveview/corvane_player.h"
#include "app/liveview/ov_play_indicators.h"
#include "app/liveview/ov_play_video_view_controller.h"
#include "app/liveview/player_gl_view.h"
#include "app/messages/ov_event_screens.h"
#include "app/messages/ov_msg_cells.h"
#include "app/model/ov_event_info.h"
#include "app/model/ov_device_info.h"
#include "app/model/ov_user_info.h"
#include "app/pairing/ov_add_camera_start_view_controller.h"
#include "app/pairing/ov_add_done_view_controller.h"
#include "app/pairing/ov_add_wifi_view_controller.h"
#include "app/pairing/ov_scan_qr_view_controller.h"
#include "cmd/demo.h"
#include "cmd/demo_service.h"
#include "cmd/okavo_config.h"
#include "cmd/window_app.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/desktop_input.h"
#include "platform/ui/gesture.h"
#include "platform/ui/graphics.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/photo_browser.h"
#include "platform/ui/render.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"
#include "sim/relay/relay_server.h"
#include "sim/service/service_server.h"
#include "sim/stack/sim_stack.h"
#include "tests/demo/run_okavo.h"
#include "tests/desktop/virtual_display.h"
#include "tests/support/temp_dir.h"
#include "tests/ui2/pixels.h"

namespace {

using platform::Point;
using platform::Rect;

// A wait for what the app promises to do, however long a busy machine takes to do it: a
// promise never kept is a hang, which the case's own time limit ends.
constexpr double kAnyPace = std::numeric_limits<double>::infinity();

// Pixels whose channels differ by more than `tolerance`, leaving out those in `skip`.
struct Difference {
    size_t pixels = 0;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};

Difference compare(const platform::Image& a, const platform::Image& b, int tolerance,
                   const std::vector<Rect>& skip = {}) {
    Difference d;
    const int w = std::min(a.pixelWidth(), b.pixelWidth());
    const int h = std::min(a.pixelHeight(), b.pixelHeight());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &a.rgba()[(size_t(y) * size_t(a.pixelWidth()) + size_t(x)) * 4];
            const uint8_t* q = &b.rgba()[(size_t(y) * size_t(b.pixelWidth()) + size_t(x)) * 4];
            bool differs = false;
            for (int c = 0; c < 3; ++c) differs = differs || std::abs(p[c] - q[c]) > tolerance;
            if (!differs) continue;
            const Point at{x + 0.5, y + 0.5};
            if (std::any_of(skip.begin(), skip.end(),
                            [&](const Rect& r) { return r.contains(at); }))
                continue;
            ++d.pixels;
            d.minX = std::min(d.minX, x), d.maxX = std::max(d.maxX, x);
            d.minY = std::min(d.minY, y), d.maxY = std::max(d.maxY, y);
        }
    }
    return d;
}

// What a canvas drew, as a picture.
platform::ImagePtr pictureOf(const platform::ScreenCanvas& canvas) {
    std::vector<uint8_t> px(size_t(canvas.width()) * size_t(canvas.height()) * 4);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            uint32_t word;
            std::memcpy(&word, canvas.pixels() + size_t(y) * canvas.stride() + size_t(x) * 4, 4);
            uint8_t* p = &px[(size_t(y) * size_t(canvas.width()) + size_t(x)) * 4];
            p[0] = uint8_t(word >> 16), p[1] = uint8_t(word >> 8), p[2] = uint8_t(word), p[3] = 255;
        }
    }
    return platform::Image::fromRgba(canvas.width(), canvas.height(), std::move(px));
}

// Kept where the screen tests keep the pictures of their failures.
void keepPicture(const platform::Image& image, const std::string& name) {
    const auto png = image.encodePng();
    std::filesystem::create_directories(platform::screenPictureFolder());
    const auto path = platform::screenPictureFolder() / (name + ".png");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
        std::printf("picture: %s\n", path.c_str());
    }
}

// The desktop's opener as a test stands it in: an xdg-open first on PATH that writes the
// address it is given to `opened` and ends with the status it is told; PATH is as it was once
// this goes.
struct FakeOpener {
    explicit FakeOpener(const std::filesystem::path& dir)
        : bin(dir / "bin"), opened(dir / "opened.txt"), path(pathNow()) {
        std::filesystem::create_directories(bin);
        setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
        exitWith(0);
    }
    ~FakeOpener() { setenv("PATH", path.c_str(), 1); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    void exitWith(int exitCode) const {
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string()
                                        << "'\nexit " << exitCode << "\n";
        ::chmod((bin / "xdg-open").c_str(), 0755);
    }
    static std::string pathNow() {
        const char* was = std::getenv("PATH");
        return was ? was : "/usr/bin:/bin";
    }

    const std::filesystem::path bin;
    const std::filesystem::path opened;
    const std::string path;
};

class DesktopWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { start(/*demo=*/true); }

    // The demo starts its own service; otherwise the app reads the configuration of a
    // service started here, as `okavo --window --config FILE` does.
    void start(bool demo) {
        std::string error;
        ASSERT_TRUE(display_.start(&error)) << error;
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        okavo::WindowAppOptions options;
        options.home = dir_ / "home";
        options.configFile = dir_ / "okavo-demo.conf";
        options.demo = demo;
        std::filesystem::create_directories(options.home);
        okavo::OkavoConfig config;
        if (!demo) {
            ownService_ = okavo::startDemoService(dir_ / "own.conf", out_, &config);
            ASSERT_TRUE(ownService_);
            std::optional<okavo::OkavoConfig> read = okavo::readConfig(dir_ / "own.conf", &error);
            ASSERT_TRUE(read) << error;
            config = *read;
            options.configFile = dir_ / "own.conf";
        }
        int code = -1;
        app_ = okavo::WindowApp::start(options, config, out_, &code);
        ASSERT_TRUE(app_) << "exit code " << code;
        ASSERT_EQ(code, 0);
        EXPECT_EQ(app_->service() != nullptr, demo);
        x11_ = window().x11Window();
        ASSERT_NE(x11_, 0u);
        ASSERT_TRUE(pump([&] { return login() != nullptr; }, kAnyPace)) << driver_.dumpTree();
    }

    void TearDown() override {
        app_.reset();
        if (ownService_) ownService_->stop();
    }

    platform::DesktopWindow& window() { return app_->window(); }
    bool pump(const std::function<bool()>& done, double seconds) {
        return window().runUntil(done, seconds);
    }
    // A few turns, so what the server sent has been read and drawn.
    void settle() {
        pump({}, 0.15);
        window().redraw();
    }
    OVLoginVC* login() { return dynamic_cast<OVLoginVC*>(driver_.topViewController()); }

    // Window pixels of a point of `v`.
    Point pixel(platform::View* v, Point p) {
        Point s = v->convertPoint(p, nullptr);
        return {s.x * window().scale(), s.y * window().scale()};
    }
    Point centre(platform::View* v) {
        Rect b = v->bounds();
        return pixel(v, {b.midX(), b.midY()});
    }
    Rect pixelRect(platform::View* v) {
        Rect r = v->convertRect(v->bounds(), nullptr);
        double s = window().scale();
        return Rect(r.x() * s, r.y() * s, r.width() * s, r.height() * s);
    }
    void click(platform::View* v) {
        display_.click(x11_, centre(v));
        settle();
    }
    void typeInto(platform::TextField* field, const std::string& text) {
        click(field);
        ASSERT_TRUE(pump([&] { return field->isEditing(); }, kAnyPace)) << driver_.dumpTree();
        settle();  // the window starts taking text
        display_.type(x11_, text);
        settle();
    }

    void signIn() {
        OVLoginVC* screen = login();
        ASSERT_NE(screen, nullptr);
        const okavo::OkavoConfig& config = app_->config();
        // Return moves on to the password, closing the list of remembered names.
        typeInto(screen->textUserName(), config.account + "\n");
        typeInto(screen->textUserKey(), config.password);
        EXPECT_EQ(screen->textUserName()->text(), config.account);
        EXPECT_EQ(screen->textUserKey()->text(), config.password);
        click(screen->btnLogin());
        ASSERT_TRUE(pump([] { return OVUserInfo::sharedUser().logined(); }, kAnyPace))
            << driver_.currentToast() << "\n"
            << driver_.dumpTree();
        ASSERT_TRUE(pump([&] { return driver_.tabBarController() && !login(); }, kAnyPace))
            << driver_.dumpTree();
        settle();
    }

    // Signed in, the online camera (listed first) clicked, pictures arriving.
    PlayerGLView* openLiveView() {
        signIn();
        if (HasFatalFailure()) return nullptr;
        platform::TableView* table = nullptr;
        pump(
            [&] {
                table = driver_.findFirst<platform::TableView>();
                return table && table->cellForRow({0, 0});
            },
            kAnyPace);
        platform::TableViewCell* row = table ? table->cellForRow({0, 0}) : nullptr;
        if (!row) {
            ADD_FAILURE() << "no camera listed\n" << driver_.dumpTree();
            return nullptr;
        }
        click(row);
        PlayerGLView* video = nullptr;
        if (!pump(
                [&] {
                    video = driver_.findFirst<PlayerGLView>();
                    return video && video->framesDrawn() > 10;
                },
                kAnyPace)) {
            ADD_FAILURE() << "no moving pictures\n" << driver_.dumpTree();
            return nullptr;
        }
        return video;
    }

    platform::testsupport::TempDir dir_{"okavo-desktop"};
    desktoptest::VirtualDisplay display_;
    okavo::ConsoleOut out_{stdout, stderr};
    std::unique_ptr<sim::SimStack> ownService_;
    std::unique_ptr<okavo::WindowApp> app_;
    unsigned long x11_ = 0;
    platform::TestDriver driver_;
};

TEST_F(DesktopWindowTest, WindowHasTheScreenSizeTimesItsScale) {
    int w = 0, h = 0;
    window().actualSize(&w, &h);
    EXPECT_EQ(w, 375);
    EXPECT_EQ(h, 667);
    auto shot = display_.screenshot(x11_);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelWidth(), 375);
    EXPECT_EQ(shot->pixelHeight(), 667);

    platform::DesktopOptions twice;
    twice.scale = 2;
    auto big = platform::DesktopWindow::open(twice);
    ASSERT_TRUE(big);
    big->actualSize(&w, &h);
    EXPECT_EQ(w, 750);
    EXPECT_EQ(h, 1334);
    auto bigShot = display_.screenshot(big->x11Window());
    ASSERT_TRUE(bigShot);
    EXPECT_EQ(bigShot->pixelWidth(), 750);
    EXPECT_EQ(bigShot->pixelHeight(), 1334);
}

TEST_F(DesktopWindowTest, ScreenshotIsTheRenderedScreen) {
    settle();
    auto shot = display_.screenshot(x11_);
    platform::ScreenCanvas canvas(1);
    canvas.draw();
    auto rendered = pictureOf(canvas);
    ASSERT_TRUE(shot && rendered);
    ASSERT_EQ(shot->pixelWidth(), rendered->pixelWidth());
    ASSERT_EQ(shot->pixelHeight(), rendered->pixelHeight());
    const Difference d = compare(*shot, *rendered, 2);
    EXPECT_LE(d.pixels, size_t(shot->pixelWidth() * shot->pixelHeight()) / 1000)
        << "differences within x " << d.minX << ".." << d.maxX << ", y " << d.minY << ".."
        << d.maxY;
    // And it is a picture of the login screen, not a black window.
    const Difference fromBlack =
        compare(*shot, *platform::Image::filled({375, 667}, platform::Color::black()), 10);
    EXPECT_GT(fromBlack.pixels, size_t(375 * 667) / 2);
}

TEST_F(DesktopWindowTest, ClicksAndTypingSignInAgainstTheSimulatedService) {
    signIn();
    EXPECT_TRUE(OVUserInfo::sharedUser().logined());
}

class OwnServersWindowTest : public DesktopWindowTest {
  protected:
    void SetUp() override { start(/*demo=*/false); }
};

TEST_F(OwnServersWindowTest, SignsInAgainstTheConfiguredServers) {
    signIn();
    EXPECT_TRUE(OVUserInfo::sharedUser().logined());
    EXPECT_FALSE(ownService_->userCentre().requests("UserIntf.login").empty());
}

TEST_F(DesktopWindowTest, InputMethodTextReachesTheFieldBeingTyped) {
    platform::TextField* name = login()->textUserName();
    click(name);
    ASSERT_TRUE(pump([&] { return name->isEditing(); }, kAnyPace));
    settle();
    // What an input method sends: the composition as it goes, then the committed text.
    for (const char* text : {"zhang", "张三"}) {
        SDL_Event e{};
        const bool commit = std::string(text) != "zhang";
        e.type = commit ? SDL_TEXTINPUT : SDL_TEXTEDITING;
        char* into = commit ? e.text.text : e.edit.text;
        std::snprintf(into, SDL_TEXTEDITINGEVENT_TEXT_SIZE, "%s", text);
        if (commit) {
            e.text.windowID = window().windowId();
        } else {
            e.edit.windowID = window().windowId();
        }
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        settle();
        if (!commit) {
            EXPECT_TRUE(name->hasMarkedText());
        }
    }
    EXPECT_FALSE(name->hasMarkedText());
    EXPECT_EQ(name->text(), "张三");
}

TEST_F(DesktopWindowTest, DragOverTheNineDotsUnlocks) {
    signIn();
    OVUserInfo& user = OVUserInfo::sharedUser();
    user.setPattern(1478);
    ASSERT_TRUE(OVDBTool::saveUser(user));
    // As the app shows it at start-up when the user has a pattern.
    platform::Window* lockWindow = OVAppPatterWindow();
    ASSERT_NE(lockWindow, nullptr);
    lockWindow->makeKeyAndVisible();
    settle();
    auto* lock = dynamic_cast<OVPatternLockViewController*>(lockWindow->rootViewController().get());
    ASSERT_NE(lock, nullptr);
    ICPLView* grid = lock->plView();
    // Circles 1, 4, 7 down the left column, then 8: the pointer moves in small steps.
    std::vector<Point> path;
    const std::vector<int> circles{0, 3, 6, 7};
    for (size_t i = 0; i < circles.size(); ++i) {
        Point to = centre(grid->circleAtIndex(circles[i]));
        if (path.empty()) {
            path.push_back(to);
            continue;
        }
        Point from = path.back();
        for (int s = 1; s <= 6; ++s) {
            path.push_back({from.x + (to.x - from.x) * s / 6, from.y + (to.y - from.y) * s / 6});
        }
    }
    display_.drag(x11_, path);
    ASSERT_TRUE(pump([&] { return lockWindow->isHidden(); }, kAnyPace))
        << "drawn: " << grid->circleIndexesInOrder().size() << " circles\n"
        << driver_.dumpTree();
}

TEST_F(DesktopWindowTest, LiveViewShowsMovingPicturesInItsVideoAreaOnly) {
    PlayerGLView* video = openLiveView();
    ASSERT_NE(video, nullptr);
    settle();
    auto first = display_.screenshot(x11_);
    ASSERT_TRUE(first);
    const Rect area = pixelRect(video);
    // Wait on pictures, not on the clock: a busy machine may draw few in a second. The
    // camera's film loops every fifty pictures and a busy engine drops some, so ten drawn
    // pictures on may by chance show the first one's again: a moving picture differs within
    // a few rounds of ten, a still one never does.
    platform::ImagePtr second;
    Difference inside;
    for (int round = 0; round < 5 && inside.pixels <= size_t(area.width() * area.height() / 20);
         ++round) {
        const uint64_t drawn = video->framesDrawn();
        ASSERT_TRUE(pump([&] { return video->framesDrawn() >= drawn + 10; }, kAnyPace))
            << "no new pictures after " << drawn;
        window().redraw();
        second = display_.screenshot(x11_);
        ASSERT_TRUE(second);
        inside = compare(*first, *second, 8);
    }
    EXPECT_GT(inside.pixels, size_t(area.width() * area.height() / 20))
        << "the picture stood still";
    // Elsewhere only the live speed figure may change.
    auto* screen = dynamic_cast<OVPlayVideoViewController*>(driver_.topViewController());
    ASSERT_NE(screen, nullptr);
    std::vector<Rect> live{area};
    const auto& o = screen->outlets();
    for (platform::View* v :
         std::vector<platform::View*>{o.viewVbps.get(), o.viewVbpsSmall.get(), o.lblVbpsBar.get(),
                                      o.lblAlert.get(), o.netProgressView.get()}) {
        if (v && v->isEffectivelyVisible()) live.push_back(pixelRect(v).insetBy({-1, -1, -1, -1}));
    }
    const Difference outside = compare(*first, *second, 8, live);
    if (outside.pixels > 0) {
        keepPicture(*first, "desktop_live_first");
        keepPicture(*second, "desktop_live_second");
    }
    EXPECT_EQ(outside.pixels, 0u) << "changes outside the video within x " << outside.minX << ".."
                                  << outside.maxX << ", y " << outside.minY << ".." << outside.maxY;
}

TEST(DesktopWindowWithoutDisplay, SaysSoAndExitsTwo) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    platform::testsupport::TempDir dir("okavo-nodisplay");
    // The demo would start its service first; without a display nothing starts.
    const demotest::RunResult run = demotest::runOkavo({"demo", "--window"}, dir.path(), 60);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("simulated service up"), std::string::npos) << run.out;
    const demotest::RunResult bad =
        demotest::runOkavo({"--window", "--scale", "0"}, dir.path(), 60);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--scale"), std::string::npos) << bad.err;
}

// A window with nothing moving on it sleeps as long as it is let, until something happens:
// work another thread posts while it sleeps wakes it at once.
TEST(DesktopWindowAlone, WorkPostedFromAnotherThreadWakesItAtOnce) {
    desktoptest::VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error)) << error;
    auto window = platform::DesktopWindow::open({}, &error);
    ASSERT_TRUE(window) << error;
    // Each post comes once the one before ran and the window went to sleep again, as the
    // kernel tells: for nothing, or for the frame that shows what the work changed.
    const pid_t mainThread = gettid();
    const std::string mainTask = "/proc/self/task/" + std::to_string(mainThread);
    auto sleeps = [mainThread] {
        return long(okavo::statusFigure(mainThread, "voluntary_ctxt_switches"));
    };
    auto asleep = [&] {
        std::ifstream stat(mainTask + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t name = all.rfind(')');
        return name != std::string::npos && all.size() > name + 2 && all[name + 2] == 'S';
    };
    constexpr int kPosts = 5;
    std::atomic<int> ran{0};
    std::atomic<long> sleptWhenRan{sleeps()};  // read on the window's thread
    std::atomic<bool> over{false};
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) {
            while (ran.load() < i && !over) std::this_thread::yield();
            while ((sleeps() <= sleptWhenRan.load() || !asleep()) && !over)
                std::this_thread::yield();
            if (over) return;
            platform::dispatchMain([&] {
                sleptWhenRan = sleeps();
                ++ran;
            });
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const auto bound = std::chrono::seconds(30);
    while (ran.load() < kPosts && std::chrono::steady_clock::now() - start < bound)
        window->step(60);
    over = true;
    poster.join();
    EXPECT_EQ(ran.load(), kPosts) << "the window slept through the work posted";
}

// A window alone on its display, showing a white page over the whole screen.
class DesktopWindowOnAPage : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(display.start(&error)) << error;
        window = platform::DesktopWindow::open({}, &error);
        ASSERT_TRUE(window) << error;
        page = std::make_shared<platform::Window>(Rect{0, 0, 375, 667});
        page->setBackgroundColor(platform::Color::white());
        page->makeKeyAndVisible();
    }
    void TearDown() override {
        if (page) page->setHidden(true);
    }
    platform::Color shown(int x, int y) {
        auto shot = display.screenshot(window->x11Window());
        return shot ? shot->pixelAt(x, y) : platform::Color::clear();
    }

    desktoptest::VirtualDisplay display;
    std::unique_ptr<platform::DesktopWindow> window;
    std::shared_ptr<platform::Window> page;
};

// A pointer held still on a view becomes a long press with no further event: the window,
// sleeping as long as it is let, wakes for it, and the turn in which the press fires shows
// what it changed.
TEST_F(DesktopWindowOnAPage, ALongPressShowsInTheTurnItFires) {
    auto pad = std::make_shared<platform::View>(Rect{100, 100, 100, 100});
    pad->setBackgroundColor(platform::Color::gray());
    page->addSubview(pad);
    bool fired = false;
    pad->addGestureRecognizer(
        std::make_shared<platform::LongPressGestureRecognizer>([&](platform::GestureRecognizer& g) {
            if (g.state() != platform::GestureState::Began) return;
            fired = true;
            pad->setBackgroundColor(platform::Color::red());
        }));
    window->redraw();
    display.buttonDown(window->x11Window(), {150, 150});
    const auto start = std::chrono::steady_clock::now();
    while (!fired && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        window->step(60);
    ASSERT_TRUE(fired) << "no long press";
    EXPECT_TRUE(platform::uitest::near(shown(150, 150), platform::Color::red(), 0.05))
        << shown(150, 150).describe() << ": the press is not drawn yet";
    display.buttonUp();
    window->step(0);
}

// What a timer of the main loop changes shows in the turn it runs: the window sleeps until
// the timer is due and draws what it did before it sleeps again.
TEST_F(DesktopWindowOnAPage, WhatATimerChangesShowsInTheTurnItRuns) {
    auto pad = std::make_shared<platform::View>(Rect{100, 100, 100, 100});
    pad->setBackgroundColor(platform::Color::gray());
    page->addSubview(pad);
    window->redraw();
    bool ran = false;
    platform::mainQueue().after(0.3, [&] {
        ran = true;
        pad->setBackgroundColor(platform::Color::red());
    });
    const auto start = std::chrono::steady_clock::now();
    while (!ran && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        window->step(60);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(platform::uitest::near(shown(150, 150), platform::Color::red(), 0.05))
        << shown(150, 150).describe() << ": the change is not drawn yet";
}

// A picture drawn on another thread, as the live view's is.
class PictureFromAThread : public platform::View {
  public:
    using View::View;
    void drawRect(const Rect& r) override {
        platform::currentGraphicsContext()->setFillColor(platform::Color::white(shade.load()));
        platform::currentGraphicsContext()->fillRect(r);
    }
    bool changesOffMainLoop() const override { return true; }
    std::atomic<double> shade{0.2};
};

// A window showing a picture drawn off the main loop is not woken for it while none comes,
// and each one that comes wakes it at once and is shown in that turn.
TEST_F(DesktopWindowOnAPage, APictureFromAnotherThreadWakesTheWindowOnlyWhenItComes) {
    auto live = std::make_shared<PictureFromAThread>(Rect{20, 100, 300, 170});
    page->addSubview(live);
    window->redraw();
    // What the display sends as the window opens.
    while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) window->step(0);

    // Nothing comes for a second and a half: a few sleeps, not a look every frame.
    const uint64_t slept = window->sleeps();
    const auto quiet = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quiet < std::chrono::milliseconds(1500))
        window->step(0.5);
    EXPECT_LE(window->sleeps() - slept, 6u);

    auto shown = [&] { return this->shown(170, 185); };
    ASSERT_TRUE(platform::uitest::near(shown(), platform::Color::white(0.2), 0.05));
    const pid_t mainThread = gettid();
    auto sleeps = [mainThread] {
        return long(okavo::statusFigure(mainThread, "voluntary_ctxt_switches"));
    };
    for (double shade : {0.5, 0.8}) {
        SCOPED_TRACE("shade " + std::to_string(shade));
        // The picture comes while the window sleeps.
        const long before = sleeps();
        std::thread painter([&] {
            while (sleeps() <= before) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            live->shade = shade;
            platform::pictureChangedOffMainLoop();
        });
        const auto start = std::chrono::steady_clock::now();
        while (!platform::uitest::near(shown(), platform::Color::white(shade), 0.05) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            window->step(60);
        painter.join();
        EXPECT_TRUE(platform::uitest::near(shown(), platform::Color::white(shade), 0.05))
            << shown().describe();
    }
}

// A drawing counts as a frame when it changed what the window shows, and only then, on a
// display that takes the canvas's own pixels (24 bits) as on one they are converted for.
class DesktopWindowDepthTest : public ::testing::TestWithParam<int> {};

TEST_P(DesktopWindowDepthTest, ADrawingIsAFrameOnlyWhenItChangedThePicture) {
    desktoptest::VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, GetParam())) << error;
    auto window = platform::DesktopWindow::open({}, &error);
    ASSERT_TRUE(window) << error;
    const uint64_t first = window->framesShown();
    window->redraw();
    EXPECT_EQ(window->framesShown(), first) << "the same picture again";
    auto box = std::make_shared<platform::Window>(Rect{0, 0, 50, 50});
    box->setBackgroundColor(platform::Color::white());
    box->makeKeyAndVisible();
    window->redraw();
    EXPECT_EQ(window->framesShown(), first + 1) << "a white box on the black screen";
    box->setHidden(true);
}

INSTANTIATE_TEST_SUITE_P(ByDisplayDepth, DesktopWindowDepthTest, ::testing::Values(24, 16));

// SDL has one event queue for all windows: whichever window reads the wake-up event, work
// posted from another thread wakes them again, and closing one leaves the others woken.
TEST(DesktopWindowAlone, TwoWindowsShareTheWakeUpForWorkFromAnotherThread) {
    desktoptest::VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error)) << error;
    auto first = platform::DesktopWindow::open({}, &error);
    ASSERT_TRUE(first) << error;
    auto second = platform::DesktopWindow::open({}, &error);
    ASSERT_TRUE(second) << error;
    // A post wakes the windows through the SDL queue, with an event registered above
    // SDL_USEREVENT.
    auto queued = [] { return SDL_HasEvents(SDL_USEREVENT, SDL_LASTEVENT) == SDL_TRUE; };
    auto wokenByAPost = [&] {
        std::thread([] { platform::dispatchMain([] {}); }).join();
        return queued();
    };
    EXPECT_TRUE(wokenByAPost()) << "both open";
    const struct {
        const char* what;
        std::function<void()> before;
    } cases[] = {
        {"the first window read the wake-up", [&] { first->step(0); }},
        {"the second window read it", [&] { second->step(0); }},
        {"the first window closed",
         [&] {
             second->step(0);
             first.reset();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        ASSERT_FALSE(queued()) << "the wake-up was not read";
        EXPECT_TRUE(wokenByAPost());
    }
    second->step(0);
    second.reset();
    EXPECT_FALSE(wokenByAPost()) << "after the last window closed";
    platform::mainQueue().drain();
}

// A spinner turning on a still screen changes the window in its own box alone.
// The spinner's spoke is a matter of the main loop's clock: held still here, the picture taken
// before a step shows the spoke it started at, and any frame the window presents after the
// clock moved one step on shows the next, however slow the machine draws.
TEST_F(DesktopWindowTest, ASpinnerTurnsInItsOwnBoxAlone) {
    auto clock = std::make_shared<platform::VirtualClock>();
    clock->setNow(platform::mainQueue().now());
    const std::shared_ptr<platform::Clock> real = platform::mainQueue().clock();
    platform::mainQueue().setClock(clock);
    struct RestoreClock {
        std::shared_ptr<platform::Clock> clock;
        ~RestoreClock() { platform::mainQueue().setClock(clock); }
    } restore{real};

    auto spinner = std::make_shared<platform::ActivityIndicatorView>(
        platform::ActivityIndicatorStyle::WhiteLarge);
    spinner->setColor(platform::Color::gray());
    spinner->setFrame({169, 315, 37, 37});
    platform::Application::shared().keyWindow()->addSubview(spinner);
    spinner->startAnimating();
    settle();
    auto first = display_.screenshot(x11_);
    ASSERT_TRUE(first);
    ASSERT_EQ(spinner->leadingSpoke(), 0);
    clock->advance(platform::ActivityIndicatorView::kTurnSeconds /
                   platform::ActivityIndicatorView::kSpokes);
    ASSERT_EQ(spinner->leadingSpoke(), 1);
    const uint64_t shown = window().framesShown();
    ASSERT_TRUE(pump([&] { return window().framesShown() > shown; }, kAnyPace));
    auto second = display_.screenshot(x11_);
    ASSERT_TRUE(second);
    const Rect box = pixelRect(spinner.get());
    EXPECT_GT(compare(*first, *second, 8).pixels, 0u) << "the spinner stood still";
    const Difference outside = compare(*first, *second, 8, {box.insetBy({-2, -2, -2, -2})});
    EXPECT_EQ(outside.pixels, 0u) << "changes outside the spinner within x " << outside.minX << ".."
                                  << outside.maxX << ", y " << outside.minY << ".." << outside.maxY;
    spinner->removeFromSuperview();
}

TEST_F(DesktopWindowTest, EscapeLeavesTheLiveViewAndStopsThePlay) {
    ASSERT_NE(openLiveView(), nullptr);
    ASSERT_NE(CorvanePlayer::sharedCorvanePlayer().playerHandler(), 0);
    display_.type(x11_, "\x1b");
    ASSERT_TRUE(pump([&] { return driver_.findFirst<PlayerGLView>() == nullptr; }, kAnyPace))
        << driver_.dumpTree();
    EXPECT_TRUE(
        pump([] { return CorvanePlayer::sharedCorvanePlayer().playerHandler() == 0; }, kAnyPace));
    EXPECT_NE(driver_.tabBarController(), nullptr);
}

// "忘记密码?" clicked in the window goes to the desktop's own opener, found on the PATH as
// on a person's desktop; when it cannot open the page, the person reads so.
TEST_F(DesktopWindowTest, FindPasswordOpensWithTheDesktopsOpenerOrSaysItCouldNot) {
    FakeOpener opener(dir_.path());
    const auto& opened = opener.opened;

    OVLoginVC* screen = login();
    ASSERT_NE(screen, nullptr);
    opener.exitWith(4);
    click(screen->btnForget());
    ASSERT_TRUE(pump([&] { return driver_.topAlert() != nullptr; }, kAnyPace))
        << driver_.dumpTree();
    EXPECT_EQ(driver_.topAlert()->alertTitle(), "无法打开网页");
    std::ifstream first(opened);
    const std::string page{std::istreambuf_iterator<char>(first), {}};
    EXPECT_EQ(page.rfind("http", 0), 0u) << page;
    EXPECT_NE(page.find("/findpwdwap"), std::string::npos) << page;
    settle();
    platform::ScreenCanvas canvas(1);
    canvas.draw();
    keepPicture(*pictureOf(canvas), "DesktopWindow.FindPasswordCouldNotOpen");
    ASSERT_TRUE(driver_.pressAlertButton("好"));
    settle();

    std::filesystem::remove(opened);
    opener.exitWith(0);
    click(screen->btnForget());
    ASSERT_TRUE(pump([&] { return std::filesystem::exists(opened); }, kAnyPace));
}

TEST_F(DesktopWindowTest, EscapeLeavesAScreenWithItsOwnBar) {
    signIn();
    auto* top = driver_.topViewController();
    ASSERT_NE(top, nullptr);
    ASSERT_FALSE(top->navigationController()->navigationBar()->rightItemViews().empty());
    // The camera list's "add": the pairing start screen draws its own bar.
    click(top->navigationController()->navigationBar()->rightItemViews().front());
    ASSERT_TRUE(pump([&] { return driver_.topViewController() != top; }, kAnyPace));
    display_.type(x11_, "\x1b");
    EXPECT_TRUE(pump([&] { return driver_.topViewController() == top; }, kAnyPace))
        << driver_.dumpTree();
}

// Escape goes back where a finger could: never from a tab's first screen, where the camera
// list's bar holds the head picture, not a way back; an alert's cancel button; a presented
// screen's own back button.
TEST_F(DesktopWindowTest, EscapeOnATabsFirstScreenStaysThere) {
    signIn();
    platform::TabBarController* tabs = driver_.tabBarController();
    ASSERT_NE(tabs, nullptr);
    const auto buttons = tabs->tabBar()->buttons();
    ASSERT_EQ(buttons.size(), 4u);
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE("tab " + std::to_string(i));
        click(buttons[i]);
        ASSERT_TRUE(pump([&] { return tabs->selectedIndex() == i; }, 10));
        settle();
        platform::ViewController* first = driver_.topViewController();
        ASSERT_NE(first, nullptr);
        display_.type(x11_, "\x1b");
        pump({}, 1.0);  // a push would be on its way by now
        EXPECT_EQ(driver_.topViewController(), first) << driver_.dumpTree();
        EXPECT_EQ(tabs->selectedIndex(), i);
        EXPECT_EQ(first->navigationController()->viewControllers().size(), 1u);
        EXPECT_EQ(tabs->presentedViewController(), nullptr);
    }
}

// A presented screen with no bar is closed by Escape through its own done button: the alarm
// messages' photo browser, opened from a picture row, closes and the list is back; Escape
// again leaves the list.
TEST_F(DesktopWindowTest, EscapeClosesTheEventPhotoBrowserByItsDoneButton) {
    signIn();
    platform::ViewController* list = driver_.topViewController();
    ASSERT_NE(list, nullptr);
    const auto left = list->navigationController()->navigationBar()->leftItemViews();
    ASSERT_FALSE(left.empty());
    click(left.back());
    OVMoreViewController* more = nullptr;
    ASSERT_TRUE(pump(
        [&] { return (more = dynamic_cast<OVMoreViewController*>(driver_.topViewController())); },
        10))
        << driver_.dumpTree();
    settle();
    click(more->outlets().alarmBtn.get());
    OVMsgViewController* messages = nullptr;
    ASSERT_TRUE(pump(
        [&] {
            messages = dynamic_cast<OVMsgViewController*>(driver_.topViewController());
            return messages && messages->msgList() && !messages->msgList()->empty();
        },
        10))
        << driver_.dumpTree();
    int pictureRow = -1;
    for (size_t i = 0; i < messages->msgList()->size() && pictureRow < 0; ++i)
        if ((*messages->msgList())[i]->type() == 3) pictureRow = int(i);
    ASSERT_GE(pictureRow, 0) << "the demo's camera saw its picture change";
    platform::TableView& table = *messages->msgTableView();
    table.scrollToRow({0, pictureRow}, platform::TableViewScrollPosition::Middle, false);
    OVMsgCell* row = nullptr;
    ASSERT_TRUE(pump(
        [&] {
            row = dynamic_cast<OVMsgCell*>(table.cellForRow({0, pictureRow}));
            return row && row->myCameraCachImageView()->image();
        },
        10))
        << driver_.dumpTree();
    settle();
    click(row->myCameraCachImageView().get());
    platform::PhotoBrowser* browser = nullptr;
    ASSERT_TRUE(pump(
        [&] {
            browser = dynamic_cast<platform::PhotoBrowser*>(driver_.topViewController());
            return browser && !browser->isBeingPresented();
        },
        10))
        << driver_.dumpTree();
    settle();
    display_.type(x11_, "\x1b");
    ASSERT_TRUE(pump([&] { return driver_.topViewController() == messages; }, 10))
        << driver_.dumpTree();
    EXPECT_EQ(messages->presentedViewController(), nullptr);
    settle();
    display_.type(x11_, "\x1b");
    EXPECT_TRUE(pump([&] { return driver_.topViewController() == more; }, 10))
        << driver_.dumpTree();
}

// The version check's address opens in the desktop's browser only when it is a web page's;
// any other is refused before the opener runs, and the person reads that it could not be
// opened. Escape cancels the offer.
TEST_F(DesktopWindowTest, OnlyAWebAddressGoesToTheDesktopsOpener) {
    FakeOpener opener(dir_.path());
    const auto& opened = opener.opened;

    signIn();
    // The camera list's head picture opens the More page; its fourth row checks the version.
    platform::ViewController* list = driver_.topViewController();
    ASSERT_NE(list, nullptr);
    const auto left = list->navigationController()->navigationBar()->leftItemViews();
    ASSERT_FALSE(left.empty());
    click(left.back());
    ASSERT_TRUE(pump([&] { return driver_.topViewController() != list; }, 10));
    auto* more = dynamic_cast<OVMoreViewController*>(driver_.topViewController());
    ASSERT_NE(more, nullptr) << driver_.dumpTree();
    platform::TableView* table = more->outlets().myTableview.get();
    ASSERT_NE(table, nullptr);
    sim::ServiceServer& service = app_->service()->service();
    auto offer = [&](const std::string& url) {
        service.setVersionRecord({{"newVersion", "9.0"}, {"desc", "修复问题"}, {"url", url}});
        platform::TableViewCell* row = table->cellForRow({0, 3});
        ASSERT_NE(row, nullptr);
        click(row);
        ASSERT_TRUE(pump([&] { return driver_.topAlert() != nullptr; }, 10)) << driver_.dumpTree();
        ASSERT_EQ(driver_.topAlert()->alertTitle(), "发现新版本");
    };

    offer("https://okavo.example/app");
    display_.type(x11_, "\x1b");
    ASSERT_TRUE(pump([&] { return driver_.topAlert() == nullptr; }, 10)) << "Escape cancels";
    pump({}, 0.5);
    EXPECT_FALSE(std::filesystem::exists(opened));
    EXPECT_EQ(driver_.topViewController(), more) << "the alert went, the page stayed";

    for (const std::string url :
         {"file:///etc/passwd", "ssh://okavo.example", "okavo-update://9.0", "okavo.example/app"}) {
        SCOPED_TRACE(url);
        offer(url);
        ASSERT_TRUE(driver_.pressAlertButton("确认"));
        ASSERT_TRUE(pump(
            [&] {
                return driver_.topAlert() && driver_.topAlert()->alertTitle() == "无法打开网页";
            },
            10));
        EXPECT_FALSE(std::filesystem::exists(opened)) << "the opener ran";
        display_.type(x11_, "\x1b");  // its only button, "好", is its cancel
        ASSERT_TRUE(pump([&] { return driver_.topAlert() == nullptr; }, 10));
    }
    offer("HTTPS://okavo.example/app");
    ASSERT_TRUE(driver_.pressAlertButton("确认"));
    auto handed = [&] {
        std::ifstream in(opened);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(pump([&] { return handed() == "HTTPS://okavo.example/app"; }, 10)) << handed();
    pump({}, 0.5);
    EXPECT_EQ(driver_.topAlert(), nullptr);
}

// The snapshots' pager in the window: the wheel tilted right (SDL's positive x) shows the
// next photo, and a zoomed photo pans the same way; the pinch stand-in (the right button
// dragged up) zooms while the pointer moves, and the zoom stays where it is let go. Escape
// closes the presented pager.
TEST_F(DesktopWindowTest, ThePagerFollowsTheWheelsSignAndThePinchAsThePointerMoves) {
    ASSERT_NE(openLiveView(), nullptr);
    auto* live = dynamic_cast<OVPlayVideoViewController*>(driver_.topViewController());
    ASSERT_NE(live, nullptr);
    const auto& o = live->outlets();
    auto saved = [] {
        std::error_code ec;
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(OVAlbumFiles::folder(), ec))
            n += e.path().extension() != ".mp4";
        return n;
    };
    for (size_t taken = 1; taken <= 3; ++taken) {
        ASSERT_TRUE(pump(
            [&] {
                return o.btnScreenshot->isEnabled() && driver_.isTouchable(o.btnScreenshot.get());
            },
            10))
            << driver_.dumpTree();
        click(o.btnScreenshot.get());
        ASSERT_TRUE(pump([&] { return saved() == taken; }, 10))
            << driver_.currentToast() << " in " << OVAlbumFiles::folder() << "\n"
            << driver_.dumpTree();
    }
    ASSERT_TRUE(
        pump([&] { return o.viewImageThum && driver_.isTouchable(o.viewImageThum.get()); }, 10));
    click(o.viewImageThum.get());
    OVPicViewController* pager = nullptr;
    ASSERT_TRUE(pump(
        [&] {
            pager = dynamic_cast<OVPicViewController*>(driver_.topViewController());
            return pager && pager->outlets().pageLabel->text() == "1/3" &&
                   pager->imageViewArray().size() == 3 && pager->imageViewArray()[1]->image();
        },
        10))
        << driver_.dumpTree();
    settle();
    auto label = [&] { return pager->outlets().pageLabel->text(); };
    platform::View* photo = pager->imageViewArray()[1].get();
    const Point middle = centre(photo);
    display_.moveTo(x11_, middle);
    settle();
    // What the display sends for one notch of a tilted wheel.
    auto tilt = [&](float x) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = window().windowId();
        e.wheel.x = x > 0 ? 1 : -1;
        e.wheel.preciseX = x;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        settle();
        pump({}, 0.5);  // past the wheel's gesture
    };
    tilt(1);
    EXPECT_EQ(label(), "2/3") << "right: the next photo";
    tilt(-1);
    tilt(-1);
    EXPECT_EQ(label(), "3/3") << "left twice: back past the first to the last";

    // The pinch: the zoom and the picture follow the pointer before it lets go.
    auto* page = pager->outlets().scrollViewArray[1].get();
    photo = pager->imageViewArray()[1].get();
    ASSERT_DOUBLE_EQ(page->zoomScale(), 1);
    const Rect shown = pixelRect(photo);
    const Rect below(0, shown.maxY() + 4, shown.width(), 20 * window().scale());
    auto before = display_.screenshot(x11_);
    ASSERT_TRUE(before);
    display_.buttonDown(x11_, middle, 3);
    settle();
    const double rise = platform::PointerFinger::kPinchPoints * std::log(1.5);
    for (int i = 1; i <= 5; ++i) {
        display_.moveTo(x11_, {middle.x, middle.y - rise * window().scale() * i / 5});
        settle();
    }
    EXPECT_NEAR(page->zoomScale(), 1.5, 0.02) << "zoomed while the pointer moves";
    EXPECT_GT(pixelRect(photo).height(), shown.height() * 1.4);
    auto during = display_.screenshot(x11_);
    ASSERT_TRUE(during);
    keepPicture(*during, "DesktopWindow.PinchMidMove");
    // The grown photo is drawn over the band below where it ended.
    auto band = [&](const platform::Image& a, const platform::Image& b) {
        std::vector<Rect> outside = {Rect(0, 0, a.pixelWidth(), below.minY()),
                                     Rect(0, below.maxY(), a.pixelWidth(), a.pixelHeight())};
        return compare(a, b, 8, outside).pixels;
    };
    EXPECT_GT(band(*before, *during), size_t(below.width() * below.height() / 4));
    display_.buttonUp(3);
    settle();
    EXPECT_NEAR(page->zoomScale(), 1.5, 0.02) << "it stays where it was let go";

    // Zoomed, the wheel pans the photo the way it is tilted.
    const double x = page->contentOffset().x;
    ASSERT_LT(x, page->maxOffset().x);
    tilt(1);
    EXPECT_GT(page->contentOffset().x, x) << "right: the photo's right part comes in";
    EXPECT_EQ(label(), "3/3");

    display_.type(x11_, "\x1b");
    EXPECT_TRUE(pump([&] { return driver_.topViewController() == live; }, 10))
        << driver_.dumpTree();
}

TEST_F(DesktopWindowTest, HoldingTheTalkButtonTalksUntilReleased) {
    ASSERT_NE(openLiveView(), nullptr);
    auto* screen = dynamic_cast<OVPlayVideoViewController*>(driver_.topViewController());
    ASSERT_NE(screen, nullptr);
    platform::View* talk = screen->outlets().btnTalk.get();
    ASSERT_TRUE(talk && driver_.isTouchable(talk)) << driver_.dumpTree();
    sim::RelaySim& relay = app_->service()->relay();
    const Point at = centre(talk);
    display_.buttonDown(x11_, at);
    // Held well past a long press: the sound keeps going out.
    ASSERT_TRUE(pump([&] { return relay.talkback().size() > 20; }, kAnyPace));
    EXPECT_TRUE(static_cast<platform::Control*>(talk)->isHighlighted());
    auto endMark = [&] {
        auto packets = relay.talkback();
        return std::any_of(packets.begin(), packets.end(), [](const sim::RelayTalkPacket& p) {
            return p.payload.empty() && p.time == 0;
        });
    };
    EXPECT_FALSE(endMark());
    display_.buttonUp();
    // Released: the end mark (no data, time 0) follows.
    EXPECT_TRUE(pump(endMark, kAnyPace));
}

// Pairing in the window: the demo's service plays the new camera, which joins once the app
// has shown it the code or played it the sound. Driven as a person does, from the list's
// add button to the named camera in the list.
class DesktopPairingTest : public DesktopWindowTest, public ::testing::WithParamInterface<bool> {
  protected:
    template <typename Screen>
    Screen* waitTop(double seconds = kAnyPace) {
        Screen* screen = nullptr;
        pump([&] { return (screen = dynamic_cast<Screen*>(driver_.topViewController())); },
             seconds);
        return screen;
    }
    // Clicked once a finger could reach it and it shows itself enabled.
    bool clickWhenTouchable(platform::View* v, double seconds = kAnyPace) {
        auto* control = dynamic_cast<platform::Control*>(v);
        auto ready = [&] { return driver_.isTouchable(v) && (!control || control->isEnabled()); };
        if (!v || !pump(ready, seconds)) return false;
        click(v);
        return true;
    }
};

TEST_P(DesktopPairingTest, EndsOnTheAddedScreenAndTheNamedCameraInTheList) {
    const bool byCode = GetParam();
    const std::string name = byCode ? "Balcony" : "Hall";
    signIn();
    auto* list = waitTop<OVMineCameraViewController>();
    ASSERT_NE(list, nullptr) << driver_.dumpTree();
    ASSERT_TRUE(pump([&] { return list->tableView()->numberOfRows(0) == 2; }, kAnyPace));
    ASSERT_TRUE(clickWhenTouchable(
        list->navigationController()->navigationBar()->rightItemViews().front()));
    auto* start = waitTop<OVAddCameraStartViewController>();
    ASSERT_NE(start, nullptr) << driver_.dumpTree();
    ASSERT_TRUE(clickWhenTouchable(start->outlets().nextControl.get()));
    auto* light = waitTop<OVAddCameraViewController>();
    ASSERT_NE(light, nullptr) << driver_.dumpTree();
    ASSERT_TRUE(clickWhenTouchable(light->stepOutlets().nextButton.get()));
    auto* reset = waitTop<OVAddNewCameraViewController>();
    ASSERT_NE(reset, nullptr) << driver_.dumpTree();
    ASSERT_TRUE(clickWhenTouchable(reset->stepOutlets().nextButton.get()));
    auto* wifi = waitTop<OVAddWIFIViewController>();
    ASSERT_NE(wifi, nullptr) << driver_.dumpTree();
    if (wifi->outlets().wifiNameTextField->text().empty()) {
        typeInto(wifi->outlets().wifiNameTextField.get(), "HomeNet");
    }
    typeInto(wifi->outlets().passwordNewText.get(), "correct-horse-42");
    ASSERT_TRUE(clickWhenTouchable(wifi->stepOutlets().nextButton.get()));

    auto* send = waitTop<OVScanQRViewController>();
    ASSERT_NE(send, nullptr) << driver_.dumpTree();
    const auto& o = send->outlets();
    // Each press plays the sound to its end; the third offers the code instead.
    for (int press = 1; press <= (byCode ? 3 : 1); ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        // The first waits for the spoken prompts.
        ASSERT_TRUE(clickWhenTouchable(o.soundBut.get())) << driver_.dumpTree();
        ASSERT_TRUE(send->avAudioPlayer() && send->avAudioPlayer()->isPlaying());
        ASSERT_TRUE(pump([&] { return !send->avAudioPlayer()->isPlaying(); }, kAnyPace));
    }
    platform::View* next = send->stepOutlets().nextButton.get();
    if (byCode) {
        ASSERT_TRUE(clickWhenTouchable(o.switchButton.get())) << driver_.dumpTree();
        ASSERT_TRUE(pump([&] { return o.qrCodeImageView->image() != nullptr; }, kAnyPace));
        next = o.nextButton2.get();
    }
    const size_t asked = app_->service()->service().requests("/app/bind").size();
    ASSERT_TRUE(clickWhenTouchable(next)) << driver_.dumpTree();
    auto* waiting = waitTop<OVAddDoneViewController>();
    ASSERT_NE(waiting, nullptr) << driver_.dumpTree();
    EXPECT_EQ(waiting->isSoundStyle(), !byCode);

    // The camera joined under the pairing's time stamp: the first ask binds it.
    auto* added = waitTop<OVAddCameraSuccessViewController>(30);
    ASSERT_NE(added, nullptr) << driver_.currentToast() << "\n" << driver_.dumpTree();
    const auto asks = app_->service()->service().requests("/app/bind");
    ASSERT_EQ(asks.size(), asked + 1);
    EXPECT_EQ(asks.back().parad.value("ts", ""), std::to_string(waiting->timestamp()));
    ASSERT_TRUE(added->deviceInfo());
    const std::string sn = added->deviceInfo()->sn().value_or("");
    EXPECT_EQ(sn, "OKV-SIM-0201");

    ASSERT_TRUE(clickWhenTouchable(added->outlets().nameButton.get()));
    auto* naming = waitTop<OVAddCameraNameViewController>();
    ASSERT_NE(naming, nullptr) << driver_.dumpTree();
    typeInto(naming->outlets().textField.get(), name);
    ASSERT_EQ(naming->outlets().textField->text(), name);
    ASSERT_TRUE(clickWhenTouchable(naming->stepOutlets().nextButton.get()));
    ASSERT_TRUE(pump([&] { return driver_.currentToast() == "修改成功"; }, kAnyPace))
        << driver_.currentToast();

    // Back at the list, which says once that a camera was added and then shows it.
    ASSERT_TRUE(pump([&] { return driver_.find("知道了") != nullptr; }, kAnyPace))
        << driver_.dumpTree();
    ASSERT_TRUE(clickWhenTouchable(driver_.find("知道了")));
    ASSERT_TRUE(pump([&] { return list->tableView()->numberOfRows(0) == 3; }, kAnyPace));
    ASSERT_TRUE(pump([&] { return driver_.find(name) && driver_.isTouchable(driver_.find(name)); },
                     kAnyPace))
        << driver_.dumpTree();
    const auto cameras = app_->service()->service().cameras(app_->service()->options().qid);
    ASSERT_EQ(cameras.size(), 3u);
    EXPECT_EQ(cameras.back().value("sn", ""), sn);
    EXPECT_EQ(cameras.back().value("title", ""), name);
}

INSTANTIATE_TEST_SUITE_P(BySoundAndByCode, DesktopPairingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ByQrCode" : "BySound");
                         });

}  // namespace
