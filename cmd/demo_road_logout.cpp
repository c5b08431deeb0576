// The demo's last road: log out, back to the login screen, no push connection left.

#include "cmd/demo_road_kit.h"

#include "app/account/ov_login_vc.h"
#include "app/album/ov_more_view_controller.h"
#include "app/cameras/ov_mine_camera_view_controller.h"

namespace okavo::demo {

// Logs the signed-in account out from the More page, starting there or opening it from the camera
// list first. Two results must hold: the login screen comes back, and the service counts no open
// push connection.
void Roads::logout() {
    if (!top<OVMoreViewController>()) {
        auto* list = waitTop<OVMineCameraViewController>("the camera list");
        tapView(list->leftBtn(), "the user button");
        waitTop<OVMoreViewController>("the More page");
    }
    tapText("退出登录");
    need(driver_.topAlert() != nullptr, "no question before the logout");
    shoot("logout-asks", "Tapped log out: the app asks first");
    need(driver_.pressAlertButton("继续退出"), "the alert has no \"继续退出\"");
    waitTop<OVLoginVC>("the login screen", 20);
    // The answer is only kept here and judged after the picture, so the login screen is also shown
    // when a connection stays open.
    const bool closed = waitFor([&] { return service_.openPushConnections() == 0; }, 15);
    pass(0.4);
    shoot("logged-out", "Logged out: back at the login screen");
    need(closed, "a push connection is still open after the logout");
    said("logged out: the login screen is back and no push connection is left");
}

}  // namespace okavo::demo
