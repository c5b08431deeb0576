#pragma once

// The camera settings screens of a logged-in client, pushed onto a navigation stack on a
// key window, against the simulated service whose cameras answer their commands straight
// into this process's push notification (through `editAnswer_` when a test wants an answer
// the cameras never give). Time on the main loop is virtual: delayed leaves and toasts
// move only with driver.advance().

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/cameras/ov_location_permission.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/cameras/ov_setting_camera_cells.h"
#include "app/cameras/ov_setting_camera_view_controller.h"
#include "app/cameras/ov_stc_detail_view_controller.h"
#include "app/foundation/ov_navigation_controller.h"
#include "platform/device/network_status.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/cameras/manager_fixture.h"
#include "tests/ui/screen_pictures.h"

namespace settingstest {

using camerastest::kOffline;
using camerastest::kOnline;
using nlohmann::json;
using platform::IndexPath;

// A text of the app's localisation table (the key itself when the table has none).
inline std::string localized(const char* key) {
    return platform::Resources::localizedString(key, "TesselOkavo");
}

class SettingsScreensTest : public camerastest::ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        platform::uitest::installScreenPicturesOnFailure();
        ASSERT_EQ(fetch().successes, 1);
        root_ = std::make_shared<OVBaseViewController>("RootScreen");
        nav_ = std::make_shared<OVNavigationController>(root_);
        window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        driver.settle();
        service_.clearRequests();
    }
    void TearDown() override {
        OVSettingCameraViewController::setAddCameraOpener({});
        OVSTCDetailViewController::setLocationPickerOpener({});
        OVSetingCameraCell::resetSliderEventCountForTesting();
        OVLocationManager::resetForTesting();
        setReachable(true);
        window_.reset();
        nav_.reset();
        root_.reset();
        ManagerTest::TearDown();
        platform::Screen::resetForTesting();
    }

    static void setReachable(bool on) {
        const auto status =
            on ? platform::NetworkStatus::ReachableViaWiFi : platform::NetworkStatus::NotReachable;
        platform::NetworkReachability::internet().setStatus(status);
        platform::NetworkReachability::localWiFi().setStatus(status);
    }

    // The manager's own record of a listed camera.
    static std::shared_ptr<OVDeviceInfo> listedCamera(const std::string& sn) {
        for (const auto& d : *manager().data()) {
            if (d && d->sn() == sn) return d;
        }
        return nullptr;
    }

    void push(const std::shared_ptr<platform::ViewController>& screen) {
        nav_->pushViewController(screen, false);
        driver.settle();
    }
    // Until the screen's spinner is gone (its answer came).
    void waitSpinner(OVBaseViewController& screen) {
        ASSERT_TRUE(runUntil([&] {
            const auto& hud = screen.hud();
            return !hud || hud->isFinished() ||
                   hud->mode() != platform::ProgressHUDMode::Indeterminate;
        }));
        driver.settle();
    }
    // Until the front-most toast reads `text`.
    bool waitToast(const std::string& text) {
        return runUntil([&] { return driver.currentToast() == text; });
    }
    // The settings screen of a listed camera, shown and done with its first read.
    std::shared_ptr<OVSettingCameraViewController> openSettings(const std::string& sn) {
        auto screen = OVSettingCameraViewController::initWithDeviceInfo(listedCamera(sn));
        push(screen);
        waitSpinner(*screen);
        return screen;
    }
    OVSetingCameraCell* settingsCell(OVSettingCameraViewController& screen, int row) {
        auto* table = screen.meunTableView();
        driver.layout();
        table->scrollToRow({0, row}, platform::TableViewScrollPosition::Middle, false);
        driver.layout();
        return dynamic_cast<OVSetingCameraCell*>(table->cellForRow({0, row}));
    }
    // The "/app/cmd" requests of one command, in order.
    std::vector<json> commands(const std::string& name) {
        std::vector<json> out;
        for (const auto& r : service_.requests("/app/cmd")) {
            if (r.parad.value("command", "") == name) out.push_back(r.parad);
        }
        return out;
    }
    void picture(const std::string& name) {
        driver.layout();
        EXPECT_FALSE(platform::saveScreenPicture("CameraSettings." + name).empty());
    }
    // Clears any toast by letting its two seconds pass.
    void toastsAway() {
        driver.advance(2.1);
        driver.settle();
    }
    // The toast of an action tried without a network, then gone.
    void expectNoNetworkToast() {
        const std::string offline =
            localized("The current network is unavailable, please check your network settings");
        EXPECT_EQ(driver.currentToast(), offline);
        toastsAway();
    }

    std::shared_ptr<OVBaseViewController> root_;
    std::shared_ptr<OVNavigationController> nav_;
    std::shared_ptr<platform::Window> window_;
    platform::TestDriver driver;
};

}  // namespace settingstest
