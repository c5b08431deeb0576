#pragma once

// The publish screen: a camera resting on the earth that the user pulls up to reveal the
// form (public name, place, the agreement box and Save). The place comes from the camera
// record, from the phone's position through reverse geocoding, or from the location
// picker. Once the service accepts the publication the screen closes and hands the camera
// to the discover tab.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "platform/device/map_view.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/text_input.h"

class OVDeviceInfo;

class OVSetShowController : public OVBaseViewController,
                            public platform::TextFieldDelegate,
                            public platform::MapViewDelegate,
                            public platform::MapSearchDelegate {
  public:
    using Constraint = std::shared_ptr<platform::LayoutConstraint>;
    // The views and rules of the layout.
    struct Outlets {
        std::shared_ptr<platform::ImageView> showCamera, handImage, showxian, showEarth;
        std::shared_ptr<platform::Label> upLab, showLable, qiLable;
        std::shared_ptr<platform::View> hintStrip;
        std::shared_ptr<platform::ImageView> upperGradient, lowerGradient;
        std::shared_ptr<platform::View> nameView, saveView;
        std::shared_ptr<platform::TextField> caremaName, addressFiled;
        std::shared_ptr<platform::Button> agreenBtn, checkBtn, locationBtn, addressBtn, saveBtn;
        Constraint topCamerConstraint, hintHeight, bottomConstraint, bottomCarmerConstraint,
            showEarthHeight, showEarthWidth, showCarmerWidth, showCarmerHeight, upBottomConstraint,
            nameViewHeight, titleIconTopConstraint, twoLineConstraint, adressTopConstraint,
            threeTopConstraint, qiHeightConstraint, topEarth, name2showEarth, queding2superview,
            saveBtnHeightConstraint;
    };

    // What the screen hands the published camera to as it closes after a publish: the
    // discover tab shows it. Installed by the shell at launch (OVAppScreens::wire());
    // without one, the screen just closes.
    using PublishHandOver = std::function<void(const std::shared_ptr<OVDeviceInfo>& device)>;
    static void setPublishHandOver(PublishHandOver handOver);

    static std::shared_ptr<OVSetShowController> initWithNibName(
        const std::string& nibName = "OVSetShowController");
    explicit OVSetShowController(std::string nibName = "OVSetShowController");
    ~OVSetShowController() override;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() const override { return false; }

    void setDeviceInfo(std::shared_ptr<OVDeviceInfo> d) { deviceInfo_ = std::move(d); }
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    const Outlets& outlets() const { return o_; }
    void setOutlets(Outlets o) { o_ = std::move(o); }

    bool state() const { return state_; }
    double moveY() const { return moveY_; }
    double showCarmeraMinY() const { return showCarmeraMinY_; }
    double showCarmeraMaxY() const { return showCarmeraMaxY_; }
    double moveCenterY() const { return moveCenterY_; }
    int dValue() const { return dValue_; }
    long clickCount() const { return clickCount_; }
    bool dissmissState() const { return dissmissState_; }
    // Whether the hint animation's timer runs.
    bool hintRunning() const;
    platform::MapView* mapView() const { return mapView_.get(); }

    // Actions.
    void backview();
    void checkClick(platform::Button& sender);
    void agreenClick();
    void locationClick();
    void saveClick();
    void textFieldDidChange();
    void textViewEditChanged();
    void cancelEdit();
    void moveCamreaIcon(platform::PanGestureRecognizer& pan);
    void upAninamation();
    void setLocationName(const platform::Notification& n);
    void searchReGeocode(platform::Coordinate location);

    // Map answers.
    void mapViewDidUpdateUserLocation(platform::MapView& map, platform::UserLocation& location,
                                      bool updatingLocation) override;
    void onReGeocodeSearchDone(platform::MapSearch& search, const platform::ReGeocodeRequest& r,
                               const platform::ReGeocodeResponse& response) override;

  private:
    struct Geometry {
        double up = -20, down = -20;  // bottomCarmerConstraint
        std::optional<double> kbShownEarth, kbShownCamera, kbHiddenEarth, kbHiddenCamera;
    };
    void setFrameByiPhoneVersion();
    void moveView();
    void startHint();
    void stopHint();
    void restartHintWithAlpha(bool withLabels);
    void keyboardWillShow(const platform::Notification& n);
    void keyboardWillHide(const platform::Notification& n);
    void presentModally(std::shared_ptr<platform::ViewController> root);
    bool onScreen() const;
    platform::MapSearch& mapSearch();

    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    bool state_ = false;
    double orignY_ = 0;
    double moveY_ = 0;
    double showCarmeraMinY_ = 0, showCarmeraMaxY_ = 0, moveCenterY_ = 0;
    int dValue_ = 0;
    long clickCount_ = 0;
    bool dissmissState_ = false;
    bool timerHeld_ = false;
    platform::Timer timer_;
    bool locating_ = false;
    std::shared_ptr<platform::MapView> mapView_;
    std::shared_ptr<platform::MapSearch> mapSearch_;
    Geometry geometry_;
    Outlets o_;
    platform::ObserverToken locationObserver_, keyboardShown_, keyboardHidden_;
    platform::Cancellable secondAnimation_;
};
