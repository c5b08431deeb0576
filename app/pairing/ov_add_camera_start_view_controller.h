#pragma once

// The first steps of the add-camera flow: the entry screen (a new camera, with the shop
// button, or a Wi-Fi change of a camera the user has), the step that asks whether the green
// light blinks, and the step that has the user reset the camera until it sounds. Each
// spoken prompt plays once per entry into the flow ("playSound").

#include <functional>
#include <memory>
#include <string>

#include "app/pairing/ov_base_add_camera_view_controller.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/basic_views.h"

class OVAddCameraStartViewController : public OVBaseAddCameraViewController {
  public:
    using Screen = std::shared_ptr<platform::ViewController>;

    // The name given is not used: the layout is "OVAddCameraStartViewController" when the
    // flow changes a camera's Wi-Fi ("isFromExchangeWiFi"), "OVAddCameraBuyController" else.
    static std::shared_ptr<OVAddCameraStartViewController> initWithNibName(
        const std::string& nibName = "OVAddCameraStartViewController");
    explicit OVAddCameraStartViewController(std::string layout);

    // The shop page lives elsewhere; without an opener a plain screen named
    // "OVBuyCameraController" stands in.
    // Installed by OVAppScreens::wire() at launch.
    static void setBuyScreenOpener(std::function<Screen()> opener);

    void viewDidLoad() override;
    platform::StatusBarStyle preferredStatusBarStyle() const override;

    void nextStep();
    void buyButtonPressed();
    void backViewAction();

    struct Outlets {
        std::shared_ptr<platform::Button> buyButton;
        std::shared_ptr<platform::Label> setLabel, topLabel, contentLabel, buttonLabel;
        std::shared_ptr<platform::LayoutConstraint> leftLayoutContent, rightLayoutContent,
            topLayout, aspectRateButton;
        std::shared_ptr<platform::Button> backButton, nextControl;
    };
    void setOutlets(Outlets o) { o_ = std::move(o); }
    const Outlets& outlets() const { return o_; }

  private:
    Outlets o_;
};

class OVAddCameraViewController : public OVBaseAddCameraViewController {
  public:
    static std::shared_ptr<OVAddCameraViewController> initWithNibName(
        const std::string& nibName = "OVAddCameraViewController");
    explicit OVAddCameraViewController(std::string nibName);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void nextBtn();
    void backview();
    void showUserGuide();
    void lightAnimation();

    struct Outlets {
        std::shared_ptr<platform::ImageView> lightImageView, cameraImageView;
        std::shared_ptr<platform::LayoutConstraint> lightConstraint;
        std::shared_ptr<platform::Button> backButton, helpButton;
    };
    void setOutlets(Outlets o) { o_ = std::move(o); }
    const Outlets& outlets() const { return o_; }

  private:
    Outlets o_;
    // Blinks for as long as the step exists.
    platform::Timer lightTimer_;
};

class OVAddNewCameraViewController : public OVBaseAddCameraViewController {
  public:
    static std::shared_ptr<OVAddNewCameraViewController> initWithNibName(
        const std::string& nibName = "OVAddNewCameraViewController");
    explicit OVAddNewCameraViewController(std::string nibName);

    void viewDidLoad() override;

    void next();
    void backview();
    void showUserGuide();

    struct Outlets {
        std::shared_ptr<platform::Button> backButton, helpButton;
    };
    void setOutlets(Outlets o) { o_ = std::move(o); }

  private:
    Outlets o_;
};

// What the camera list opens from its add button (and a camera's settings from its
// change-Wi-Fi row, with "isFromExchangeWiFi" set first): the entry screen of the flow.
std::shared_ptr<platform::ViewController> addCameraScreen();
