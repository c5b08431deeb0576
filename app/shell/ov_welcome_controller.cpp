/*
 * Shows a looping movie with two title pictures and a start button over it, and leads on to the
 * login screen. loadView() puts the movie's view in place, viewDidLoad() starts it and adds the
 * other views around it, and toLoginVC() replaces the key window's root. These steps share one
 * player, which moviePlayer() makes on first use. When the application goes to the background the
 * movie is paused and its position kept in currentTime_, to be set again on return.
 */
#include "app/shell/ov_welcome_controller.h"

#include "app/account/ov_login_vc.h"
#include "app/shell/ov_app_delegate.h"
#include "app/foundation/ov_navigation_controller.h"
#include "platform/foundation/log.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Rect;

OVWelcomeController::OVWelcomeController() = default;

OVWelcomeController::~OVWelcomeController() {
    // Tests the member instead of calling moviePlayer(), which would make a player just to tear it
    // down. The movie's view is taken off its parent while the player can still be asked for it.
    if (moviePlayer_) {
        if (auto v = moviePlayer_->view()) v->removeFromSuperview();
    }
    moviePlayer_.reset();
}

const std::shared_ptr<platform::MoviePlayerController>& OVWelcomeController::moviePlayer() {
    // A player given through setMoviePlayer() is returned as it is, without the settings below.
    if (moviePlayer_) return moviePlayer_;
    const auto path = platform::Resources::directory() / "splash_video.mp4";
    moviePlayer_ = platform::MoviePlayerController::make("file://" + path.string());
    moviePlayer_->setControlStyle(platform::MovieControlStyle::None);
    moviePlayer_->setRepeatMode(platform::MovieRepeatMode::One);
    moviePlayer_->setScalingMode(platform::MovieScalingMode::AspectFill);
    moviePlayer_->setShouldAutoplay(true);
    moviePlayer_->setFullscreen(true, true);
    // Neither the end of the movie nor the background may stop the loop.
    moviePlayer_->stopObserving(platform::kMoviePlayerPlaybackDidFinishNotification);
    moviePlayer_->stopObserving(platform::kApplicationDidEnterBackgroundNotification);
    return moviePlayer_;
}

void OVWelcomeController::loadView() {
    platform::ViewController::loadView();
    // The base call above comes first because view() is needed here. The movie has to be a subview
    // by the end of this method, since viewDidLoad() inserts the background just below it.
    auto movie = moviePlayer()->view();
    movie->setFrame(platform::Screen::bounds());
    view()->addSubview(movie);
}

platform::ImagePtr OVWelcomeController::resizedImage(const std::string& name) {
    platform::ImagePtr image = platform::Image::named(name);
    if (!image) return nullptr;
    // The caps are half the picture's size with the fraction cut off: 31 by 40 gives 15 and 20.
    // Stretching then happens in the middle, and the rounded or drawn edges keep their shape.
    return image->stretchable(int(image->size().width / 2), int(image->size().height / 2));
}

void OVWelcomeController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    auto weak = weakAs<OVWelcomeController>();
    backgroundObserver_ = platform::NotificationCenter::shared().observe(
        platform::kApplicationDidEnterBackgroundNotification, [weak](const auto&) {
            if (auto self = weak.lock()) self->appWillEnterBackgroundNotification();
        });
    moviePlayer()->play();

    const Rect screen = platform::Screen::bounds();
    const double W = screen.width(), H = screen.height();
    background_ =
        std::make_shared<platform::ImageView>(platform::Image::named("welcom_back_image"));
    background_->setBackgroundColor(Color::red());
    background_->setFrame(screen);
    // Goes under the movie, while the titles and the button, added afterwards, lie over it.
    view()->insertSubviewBelow(background_, moviePlayer()->view().get());

    auto centred = [&](const char* name) {
        auto v = std::make_shared<platform::ImageView>(platform::Image::named(name));
        // A missing picture gives an empty size, so the view still exists and the frame arithmetic
        // below needs no null test.
        platform::Size s = v->image() ? v->image()->size() : platform::Size{};
        v->setFrame(Rect(0, 0, s.width, s.height));
        v->setCenter(view()->center());
        return v;
    };
    topTitle_ = centred("welcom_title_top");
    Rect top = topTitle_->frame();
    // Only the vertical position changes; x keeps the value from the centring.
    topTitle_->setFrame(Rect(top.x(), 70, top.width(), top.height()));
    view()->addSubview(topTitle_);

    bottomTitle_ = centred("welcome_title_bottom");
    Rect bottom = bottomTitle_->frame();
    // Sixty above the button's top edge: on a screen 667 high the title starts at 529 and the
    // button at 589.
    bottomTitle_->setFrame(Rect(bottom.x(), H - 78 - 60, bottom.width(), bottom.height()));
    view()->addSubview(bottomTitle_);

    // Leaves 12 free on each side, so on a width of 375 the button spans 12 to 363. It ends 22
    // above the bottom, from 78 - 56.
    startButton_ = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                      Rect(12, H - 78, W - 24, 56));
    startButton_->setBackgroundImage(resizedImage("welcome_start_btn"));
    startButton_->setTitle("开始使用智能摄像机");
    startButton_->setTitleColor(Color::white());
    startButton_->titleLabel()->setFont(platform::Font::system(18));
    // The page owns the button and the button keeps this action, so a strong reference here would
    // form a cycle and the page would not be freed.
    startButton_->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->toLoginVC();
    });
    view()->addSubview(startButton_);
}

void OVWelcomeController::viewWillAppear(bool animated) {
    platform::ViewController::viewWillAppear(animated);
    moviePlayer()->view()->setBackgroundColor(Color::white());
    auto weak = weakAs<OVWelcomeController>();
    // Registered as the page appears and removed in viewDidDisappear(), so a return to the
    // foreground does not touch the movie of a page that is off screen.
    foregroundObserver_ = platform::NotificationCenter::shared().observe(
        platform::kApplicationWillEnterForegroundNotification, [weak](const auto&) {
            if (auto self = weak.lock()) self->appWillEnterForegroundNotification();
        });
}

void OVWelcomeController::viewDidDisappear(bool animated) {
    platform::ViewController::viewDidDisappear(animated);
    backgroundObserver_.remove();
    foregroundObserver_.remove();
}

void OVWelcomeController::appWillEnterBackgroundNotification() {
    platform::console("trigger event when will enter background.");
    // Paused first, so the position read next is the one at which playback stopped.
    moviePlayer()->pause();
    currentTime_ = float(moviePlayer()->currentPlaybackTime());
}

void OVWelcomeController::appWillEnterForegroundNotification() {
    platform::console("trigger event when will enter foreground.");
    moviePlayer()->setCurrentPlaybackRate(1);
    // currentTime_ starts at 0, so unless a position has been stored the movie goes back to its
    // beginning.
    moviePlayer()->setCurrentPlaybackTime(currentTime_);
}

void OVWelcomeController::toLoginVC() {
    std::shared_ptr<OVNavigationController> nav;
    if (auto app = OVAppDelegate::shared()) {
        nav = app->makeLoginStack();
    } else {
        // Without the application's delegate nobody hears of the login.
        nav = std::make_shared<OVNavigationController>(OVLoginVC::initWithNibName("OVLoginVC"));
    }
    platform::Window* key = platform::Application::shared().keyWindow();
    // Without a key window the new stack is dropped and the page stays as it is.
    if (!key) return;
    // The welcome page goes with the old root.
    auto keep = sharedAs<platform::ViewController>();
    // The strong reference in keep has to be taken before this call: the window may hold the last
    // one, and the page would then be destroyed while its own method is still running.
    key->setRootViewController(nav);
}
