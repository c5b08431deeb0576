/*
 * Declares a screen whose input is set from outside before it is used: a camera record or a sn,
 * and the views gathered in one struct. View callbacks, button actions, two notification handlers
 * and the alert's answer all work on that shared state. A second camera record can be read by
 * callers but has no setter, so it is filled from inside the class.
 */
#pragma once

// The screen of a camera its owner has published: public name and place, days public and
// viewers, with renaming, moving to another place and stopping the publication.

#include <memory>
#include <optional>
#include <string>

#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"
#include "app/cameras/ov_location_permission.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/text_input.h"

// A forward declaration is enough because only shared pointers to it appear here; code that reads
// the record's fields must include its full header.
class OVDeviceInfo;

class OVManagepubController : public OVBaseViewController, public OVAlertViewDelegate {
  public:
    // The views of the layout the screen fills in.
    struct Outlets {
        std::shared_ptr<platform::TextField> titleTextFiled, addressTextFiled;
        std::shared_ptr<platform::Label> countDay, countWatch;
        std::shared_ptr<platform::ImageView> blurryImage;
        std::shared_ptr<platform::LayoutConstraint> nameUplineHeight, lineW;
        std::shared_ptr<platform::Button> nameBtn, locationBtn, cancelPubBtn;
    };

    static std::shared_ptr<OVManagepubController> initWithNibName(
        const std::string& nibName = "OVManagepubController");
    explicit OVManagepubController(std::string nibName = "OVManagepubController");

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void setDeviceInfo(std::shared_ptr<OVDeviceInfo> d) { deviceInfo_ = std::move(d); }
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    void setSn(std::optional<std::string> sn) { sn_ = std::move(sn); }
    const std::shared_ptr<OVDeviceInfo>& pubDviceInfo() const { return pubDviceInfo_; }
    const Outlets& outlets() const { return o_; }
    // Replaces all the views at once; a view left out of the struct becomes a null pointer.
    void setOutlets(Outlets o) { o_ = std::move(o); }
    const std::shared_ptr<OVLocationManager>& locationManager() const { return locationManager_; }

    void getDeviceInfo();
    void pushSettingPubVC();
    void openLocationPicker();
    void cancelPubClick();
    void resetTitleName(const platform::Notification& n);
    void setLocationName(const platform::Notification& n);
    void backview();

    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

  private:
    // Shared with whoever set it, so a change to the record is seen on both sides.
    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    // None means no sn was given, which stays distinct from an empty one.
    std::optional<std::string> sn_;
    std::shared_ptr<OVDeviceInfo> pubDviceInfo_;
    std::shared_ptr<OVLocationManager> locationManager_;
    Outlets o_;
    platform::ObserverToken titleObserver_, locationObserver_;
};
