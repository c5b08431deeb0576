// The demo's road to a camera's volume: one drag of the slider, one command.

#include "cmd/demo_road_kit.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "app/cameras/ov_camera_cell.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_setting_camera_cells.h"
#include "app/cameras/ov_setting_camera_view_controller.h"
#include "platform/ui/progress_hud.h"

namespace okavo::demo {

// The proof is a count: the setDevice commands the service got are counted before and after the
// drag. With 4 before there must be exactly 5 after, and the newest must carry key sound and the
// dragged value. The camera's stored setting is then read back, since a command that arrived need
// not have been applied.
void Roads::volume() {
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(cameraRow(*list, 0)->settingBtn(), "the row's settings button");
    auto* screen = waitTop<OVSettingCameraViewController>("the camera's settings");
    auto spinning = [&] {
        const auto& hud = screen->hud();
        return hud && !hud->isFinished() && hud->mode() == platform::ProgressHUDMode::Indeterminate;
    };
    // The result is not checked. If the spinner still turns after 10 s the walk goes on, and the
    // slider check below decides.
    waitFor([&] { return !spinning(); }, 10);
    auto* table = screen->meunTableView();
    table->scrollToRow({0, 8}, platform::TableViewScrollPosition::Middle, false);
    driver_.layout();
    // The cast gives null for a missing cell and for a cell of another type, so one check covers
    // both.
    auto* row = dynamic_cast<OVSetingCameraCell*>(table->cellForRow({0, 8}));
    need(row && row->mySlider(), "the settings have no volume slider");
    auto sent = [&] {
        std::vector<nlohmann::json> out;
        for (const auto& parad : service_.commandsGot()) {
            if (parad.value("command", "") == "setDevice") out.push_back(parad);
        }
        return out;
    };
    const size_t before = sent().size();
    need(driver_.slide(row->mySlider(), options_.volume), "the volume slider takes no drag");
    // Waiting for more than before, not for exactly one more, lets a burst of commands end the
    // wait too and fail at the exact count below.
    need(waitFor([&] { return sent().size() > before && !spinning(); }, 10),
         "one drag of the volume slider sent nothing");
    // A second command from the same drag could still be on its way. The list is read again after
    // this pause so that it would be counted.
    pass(0.8);
    const auto commands = sent();
    need(commands.size() == before + 1,
         "one drag sent " + std::to_string(commands.size() - before) + " commands");
    need(commands.back().value("key", "") == "sound" &&
             commands.back().value("value", -1) == options_.volume,
         "the drag sent " + commands.back().dump());
    const int stored = service_.cameraSettings(service_.options().relay.serial).value("sound", -1);
    need(stored == options_.volume, "the camera keeps volume " + std::to_string(stored));
    shoot("settings-volume", "Dragged the volume slider to " + std::to_string(options_.volume));
    said("one drag of the volume slider sent one command: sound " +
         std::to_string(options_.volume) + "; the camera keeps it");
    waitNoToast();
    goBack();
    waitTop<OVMineCameraViewController>("the camera list");
}

}  // namespace okavo::demo
