// The demo's road through a camera's settings: rename it, check its firmware.

#include "cmd/demo_road_kit.h"

#include "app/cameras/ov_camera_cell.h"
#include "app/cameras/ov_setting_camera_cells.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_seting_camera_name_view_controller.h"
#include "app/cameras/ov_setting_camera_view_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"

namespace okavo::demo {

// Goes through the settings of the first camera: the light and microphone switches, a new name and
// a firmware check. The microphone is turned only if both switches read the same, and turned back
// afterwards, while the new name stays. The name is checked in three places: the settings come
// back after saving, the service stores it, and the camera list shows it on its first row.
void Roads::settings() {
    need(driver_.tapTab(0), "the cameras tab takes no tap");
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(cameraRow(*list, 0)->settingBtn(), "the row's settings button");
    auto* screen = waitTop<OVSettingCameraViewController>("the camera's settings");
    // Waits until no spinner is turning: the HUD is missing, finished, or in another mode, such as
    // one that shows a message. The result is not checked, so after 10 s the road goes on and the
    // later steps decide.
    waitFor(
        [&] {
            const auto& hud = screen->hud();
            return !hud || hud->isFinished() ||
                   hud->mode() != platform::ProgressHUDMode::Indeterminate;
        },
        10);
    pass(0.3);
    shoot("settings", "Tapped the row's settings button: the camera's settings");

    // The status light and the microphone switches, one on and one off, read apart.
    auto switchOf = [&](int row) {
        driver_.layout();
        // The cell is fetched anew at each call, so a table that reloads after a switch does not
        // leave an old button in use. Row 5 is the light and row 6 the microphone.
        auto* cell =
            dynamic_cast<OVSetingCameraCell*>(screen->meunTableView()->cellForRow({0, row}));
        need(cell && cell->switchButton(),
             "the settings show no switch in row " + std::to_string(row));
        return cell->switchButton();
    };
    // Turns the microphone switch and waits until it reads the opposite of before, so calling it
    // twice restores the first state.
    auto flipMicrophone = [&] {
        const bool before = switchOf(6)->isSelected();
        tapView(switchOf(6), "the microphone switch");
        need(waitFor([&] { return switchOf(6)->isSelected() != before; }, 10),
             "the microphone switch did not turn");
        waitNoToast();
    };
    const bool lightOn = switchOf(5)->isSelected();
    // True when both switches agree. If both are on, the microphone is turned off for the picture;
    // if one is on and the other off, nothing is touched.
    const bool flipped = switchOf(6)->isSelected() == lightOn;
    if (flipped) {
        flipMicrophone();
        pass(0.3);
        shoot("settings-switches", "Switched the microphone: the two switches show both states");
    }
    // The microphone's word is taken from the light: after the step above the two are opposite, so
    // a light that is on means a microphone that is off.
    said(std::string("the status light reads ") + (lightOn ? "on" : "off") +
         " and the microphone " + (lightOn ? "off" : "on") + ", told apart at a glance");
    // The camera goes on as it was.
    if (flipped) flipMicrophone();

    // Rename.
    need(driver_.selectRow(screen->meunTableView(), {0, 1}), "the name row takes no tap");
    auto* naming = waitTop<OVSetingCameraNameViewController>("the name screen");
    need(driver_.clearText(naming->nameField()) &&
             driver_.type(naming->nameField(), options_.renameTo),
         "the name field takes no typing");
    shoot("settings-rename", "Typed the new name \"" + options_.renameTo + "\"");
    auto* nav = naming->navigationController();
    need(nav != nullptr, "the name screen has no bar");
    // Laid out first so that the bar's item views are up to date when the save button is looked up
    // among them.
    driver_.layout();
    auto right = nav->navigationBar()->rightItemViews();
    need(!right.empty(), "the name screen has no save button");
    tapView(right.front(), "the save button");
    need(waitFor([&] { return top<OVSettingCameraViewController>() == screen; }, 10),
         "the name was not saved (" + topName() + ", \"" + driver_.currentToast() + "\")");
    // Entry 0 of the service's list is expected to be the camera of row 0, whose settings were
    // opened. A missing title reads as \"\" and fails unless that is the new name.
    const std::string stored = service_.cameras(service_.options().qid)[0].value("title", "");
    need(stored == options_.renameTo, "the service keeps the name \"" + stored + "\"");
    pass(0.4);
    shoot("settings-renamed", "Saved: the settings show the new name");
    said("renamed the camera \"" + options_.renameTo + "\"; the service stores it");
    // The firmware check is recognised by its toast, so the one from saving has to go first.
    waitNoToast();

    // A firmware check.
    need(driver_.selectRow(screen->meunTableView(), {0, 10}), "the firmware row takes no tap");
    waitToast("当前固件已是最新版本");
    shoot("settings-firmware", "Tapped the firmware row: the camera runs the newest");
    said("firmware check: \"当前固件已是最新版本\"");
    waitNoToast();

    goBack();
    list = waitTop<OVMineCameraViewController>("the camera list");
    const std::vector<std::string> titles = rowTitles(*list);
    // The emptiness test comes first, so titles[0] is not read from an empty list; the message
    // below takes the same care.
    need(!titles.empty() && titles[0] == options_.renameTo,
         "the list's first row shows \"" + (titles.empty() ? "" : titles[0]) + "\"");
    shoot("camera-list-renamed", "Back at the list: the row has its new name");
}

}  // namespace okavo::demo
