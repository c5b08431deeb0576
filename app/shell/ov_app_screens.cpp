#include "app/shell/ov_app_screens.h"

#include <memory>

#include "app/account/ov_about_me_view_controller.h"
#include "app/account/ov_account_pages.h"
#include "app/album/ov_more_view_controller.h"
#include "app/album/ov_pic_view_controller.h"
#include "app/album/ov_web_pages.h"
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

namespace OVAppScreens {

void wire() {
    OVMineCameraViewController::Screens screens;
    screens.liveView = [](const std::shared_ptr<OVDeviceInfo>& device,
                          std::function<void(platform::ImagePtr)> backBlock,
                          std::function<void()> updateFirmwareCallBack) {
        return openLiveView(device, false, std::move(backBlock), std::move(updateFirmwareCallBack));
    };
    screens.share = [](const std::shared_ptr<OVDeviceInfo>& device) {
        return OVShareMyCameraViewController::initWithNibName("OVShareMyCameraViewController",
                                                              device);
    };
    screens.managePublic = [](const std::shared_ptr<OVDeviceInfo>& device) {
        auto screen = OVManagepubController::initWithNibName();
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
        OVAddSuccessView::showWithButtonBlock(std::move(buttonBlock));
    };
    OVMineCameraViewController::setScreens(std::move(screens));

    OVHotViewController::setLiveViewOpener([](const std::shared_ptr<OVDeviceInfo>& device,
                                              std::function<void(platform::ImagePtr)> backBlock) {
        return openLiveView(device, true, std::move(backBlock));
    });
    OVPlayVideoViewController::setPicViewerOpener([](std::function<void(bool)> deleted) {
        auto pager = OVPicViewController::initWithNibName();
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
    OVPicViewController::setShareSheetOpener([](OVPicViewController::ShareButtonBlock block) {
        OVShareView::showWithViewType(OVShareView::kTypePicture, {}, {}, {}, std::move(block));
    });
}

}  // namespace OVAppScreens
