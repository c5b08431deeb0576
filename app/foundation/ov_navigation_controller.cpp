#include "app/foundation/ov_navigation_controller.h"

#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"

using platform::Color;
using platform::Image;

OVNavigationController::OVNavigationController(std::shared_ptr<platform::ViewController> root,
                                               std::string nibName)
    : platform::NavigationController(std::move(root), std::move(nibName)) {}

void OVNavigationController::viewDidLoad() {
    platform::NavigationController::viewDidLoad();
    platform::NavigationBar* bar = navigationBar();
    bar->setTranslucent(false);
    bar->setBarStyle(platform::BarStyle::Black);
    const bool modern = platform::Screen::systemVersionAtLeast(7.0);
    platform::BarTextAttributes title;
    title.color = Color::white();
    title.font = platform::Font::system(17);
    if (!modern) title.shadowColor = Color::clear();
    bar->setTitleTextAttributes(title);
    const double scale = platform::Screen::scale();
    if (modern) {
        bar->setBackgroundImage(Image::filled({320, 64}, Color::rgb255(0, 174, 255), scale));
        return;
    }
    auto grey = Image::filled({320, 44}, Color::rgb255(240, 240, 240), scale);
    platform::NavigationBar::setAppearanceBackgroundImage(grey);
    if (auto* tabs = tabBarController()) tabs->tabBar()->setBackgroundImage(grey);
    bar->setBackgroundImage(Image::filled({320, 44}, Color::rgb255(0, 174, 255), scale));
}

bool OVNavigationController::shouldAutorotateToInterfaceOrientation(unsigned orientation) const {
    return (supportedInterfaceOrientations() & orientation) != 0;
}
