#include "app/cameras/ov_mine_camera_view_controller.h"

#include "app/cameras/ov_my_device_manager.h"

void OVMineCameraViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    updateTitle();
    auto weak = weakAs<OVMineCameraViewController>();
    exchangeObserver_ = platform::NotificationCenter::shared().observe(
        kNotificationExchangeUser, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->reloadData();
        });
}

void OVMineCameraViewController::refresh() {
    ++refreshes_;
    updateTitle();
}

void OVMineCameraViewController::reloadData() {
    ++reloads_;
    updateTitle();
}

void OVMineCameraViewController::updateTitle() {
    const size_t count = OVMyDeviceManager::sharedMyDeviceManager().data()->size();
    setTitle(count ? "我的智能摄像机(" + std::to_string(count) + ")" : "我的智能摄像机");
}
