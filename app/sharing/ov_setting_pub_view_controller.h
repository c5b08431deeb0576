#pragma once

// Renames a published camera: one field with the public name and a save button. The
// service learns the new name through the camera manager; kNotificationTitlePub tells
// the screen that manages the publication.

#include <memory>
#include <optional>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "app/model/ov_notifications.h"
#include "platform/ui/text_input.h"

class OVDeviceInfo;

class OVSettingPubViewController : public OVBaseViewController, public platform::TextFieldDelegate {
  public:
    static std::shared_ptr<OVSettingPubViewController> init() {
        return std::make_shared<OVSettingPubViewController>();
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void setTitlePub(std::optional<std::string> t) { titlePub_ = std::move(t); }
    const std::optional<std::string>& titlePub() const { return titlePub_; }
    void setSn(std::optional<std::string> sn) { sn_ = std::move(sn); }
    const std::optional<std::string>& sn() const { return sn_; }
    void setDeviceInfo(std::shared_ptr<OVDeviceInfo> d) { deviceInfo_ = std::move(d); }
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    platform::TextField* nameTextField() const { return nameTextField_.lock().get(); }

    void save();

  private:
    std::optional<std::string> titlePub_;
    std::optional<std::string> sn_;
    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    std::weak_ptr<platform::TextField> nameTextField_;
};
