/*
 * Connects the screens of one subsystem to those of another by setting opener functions on the
 * screen classes. wire() sets them in one pass; a screen is built only when its opener runs, and
 * the opener either returns it to the caller, shows a view itself or acts on the tab bar. The two
 * that act on the tab bar look it up at call time through tabsOnMainWindow(), so they do nothing
 * while the main window shows something else.
 */
#include "app/shell/ov_app_screens.h"

#include <memory>

#include "app/account/ov_about_me_view_controller.h"
#include "app/account/ov_account_pages.h"
#include "app/album/ov_more_view_controller.h"
#include "app/album/ov_pic_view_controller.h"
#include "app/album/ov_web_pages.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/model/ov_device_info.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_setting_camera_view_controller.h"
#include "app/cameras/ov_stc_detail_view_controller.h"
#include "app/liveview/ov_play_video_view_controller.h"
#include "app/messages/ov_event_screens.h"
#include "app/pairing/ov_add_camera_start_view_controller.h"
#include "app/pairing/ov_add_done_view_controller.h"
#include "app/sharing/ov_location_controller.h"
#include "app/sharing/ov_managepub_controller.h"
#include "app/sharing/ov_set_show_controller.h"
#include "app/sharing/ov_hot_view_controller.h"
#include "app/sharing/ov_share_my_camera_view_controller.h"
#include "app/sharing/ov_share_view.h"
#include "app/shell/ov_app_delegate.h"
#include "app/shell/ov_root_tabbar_controller.h"

namespace OVAppScreens {

namespace {

// The delegate's tab bar while it is the main window's root; none under the login screen
// or without the application delegate.
std::shared_ptr<OVRootTabbarController> tabsOnMainWindow() {
    auto app = OVAppDelegate::shared();
    if (!app) return nullptr;
    const auto& tabs = app->mainTabBarController();
    platform::Window* window = OVAppMainWindow();
    // The delegate may hold a tab bar that is not on screen, so holding one is not enough: it has
    // to be the very object the main window has as its root.
    if (!tabs || !window || window->rootViewController() != tabs) return nullptr;
    return tabs;
}

}  // namespace

void wire() {
    // The camera list takes its openers as one set, so the struct is filled completely before it
    // is moved into setScreens() below; an opener assigned after that move would not reach the
    // list.
    OVMineCameraViewController::Screens screens;
    screens.liveView = [](const std::shared_ptr<OVDeviceInfo>& device,
                          std::function<void(platform::ImagePtr)> backBlock,
                          std::function<void()> updateFirmwareCallBack) {
        // The second argument is false here and true in the discover screen's opener below, which
        // also leaves the firmware callback to its default.
        return openLiveView(device, false, std::move(backBlock), std::move(updateFirmwareCallBack));
    };
    screens.share = [](const std::shared_ptr<OVDeviceInfo>& device) {
        return OVShareMyCameraViewController::initWithNibName("OVShareMyCameraViewController",
                                                              device);
    };
    screens.managePublic = [](const std::shared_ptr<OVDeviceInfo>& device) {
        auto screen = OVManagepubController::initWithNibName();
        // The initializer takes no device here, unlike the sharing screen's above, so the device
        // is set before the screen is returned and the caller gets it ready to present.
        screen->setDeviceInfo(device);
        return screen;
    };
    screens.publish = [](const std::shared_ptr<OVDeviceInfo>& device) {
        auto screen = OVSetShowController::initWithNibName();
        screen->setDeviceInfo(device);
        return screen;
    };
    screens.more = [] { return OVMoreViewController::initWithNibName(); };
    screens.addCamera = [] { return addCameraScreen(); };
    screens.addSuccess = [](std::function<void()> buttonBlock) {
        // Shows the view itself instead of returning a screen; the caller's part is the block
        // passed along.
        OVAddSuccessView::showWithButtonBlock(std::move(buttonBlock));
    };
    OVMineCameraViewController::setScreens(std::move(screens));

    OVHotViewController::setLiveViewOpener([](const std::shared_ptr<OVDeviceInfo>& device,
                                              std::function<void(platform::ImagePtr)> backBlock) {
        return openLiveView(device, true, std::move(backBlock));
    });
    OVPlayVideoViewController::setPicViewerOpener([](std::function<void(bool)> deleted) {
        auto pager = OVPicViewController::initWithNibName();
        // The block goes in before the pager leaves the opener, so the caller cannot present a
        // pager that lacks it.
        pager->setDeleteBlock(std::move(deleted));
        return pager;
    });

    OVSettingCameraViewController::setAddCameraOpener([] { return addCameraScreen(); });
    OVSTCDetailViewController::setLocationPickerOpener(
        [] { return OVLocationController::initWithNibName(); });
    OVAddCameraStartViewController::setBuyScreenOpener(
        [] { return OVBuyCameraController::initWithNibName(); });
    OVMoreViewController::setAccountPageOpener(&OVUserCountManageController::openAccountPage);
    OVMoreViewController::setAlarmMessagesOpener([] { return OVMsgViewController::init(); });
    OVMoreViewController::setSecurityPageOpener(
        [] { return OVAboutMeViewController::initWithNibName(); });
    OVAddDoneViewController::setCameraListRefresher([] {
        auto tabs = tabsOnMainWindow();
        // cameraList() locks a weak pointer, so it can be null even with the tab bar in place; the
        // refresh is then skipped.
        if (auto list = tabs ? tabs->cameraList() : nullptr) list->refresh();
    });
    // After a publish the discover tab comes forward; its first screen shows the camera
    // when it is the one on top of that tab's stack.
    OVSetShowController::setPublishHandOver([](const std::shared_ptr<OVDeviceInfo>& device) {
        auto tabs = tabsOnMainWindow();
        auto stack = tabs ? tabs->discoverStack() : nullptr;
        // Without the tabs on the main window, or before they are built, there is nothing to bring
        // forward.
        if (!stack) return;
        auto hot = tabs->discover();
        // If another screen was pushed over the first one, it stays on top untouched and only the
        // tab is switched.
        if (hot && stack->topViewController() == hot.get()) {
            // State and device are set before the tab is selected below, so the screen has its
            // camera by the time it comes forward.
            hot->setPublicState(true);
            hot->setDeviceInfo(device);
        }
        tabs->setSelectedViewController(stack.get());
    });
    OVPicViewController::setShareSheetOpener([](OVPicViewController::ShareButtonBlock block) {
        OVShareView::showWithViewType(OVShareView::kTypePicture, {}, {}, {}, std::move(block));
    });
}

}  // namespace OVAppScreens
