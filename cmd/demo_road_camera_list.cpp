// The demo's road to the camera list: its rows against the list manager's cameras.

#include "cmd/demo_road_kit.h"

#include <string>
#include <vector>

#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/model/ov_device_info.h"
#include "cmd/road_helpers.h"

namespace okavo::demo {

void Roads::cameraList() {
    auto* list = cameraListScreen();
    // Both conditions must hold at once: at least two rows, and no refresh under way. Rows counted
    // in the middle of a refresh could still change before they are compared below.
    const bool loaded = waitFor(
        [&] { return list->tableView()->numberOfRows(0) >= 2 && !refreshing(*list->tableView()); },
        15);
    need(loaded, "the list shows " + std::to_string(list->tableView()->numberOfRows(0)) +
                     " camera(s) after 15 s");
    pass(0.3);
    // The expected text per camera is built here in the manager's order. A camera whose state is
    // not 1 gets " (offline)" behind its title or serial number.
    std::vector<std::string> manager;
    for (const auto& camera : *OVMyDeviceManager::sharedMyDeviceManager().data()) {
        // A camera the service has no title for is listed under its serial number.
        const std::string title = camera->title().value_or("");
        manager.push_back((title.empty() ? camera->sn().value_or("") : title) +
                          (camera->state() == 1 ? "" : " (offline)"));
    }
    // rowTitles scrolls through the rows and ends at the top again, so the picture taken next
    // shows the list from its first row.
    const std::vector<std::string> rows = rowTitles(*list);
    shoot("camera-list", "The camera list after the login");
    std::string text;
    for (const std::string& m : manager) text += (text.empty() ? "" : ", ") + m;
    need(rows.size() == manager.size(), "the list shows " + std::to_string(rows.size()) +
                                            " rows for " + std::to_string(manager.size()) +
                                            " cameras");
    for (size_t i = 0; i < rows.size(); ++i) {
        // This is a prefix test, because the row's label does not carry the offline mark: a row
        // "Porch" matches the manager's "Porch (offline)". The count check before the loop keeps
        // manager[i] in range.
        need(manager[i].rfind(rows[i], 0) == 0,
             "row " + std::to_string(i + 1) + " shows \"" + rows[i] + "\", not " + manager[i]);
    }
    said("the list shows " + std::to_string(rows.size()) +
         " cameras in the manager's order: " + text);
}

}  // namespace okavo::demo
