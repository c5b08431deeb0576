// The first-start page on its looping movie: its layout on a 320 x 568 screen, the loop,
// the pause and resume around the background, the way to the login screen, and a rendered
// picture of it for a person to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/account/ov_login_vc.h"
#include "app/shell/ov_welcome_controller.h"
#include "platform/ui/graphics.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/support/app_test.h"

namespace appstart {
namespace {

using platform::Application;
using platform::Rect;

class WelcomeTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        platform::useFontTextMeasurer();
        platform::ScreenProfile phone;
        phone.size = {320, 568};
        phone.pixelMode = {640, 1136};
        platform::Screen::setProfile(phone);
        // The app's resources, plus a splash movie made now.
        resources_ = home() / "Bundle";
        std::filesystem::create_directories(resources_);
        for (const auto& entry :
             std::filesystem::directory_iterator(platform::Resources::directory())) {
            std::filesystem::copy(entry.path(), resources_ / entry.path().filename());
        }
        platform::Resources::setDirectory(resources_);
    }

    bool makeSplashMovie(double seconds) {
        const auto out = resources_ / "splash_video.mp4";
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x568:rate=10 -t " +
                                std::to_string(seconds) + " -pix_fmt yuv420p -c:v mpeg4 '" +
                                out.string() + "'";
        return std::system(cmd.c_str()) == 0 && std::filesystem::exists(out);
    }

    std::shared_ptr<OVWelcomeController> showWelcome() {
        auto page = std::make_shared<OVWelcomeController>();
        window_ = std::make_shared<platform::Window>();
        window_->setRootViewController(page);
        window_->makeKeyAndVisible();
        driver.settle();
        return page;
    }

    // The film is read off the main thread: a person sees it once it can play.
    bool filmReady(OVWelcomeController& page) {
        return runUntil([&] { return page.moviePlayer()->isPreparedToPlay(); });
    }

    std::filesystem::path resources_;
    std::shared_ptr<platform::Window> window_;
    platform::TestDriver driver;
};

TEST_F(WelcomeTest, LayoutOnA320By568ScreenAndItsPicture) {
    ASSERT_TRUE(makeSplashMovie(3));
    auto page = showWelcome();
    ASSERT_TRUE(filmReady(*page));
    EXPECT_EQ(page->startButton()->frame(), Rect(12, 490, 296, 56));
    EXPECT_EQ(page->startButton()->currentTitle(), "开始使用智能摄像机");
    EXPECT_EQ(page->startButton()->titleLabel()->font().pointSize, 18);
    ASSERT_TRUE(page->startButton()->currentBackgroundImage());
    EXPECT_TRUE(page->startButton()->currentBackgroundImage()->isResizable());
    EXPECT_EQ(page->bottomTitle()->frame().y(), 430);
    EXPECT_EQ(page->topTitle()->frame().y(), 70);
    EXPECT_EQ(page->topTitle()->center().x, 160);
    EXPECT_EQ(page->backgroundView()->frame(), Rect(0, 0, 320, 568));

    // The movie fills the screen above the background picture, loops, shows no controls.
    auto& player = page->moviePlayer();
    EXPECT_EQ(player->view()->frame(), Rect(0, 0, 320, 568));
    auto& subviews = page->view()->subviews();
    EXPECT_EQ(subviews[0].get(), page->backgroundView());
    EXPECT_EQ(subviews[1], player->view());
    EXPECT_EQ(player->controlStyle(), platform::MovieControlStyle::None);
    EXPECT_EQ(player->repeatMode(), platform::MovieRepeatMode::One);
    EXPECT_EQ(player->scalingMode(), platform::MovieScalingMode::AspectFill);
    EXPECT_FALSE(player->isObserving(platform::kMoviePlayerPlaybackDidFinishNotification));
    EXPECT_FALSE(player->isObserving(platform::kApplicationDidEnterBackgroundNotification));
    EXPECT_EQ(player->playbackState(), platform::MoviePlaybackState::Playing);
    EXPECT_NEAR(player->duration(), 3, 0.2);
    // The film's pictures are drawn in its view, and they move on with its clock.
    const auto drawn = [&] { return platform::renderView(*player->view(), 1); };
    const auto start = drawn();
    ASSERT_TRUE(start);
    size_t black = 0;
    for (int y = 0; y < start->pixelHeight(); y += 8)
        for (int x = 0; x < start->pixelWidth(); x += 8)
            black += start->pixelAt(x, y) == platform::Color::black() ? 1 : 0;
    EXPECT_LT(black, size_t(40 * 71 / 4)) << "mostly the film's picture, not a black view";
    advance(1);
    EXPECT_NE(drawn()->rgba(), start->rgba());
    advance(3.5);
    EXPECT_EQ(player->playbackState(), platform::MoviePlaybackState::Playing);
    EXPECT_LT(player->currentPlaybackTime(), 3);

    // The picture stays in the build folder for a person to look at: the test runs'
    // temporary folders are gone once the suite ends.
    const char* dir = std::getenv("OKAVO_SCREEN_PICTURES");
    const std::filesystem::path picture =
        std::filesystem::path(dir && *dir ? dir : OKAVO_WELCOME_PICTURE_DIR) /
        "welcome_screen_320x568.png";
    std::string error;
    ASSERT_TRUE(platform::writeScreenPicture(picture, &error)) << error;
    auto image = platform::Image::fromFile(picture);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 640);
    EXPECT_EQ(image->pixelHeight(), 1136);
    std::printf("welcome screen picture: %s\n", picture.c_str());
}

TEST_F(WelcomeTest, TheMovieResumesWhereItStoodAfterTheBackground) {
    ASSERT_TRUE(makeSplashMovie(5));
    auto page = showWelcome();
    ASSERT_TRUE(filmReady(*page));
    auto& player = page->moviePlayer();
    advance(1.25);
    Application::shared().enterBackground();
    EXPECT_NE(player->playbackState(), platform::MoviePlaybackState::Playing);
    EXPECT_NEAR(page->currentTime(), 1.25, 1e-3);
    EXPECT_TRUE(consoleCapture().contains("trigger event when will enter background."));
    advance(10);
    Application::shared().becomeActive();
    EXPECT_TRUE(consoleCapture().contains("trigger event when will enter foreground."));
    EXPECT_EQ(player->playbackState(), platform::MoviePlaybackState::Playing);
    EXPECT_NEAR(player->currentPlaybackTime(), 1.25, 1e-3);
    advance(0.5);
    EXPECT_NEAR(player->currentPlaybackTime(), 1.75, 1e-3);
}

TEST_F(WelcomeTest, TheStartButtonLeadsToTheLoginScreenAndTheMovieMayBeMissing) {
    // No movie in the bundle: the page shows its pictures and the button still works.
    auto page = showWelcome();
    std::weak_ptr<OVWelcomeController> weak = page;
    EXPECT_FALSE(page->moviePlayer()->isPreparedToPlay());
    driver.tapAndReleaseOutside(page->startButton());
    EXPECT_EQ(window_->rootViewController(), page);
    page.reset();
    ASSERT_TRUE(driver.tap("开始使用智能摄像机"));
    auto* nav = dynamic_cast<platform::NavigationController*>(window_->rootViewController().get());
    ASSERT_NE(nav, nullptr);
    EXPECT_NE(dynamic_cast<OVLoginVC*>(nav->topViewController()), nullptr);
    driver.settle();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace appstart
