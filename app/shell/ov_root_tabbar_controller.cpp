/*
 * Builds the four tabs of the signed-in root and shows the sheet for a camera invitation.
 * loadView() calls buildTabs(), which makes the root screens, wraps each in a navigation stack
 * with its tab item, hands the stacks to the base class and then styles the bar. The class keeps
 * only weak references to the stacks and to two of the screens, so their getters give null before
 * the tabs are built. showAcceptView() works apart from that and keeps the current sheet in
 * currentShareView_.
 */
#include "app/shell/ov_root_tabbar_controller.h"

#include "app/album/ov_pub_camera_view_controller.h"
#include "app/album/ov_safe_view_controller.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_app_windows.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/sharing/ov_hot_view_controller.h"
#include "app/sharing/ov_share_view.h"
#include "platform/foundation/log.h"
#include "platform/ui/image.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Image;
using platform::ImagePtr;
using platform::ImageRenderingMode;

namespace {

// Keeps the picture's own colours instead of letting the bar tint it; a picture that was not found
// stays null.
ImagePtr original(ImagePtr image) {
    return image ? image->withRenderingMode(ImageRenderingMode::AlwaysOriginal) : nullptr;
}

}  // namespace

OVRootTabbarController::OVRootTabbarController() = default;

void OVRootTabbarController::loadView() {
    // The base class loads first, since buildTabs() goes on to work with tabBar().
    platform::TabBarController::loadView();
    buildTabs();
}

std::shared_ptr<OVNavigationController> OVRootTabbarController::stackOf(
    const platform::ViewController& tab) const {
    // Compares addresses, so the argument has to be the navigation stack itself; a screen inside
    // it, even its root, gives null. An expired entry yields a null pointer, which cannot match.
    for (const auto& weak : stacks_) {
        auto stack = weak.lock();
        if (stack.get() == &tab) return stack;
    }
    return nullptr;
}

void OVRootTabbarController::buildTabs() {
    const bool modern = platform::Screen::systemVersionAtLeast(7.0);
    // Made in the tabs' order; the shell's hooks keep the first and the last.
    auto cameraList = OVMineCameraViewController::init();
    std::shared_ptr<platform::ViewController> album = OVPubCameraViewController::init();
    std::shared_ptr<platform::ViewController> safe =
        OVSafeViewController::initWithNibName("OVSafeViewController");
    auto discover = OVHotViewController::init();
    struct Tab {
        std::shared_ptr<platform::ViewController> root;
        const char* title;
        const char* image;
        const char* selected;
        bool hidesBar;
    };
    // The row order fixes both positions and tags. Discover has to stay last, because
    // discoverStack() takes the back of stacks_, and fourth, because the version check looks for
    // it at index 3.
    const Tab tabs[] = {
        {cameraList, "我的摄像机", modern ? "tabBar_mycamera" : "tabBar_mycamera.png",
         "tabBar_mycamera_sel.png", false},
        {album, "我的相册", "tabBar_snaps.png", "tabBar_snaps_sel.png", false},
        {safe, "家庭保护", "tabBar_home.png", "tabBar_home_sel.png", true},
        {discover, "发现", "tabBar_explore.png", "tabBar_explore_sel.png", false},
    };
    std::vector<std::shared_ptr<platform::ViewController>> navs;
    // Tags run from 1 to 4, each one above the tab's index.
    int tag = 1;
    for (const Tab& t : tabs) {
        auto nav = std::make_shared<OVNavigationController>(t.root);
        std::shared_ptr<platform::TabBarItem> item;
        if (modern) {
            item = std::make_shared<platform::TabBarItem>(t.title, original(Image::named(t.image)),
                                                          original(Image::named(t.selected)), tag);
        } else {
            item = std::make_shared<platform::TabBarItem>(t.title, nullptr, nullptr, tag);
            item->setSelectedImage(original(Image::named(t.selected)));
            item->setImage(original(Image::named(t.image)));
        }
        if (t.hidesBar) nav->setNavigationBarHidden(true);
        item->setTitlePositionAdjustment({0, -2});
        nav->setTabBarItem(item);
        // Weak in stacks_ but strong in navs: ownership goes to the base class with
        // setViewControllers(), and this member adds no second owner.
        stacks_.push_back(nav);
        navs.push_back(nav);
        ++tag;
    }
    setViewControllers(std::move(navs));
    // Taken from the typed locals, because the table above holds its roots as plain view
    // controllers and no longer knows their classes.
    cameraList_ = cameraList;
    discover_ = discover;

    platform::BarTextAttributes normal, selected;
    normal.color = Color::rgb255(95, 96, 109);
    selected.color = Color::white();
    // These are static calls that name no item, so the colours are not tied to the four items made
    // above.
    platform::TabBarItem::setAppearanceTitleTextAttributes(normal, platform::ControlStateNormal);
    platform::TabBarItem::setAppearanceTitleTextAttributes(selected,
                                                           platform::ControlStateSelected);

    ImagePtr indicator, background;
    // Only a height of exactly 667 takes the "_6" pictures; 568 or 736, for example, falls to the
    // next branch.
    if (modern && platform::Screen::bounds().height() == 667) {
        ImagePtr full = Image::named("tabBar_background_6");
        // The crop leaves out the first column and keeps an area of 95 by 49. It needs the null
        // test because it is called on the picture itself, while original() accepts null.
        indicator = full ? original(full->cropped({1, 0, 95, 49})) : nullptr;
        background = original(Image::named("tabbar_back_white_6"));
    } else if (modern) {
        indicator = original(Image::named("tabBar_background"));
        background = original(Image::named("tabbar_back_white"));
    } else {
        // Before system version 7 the pictures are used as loaded, with no rendering mode set.
        indicator = Image::named("tabBar_background");
        background = Image::named("tabbar_back_white");
    }
    tabBar()->setBackgroundImage(background);
    tabBar()->setSelectionIndicatorImage(indicator);
    tabBarItemsChanged();
}

bool OVRootTabbarController::shouldAutorotateToInterfaceOrientation(unsigned orientation) const {
    // Both values are bit masks: one shared bit is enough, and an orientation of 0 is refused.
    return (supportedInterfaceOrientations() & orientation) != 0;
}

void OVRootTabbarController::showAcceptView(const Text& shareCode, const Text& shareUser) {
    // The old sheet goes before the code is checked, so an invitation without a code still clears
    // it from the screen.
    if (currentShareView_) currentShareView_->removeFromSuperview();
    currentShareView_.reset();
    // The accept request needs a code; an invitation without one offers nothing to accept.
    if (!shareCode || shareCode->empty()) {
        platform::console("邀请中没有分享码");
        return;
    }
    // Copied out of the reference, because the block can run after this method has returned, when
    // the caller's string may be gone.
    const std::string code = *shareCode;
    currentShareView_ = OVShareView::showWithViewType(
        OVShareView::kTypeInvitation, std::nullopt, shareUser, std::nullopt, [code](int) {
            OVMyDeviceManager::sharedMyDeviceManager().acceptShareCameraWithShareCode(
                code,
                [](const std::shared_ptr<OVDeviceInfo>&) {
                    platform::console("分享***验证码验证  success !!!!");
                },
                [](const std::string& message) {
                    platform::console("分享***验证码验证失败   faile?????");
                    // Looked up when the failure arrives, not when the sheet was shown, so the
                    // message goes to whichever window is the main one by then.
                    platform::Window* window = OVAppMainWindow();
                    if (!window) return;
                    auto hud = platform::ProgressHUD::showHUDAddedTo(window, true);
                    hud->setMode(platform::ProgressHUDMode::Text);
                    hud->setDetailsLabelText("失败:" + message);
                    hud->setRemoveFromSuperViewOnHide(true);
                    hud->hide(true, 2.0);
                });
        });
}
