/*
 * Puts the tab on a window, drives it as a user would and reads back what it shows. SetUp adds a
 * shared camera to the service, and a test then calls open(), which has to come before the helpers
 * that reach through tab_. Rows and the title are read from the views, while listed() and rowOf()
 * read the tab's own camera list, so a test can compare the two. Waiting is done by turning the
 * main loop until a condition holds. TearDown puts back the process-wide settings that tests
 * change.
 */
#pragma once

// The my-cameras tab of a logged-in client, in a navigation stack on a key window, against
// the simulated service. The screens the tab opens that are not built yet are recorded.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/cameras/ov_camera_cell.h"
#include "app/model/ov_device_info.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_navigation_controller.h"
#include "platform/device/network_status.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/service-paths/paths_fixture.h"
#include "tests/ui/screen_pictures.h"

namespace tabtest {

using nlohmann::json;
using pathstest::kOffline;
using pathstest::kOnline;
using platform::IndexPath;
using platform::TableView;

// Serial number of the camera that SetUp adds with role 1, beside the cameras already on the
// account.
inline constexpr const char* kShared = "OKV0003SHARED";

class TabTest : public pathstest::PathsTest {
  protected:
    void SetUp() override {
        PathsTest::SetUp();
        platform::uitest::installScreenPicturesOnFailure();
        // The base SetUp has to run first. The requests made so far are then cleared, so a test
        // counts only its own.
        service_.addCamera(qid_, {{"sn", kShared}, {"title", "朋友家"}, {"state", 1}, {"role", 1}});
        service_.clearRequests();
    }
    void TearDown() override {
        // Screens, reachability and the text measurer are static state that would leak into the
        // next test. The window goes before the controllers it shows, and all of them before the
        // base tears down.
        OVMineCameraViewController::setScreens({});
        setReachable(true);
        platform::setTextMeasurer(nullptr);
        window_.reset();
        nav_.reset();
        tab_.reset();
        PathsTest::TearDown();
    }

    // Both routes the app asks about.
    static void setReachable(bool on) {
        const auto status =
            on ? platform::NetworkStatus::ReachableViaWiFi : platform::NetworkStatus::NotReachable;
        platform::NetworkReachability::internet().setStatus(status);
        platform::NetworkReachability::localWiFi().setStatus(status);
    }
    // Waits on the main loop (callbacks land there) until the service saw `count` requests.
    bool waitRequests(const std::string& path, size_t count) {
        // At least `count`, not exactly: a test that must rule out extra requests has to check the
        // number itself.
        return runUntil([&] { return service_.requests(path).size() >= count; });
    }

    // Opens the tab; `seen` runs before the main loop turns, so before any answer lands.
    void open(const std::function<void()>& seen = {}) {
        tab_ = OVMineCameraViewController::init();
        nav_ = std::make_shared<OVNavigationController>(tab_);
        window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        if (seen) seen();
        driver.settle();
    }
    TableView* table() { return tab_->tableView(); }
    void waitIdle() {
        // A failed ASSERT leaves only this function, so the calling test carries on after the
        // failure is recorded.
        ASSERT_TRUE(runUntil([&] { return !table()->refreshHeader()->isRefreshing(); }));
        driver.settle();
    }
    std::string title() {
        auto* label = dynamic_cast<platform::Label*>(tab_->navigationItem().titleView().get());
        return label ? label->text() : "<no title view>";
    }
    OVCameraCell* cell(int row) {
        driver.layout();
        // Scrolling and laying out again first makes the lookup independent of where the table
        // stood. The result is null when the row holds another kind of cell.
        table()->scrollToRow({0, row}, platform::TableViewScrollPosition::Top, false);
        driver.layout();
        return dynamic_cast<OVCameraCell*>(table()->cellForRow({0, row}));
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int r = 0; r < table()->numberOfRows(0); ++r) {
            auto* c = cell(r);
            // "?" marks a row without a camera cell or device; a device without a serial number
            // gives an empty string.
            out.push_back(c && c->deviceInfo() ? c->deviceInfo()->sn().value_or("") : "?");
        }
        return out;
    }
    // Returns the list's own record, not a copy, or null when the serial number is not listed.
    std::shared_ptr<OVDeviceInfo> listed(const std::string& sn) {
        for (const auto& d : *tab_->myCameraList()) {
            if (d && d->sn() == sn) return d;
        }
        return nullptr;
    }
    int rowOf(const std::string& sn) {
        const auto& list = *tab_->myCameraList();
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] && list[i]->sn() == sn) return int(i);
        }
        return -1;
    }
    // Answers the next "/app/getIpcList" with these devices.
    void listAnswers(json devices) {
        sim::ServiceScript s;
        // Only "devices" is replaced; the rest of the service's reply stays. The list is captured
        // by value because the edit runs after this function has returned.
        s.editReply = [devices](json& reply) { reply["devices"] = devices; };
        service_.script("/app/getIpcList", s);
    }
    void pull() {
        ASSERT_TRUE(driver.pullToRefresh(table()));
        waitIdle();
    }
    void picture(const std::string& name) {
        driver.layout();
        EXPECT_FALSE(platform::saveScreenPicture("MyCamerasTab." + name).empty());
    }

    // Null until open() has run.
    std::shared_ptr<OVMineCameraViewController> tab_;
    std::shared_ptr<OVNavigationController> nav_;
    std::shared_ptr<platform::Window> window_;
    platform::TestDriver driver;
};

}  // namespace tabtest
