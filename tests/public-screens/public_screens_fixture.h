#pragma once

// A logged-in client with the app launched on its four tabs (the screens of a publication
// open over the camera list), the map service scripted around its default places, and
// helpers to open the screens of a publication and to read what the user sees.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/model/ov_device_info.h"
#include "app/foundation/ov_app_kits.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/sharing/ov_hot_view_controller.h"
#include "app/cameras/ov_location_permission.h"
#include "platform/device/map_service.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/app-start/launched_app.h"
#include "tests/service-paths/paths_fixture.h"
#include "tests/ui/screen_pictures.h"

namespace publicscreens {

inline constexpr const char* kMapKey = "public-screens-key";

inline sim::ServiceScript refusal(int code, std::string message = "scripted refusal") {
    sim::ServiceScript s;
    s.errorCode = code;
    s.errorMsg = std::move(message);
    return s;
}

class PublicScreensTest : public pathstest::PathsTest {
  protected:
    void SetUp() override {
        PathsTest::SetUp();
        if (HasFatalFailure()) return;
        app_ = std::make_unique<apptest::LaunchedApp>();
        platform::uitest::installScreenPicturesOnFailure();
        OVLocationManager::resetForTesting();
        MapServiceKit::shared().setApiKey(kMapKey);
        platform::MapService::shared().setRequiredKey(kMapKey);
        OVRootTabbarController& tabs = app_->tabs();
        home_ = tabs.cameraList();
        homeNav_ = std::dynamic_pointer_cast<OVNavigationController>(tabs.viewControllers().at(0));
        hot_ = tabs.discover();
        hotNav_ = tabs.discoverStack();
        ASSERT_TRUE(home_ && homeNav_ && hot_ && hotNav_);
        tabs_ = app_->delegate().mainTabBarController();
        window_ = app_->window();
        driver.settle();
    }
    void TearDown() override {
        OVLocationManager::resetForTesting();
        window_.reset();
        tabs_.reset();
        homeNav_.reset();
        hotNav_.reset();
        home_.reset();
        hot_.reset();
        app_.reset();
        PathsTest::TearDown();
    }

    // One of the account's own cameras as the camera list holds it.
    std::shared_ptr<OVDeviceInfo> ownCamera(std::optional<std::string> location = std::nullopt) {
        auto d = OVDeviceInfo::init();
        d->setSn(std::string(pathstest::kOnline));
        d->setTitle(std::string("客厅"));
        d->setLocation(std::move(location));
        return d;
    }
    bool overlayShows(platform::View* view, const std::string& text) {
        for (auto* hud : platform::ProgressHUD::allHUDsForView(view)) {
            if (hud->detailsLabelText() == text && !hud->isHidden()) return true;
        }
        return false;
    }
    void picture(const std::string& name) {
        driver.layout();
        EXPECT_FALSE(platform::saveScreenPicture("PublicScreens." + name).empty());
    }
    // Time passes on the main loop's clock: timers and delayed work run.
    void pass(double seconds) {
        advance(seconds);
        drain();
        driver.settle();
    }

    std::shared_ptr<OVBaseViewController> home_;
    std::shared_ptr<OVNavigationController> homeNav_, hotNav_;
    std::shared_ptr<OVHotViewController> hot_;
    std::shared_ptr<platform::TabBarController> tabs_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<apptest::LaunchedApp> app_;
    platform::TestDriver driver;
};

}  // namespace publicscreens
