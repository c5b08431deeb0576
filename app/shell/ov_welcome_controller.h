#pragma once

// The first-start page: the splash movie loops behind two title pictures, and one start
// button at the bottom leads to the login screen. No launch shows it by itself; a launch
// that wants it makes it the window's root.

#include <memory>
#include <string>

#include "platform/foundation/notifications.h"
#include "platform/media/movie_player.h"
#include "platform/ui/control.h"
#include "platform/ui/image.h"
#include "platform/ui/view_controller.h"

class OVWelcomeController : public platform::ViewController {
  public:
    OVWelcomeController();
    ~OVWelcomeController() override;

    // Made on first use: the resource "splash_video.mp4", looping, no controls.
    const std::shared_ptr<platform::MoviePlayerController>& moviePlayer();
    void setMoviePlayer(std::shared_ptr<platform::MoviePlayerController> p) {
        moviePlayer_ = std::move(p);
    }
    float currentTime() const { return currentTime_; }
    void setCurrentTime(float t) { currentTime_ = t; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override {
        return platform::OrientationPortrait;
    }

    // The start button's action.
    void toLoginVC();
    // The named picture, stretchable from its middle.
    static platform::ImagePtr resizedImage(const std::string& name);

    void appWillEnterBackgroundNotification();
    void appWillEnterForegroundNotification();

    platform::Button* startButton() const { return startButton_.get(); }
    platform::ImageView* topTitle() const { return topTitle_.get(); }
    platform::ImageView* bottomTitle() const { return bottomTitle_.get(); }
    platform::ImageView* backgroundView() const { return background_.get(); }

  private:
    std::shared_ptr<platform::MoviePlayerController> moviePlayer_;
    float currentTime_ = 0;
    std::shared_ptr<platform::Button> startButton_;
    std::shared_ptr<platform::ImageView> topTitle_, bottomTitle_, background_;
    platform::ObserverToken backgroundObserver_;
    platform::ObserverToken foregroundObserver_;
};
