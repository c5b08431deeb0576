#pragma once

// A signed-in client against the simulated service, a key window with a tab bar of two
// navigation stacks, and a web host on loopback with a page at every path.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/foundation/ov_base_view_controller.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/service/app_configuration.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "sim/common/loopback_server.h"
#include "tests/support/answer_gate.h"
#include "tests/service-paths/paths_fixture.h"
#include "tests/support/closed_port.h"
#include "tests/ui/screen_pictures.h"

namespace albumtest {

// Answers every GET with a small page titled after its path.
class PageHost {
  public:
    PageHost() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            gate_->pass();
            ++served_;
            res.set_content(
                "<html><head><title>" + req.path + "</title></head><body>页</body></html>",
                "text/html; charset=utf-8");
        });
        port_ = sim::bindLoopback(server_);
        thread_ = sim::serveInBackground(server_);
        listening_ = sim::waitUntilListening({&server_});
    }
    ~PageHost() {
        letGo();
        sim::stopServing(&server_, thread_);
    }
    bool listening() const { return port_ > 0 && listening_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int served() const { return served_; }
    // Keeps every answer back until let go, so what a page shows while loading can be seen.
    void hold() { gate_->hold(); }
    void letGo() { gate_->letGo(); }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    bool listening_ = false;
    std::atomic<int> served_{0};
    std::shared_ptr<testsupport::AnswerGate> gate_ = testsupport::AnswerGate::make();
};

class AlbumTest : public pathstest::PathsTest {
  protected:
    void SetUp() override {
        PathsTest::SetUp();
        platform::uitest::installScreenPicturesOnFailure();
        ASSERT_TRUE(pages_.listening());
        useHosts(pages_.base(), pages_.base());
    }
    void TearDown() override {
        window_.reset();
        tabs_.reset();
        nav_.reset();
        second_.reset();
        PathsTest::TearDown();
    }

    void useHosts(const std::string& web, const std::string& forum) {
        configure([&](AppConfiguration& c) {
            c.webPageHost = web;
            c.forumHost = forum;
        });
    }
    std::string closedHost() const { return "http://127.0.0.1:" + std::to_string(closed_.port()); }

    // A key window whose tab bar holds `first` and `second` as roots of their stacks; the
    // first tab shows.
    void showTabs(std::shared_ptr<platform::ViewController> first,
                  std::shared_ptr<platform::ViewController> second = nullptr) {
        if (!second) second = std::make_shared<OVBaseViewController>();
        nav_ = std::make_shared<OVNavigationController>(first);
        second_ = std::make_shared<OVNavigationController>(second);
        tabs_ = std::make_shared<platform::TabBarController>();
        tabs_->setViewControllers({nav_, second_});
        window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
        driver.settle();
    }
    // `screen` pushed over a plain root screen in the first tab.
    template <class Screen>
    std::shared_ptr<Screen> push(std::shared_ptr<Screen> screen) {
        root_ = std::make_shared<OVBaseViewController>();
        showTabs(root_);
        nav_->pushViewController(screen, false);
        driver.settle();
        return screen;
    }
    platform::ViewController* top() { return nav_->topViewController(); }
    size_t depth() { return nav_->viewControllers().size(); }
    void picture(const std::string& name) {
        driver.layout();
        EXPECT_FALSE(platform::saveScreenPicture("AlbumScreens." + name).empty());
    }

    PageHost pages_;
    platform::testsupport::ClosedPort closed_;
    std::shared_ptr<OVBaseViewController> root_;
    std::shared_ptr<OVNavigationController> nav_, second_;
    std::shared_ptr<platform::TabBarController> tabs_;
    std::shared_ptr<platform::Window> window_;
    platform::TestDriver driver;
};

}  // namespace albumtest
