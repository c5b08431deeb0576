#pragma once

// The add-camera flow of a logged-in client against the simulated service: a navigation
// stack on a key window whose root stands in for the camera list, the shipped resources
// (the spoken prompts take their real time), and helpers that read what the user sees.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/foundation/ov_audio_utils.h"
#include "app/foundation/ov_base_view_controller.h"
#include "app/foundation/ov_navigation_controller.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/service-paths/paths_fixture.h"
#include "tests/ui/screen_pictures.h"

namespace pairingtest {

// The camera list's place at the root of the stack; it counts its refreshes.
class ListStandIn : public OVBaseViewController {
  public:
    ListStandIn() : OVBaseViewController("OVMineCameraViewController") {}
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

class PairingTest : public pathstest::PathsTest {
  protected:
    void SetUp() override {
        PathsTest::SetUp();
        platform::uitest::installScreenPicturesOnFailure();
        root_ = std::make_shared<ListStandIn>();
        nav_ = std::make_shared<OVNavigationController>(root_);
        window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        driver.settle();
    }
    void TearDown() override {
        window_.reset();
        nav_.reset();
        root_.reset();
        platform::Resources::setDirectory({});
        PathsTest::TearDown();
    }

    template <class T>
    std::shared_ptr<T> push(std::shared_ptr<T> screen, bool animated = false) {
        nav_->pushViewController(screen, animated);
        driver.settle();
        return screen;
    }
    template <class T>
    T* top() {
        return dynamic_cast<T*>(nav_->topViewController());
    }
    size_t depth() const { return nav_->viewControllers().size(); }
    // The file name of the prompt playing now, "" when none plays.
    static std::string playing() {
        auto p = OVAudioPlayerWrapper::shareInstance().player();
        return p && p->isPlaying() ? p->url().filename().string() : "";
    }
    // Pumps the main loop until the prompt playing now has ended (its end is heard) and the
    // next one, if any, has begun; false when it plays on for longer than any prompt does.
    static bool promptEnds() {
        auto p = OVAudioPlayerWrapper::shareInstance().player();
        return !p || platform::mainQueue().runUntil([p] { return !p->isPlaying(); }, 15);
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    std::string toast() const { return driver.currentToast(); }
    void picture(const std::string& name) {
        driver.layout();
        EXPECT_FALSE(platform::saveScreenPicture("PairingScreens." + name).empty());
    }

    std::shared_ptr<ListStandIn> root_;
    std::shared_ptr<OVNavigationController> nav_;
    std::shared_ptr<platform::Window> window_;
    platform::TestDriver driver;
};

}  // namespace pairingtest
