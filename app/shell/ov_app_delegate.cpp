/*
 * Runs the application from launch to exit: starts its services, makes either the tab bar or the
 * login the root of the main window, and keeps the gesture lock in a second window above it.
 * Session failures and logouts arrive as notifications and lead to showLoginVC; the login and lock
 * screens answer through delegate calls that dismiss, uncover or replace what is showing. The tab
 * bar, once built, is not dropped on logout, so a later login reuses it. The launch order matters,
 * since the window and the repair notice must come before the root is chosen. WeChat invitations
 * leave through sendAppContent and come in through openURL and onReq.
 */
#include "app/shell/ov_app_delegate.h"

#include <csignal>

#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/foundation/bt_crash_report.h"
#include "app/store/ov_album_files.h"
#include "app/shell/ov_app_hooks.h"
#include "app/shell/ov_app_screens.h"
#include "app/foundation/ov_app_version_info.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/shell/ov_root_tabbar_controller.h"
#include "app/foundation/ov_udid_tools.h"
#include "app/foundation/string_helpers.h"
#include "app/liveview/corvane_player.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_base_manager.h"
#include "app/service/ov_business_manager.h"
#include "app/model/ov_user_info.h"
#include "app/messages/tl_push_service.h"
#include "platform/device/network_status.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"

using platform::Application;
using platform::Dict;
using platform::Value;

namespace {

// Tells the new-version alert from the session-failure alert, which has the same delegate but tag
// 0.
constexpr int kVersionAlertTag = 1;
const platform::Color kGrey = platform::Color::rgb255(240, 240, 240);

// A table of the store as the person knows what it holds.
std::string storeTableName(const std::string& table) {
    // A table without a name here is shown to the person under its raw store name, so a new table
    // that a repair can leave behind wants a line of its own.
    if (table == "userInfo") return "账号";
    if (table == "cameras") return "摄像机列表";
    if (table == "camera_conf") return "摄像机设置";
    if (table == "share_info") return "分享记录";
    if (table == "mediaFile") return "相册记录";
    return table;
}

}  // namespace

OVAppDelegate::OVAppDelegate() = default;
OVAppDelegate::~OVAppDelegate() = default;

// Null when the application has no delegate or one of another type, so callers have to check the
// result.
std::shared_ptr<OVAppDelegate> OVAppDelegate::shared() {
    return std::dynamic_pointer_cast<OVAppDelegate>(Application::shared().delegate());
}

void OVAppDelegate::trace(const std::string& step) const {
    if (trace_) trace_(step);
}

// ---- Launch ---------------------------------------------------------------------------

bool OVAppDelegate::didFinishLaunching(Application& app, const Value& options) {
    trace("crashHandlers");
    BTCrashReport::InitCrashReport();
    OVAppHooks::install();
    OVAppScreens::wire();

    configureAPIKey();

    OVUserInfo& user = OVUserInfo::sharedUser();
    const bool logined = user.logined();
    const std::string pushKey = user.pushKey().value_or("");
    // Both are needed, a kept session and its push key. The flag set here is what lets
    // tellStoreRepair stop the channel again if the repair ends this session later in the same
    // launch.
    if (logined && !pushKey.empty()) {
        trace("pushStart");
        TLPushService::sharedTLPushService().startPushService(pushKey, user.sid());
        pushStartedAtLaunch_ = true;
    }

    trace("backgroundJob");
    // The background job, the observers and the version reply hold the delegate weakly: none of
    // them keeps it alive, and one that runs after it is gone does nothing.
    auto weak = weakAs<OVAppDelegate>();
    platform::dispatchGlobal([weak] {
        if (auto self = weak.lock()) self->backgroundStartupJob();
    });

    trace("wechatRegister");
    WeChatKit::shared().registerApp(AppConfiguration::current().weChatAppId);

    trace("observe");
    auto& center = platform::NotificationCenter::shared();
    sessionFailureObserver_ = center.observe(kNotificationSessionFailure, [weak](const auto&) {
        if (auto self = weak.lock()) self->whenSessionFailure();
    });
    loginOutObserver_ = center.observe(kNotificationLoginOut, [weak](const auto&) {
        if (auto self = weak.lock()) self->whenLoginOut();
    });
    // A store repaired while the app runs is told then, not at the next start.
    storeRepairObserver_ = center.observe(kNotificationStoreRepaired, [weak](const auto&) {
        if (auto self = weak.lock()) self->tellStoreRepair(/*launching=*/false);
    });

    trace("photoAlbum");
    PhotoAlbumKit::shared().addAssetToAlbum(std::nullopt, OVAlbumFiles::kAlbumName);

    trace("window");
    window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
    window_->setBackgroundColor(kGrey);
    window_->makeKeyAndVisible();

    // Has to come after the window exists and before the session is read again below. The repair
    // may log the user out, and the `logined` value taken at the start of the launch would then be
    // out of date.
    tellStoreRepair(/*launching=*/true);

    // A session the repair ended shows the login screen.
    if (user.logined()) {
        // One stamp serves both names, so the log and the crash file of a launch differ only in
        // their prefix and can be paired by account, device and second. The names are built here
        // and copied into the job, which therefore needs nothing from the delegate.
        const std::string stamp = platform::formatDate(platform::wallNow(), "yyyyMMddHHmmss");
        const std::string who = user.qid() + "." + OVUDIDTools::UDID() + "." + stamp;
        const std::string logName = "yuvo_ios." + who + ".txt";
        const std::string crashName = "yuvo_ios_crash." + who + ".txt";
        trace("logUpload");
        platform::dispatchGlobal([logName, crashName] {
            OVBaseManager::uploadLog(logName, 0);
            OVBaseManager::uploadLog(crashName, 1);
        });
        loadAppApplication(&app, options);
    } else {
        showLoginVC();
    }

    clearNotifications();

    trace("versionCheck");
    // The check holds up nothing: the first screen is already chosen, a reply is handled whenever
    // it comes, and a failed check is passed over in silence.
    OVBusinessManager::sharedBusinessManager().checkAppVersion(
        [weak](const Dict& reply) {
            if (auto self = weak.lock()) self->answerVersionCheck(reply);
        },
        [](const std::string&) {});
    return true;
}

void OVAppDelegate::configureAPIKey() {
    trace("mapKey");
    const std::string key = AppConfiguration::current().mapApiKey;
    // An empty key is announced but does not stop the launch; it is still handed to the map
    // service.
    if (key.empty()) {
        auto alert = std::make_shared<platform::AlertView>(
            "提示", "apiKey为空，请检查key是否正确设置。",
            std::weak_ptr<platform::AlertViewDelegate>(), "OK", std::vector<std::string>{});
        alert->show();
    }
    MapServiceKit::shared().setApiKey(key);
}

void OVAppDelegate::tellStoreRepair(bool launching) {
    // Called from the launch and from the store-repaired notification; without a notice to take,
    // the call ends here and nothing is shown.
    const auto notice = OVDBTool::takeRepairNotice();
    if (!notice) return;
    trace("storeRepair");
    std::string message = "本地数据已损坏，部分记录未能恢复。";
    if (notice->unfinished) {
        // The store stays as it was until a repair carries every table.
        std::string names;
        // Joins the names with a separator before each one but the first: "cameras" and
        // "mediaFile" give 摄像机列表、相册记录. With no table listed, the message leaves out that whole
        // clause.
        for (const std::string& table : notice->notCarriedYet)
            names += (names.empty() ? "" : "、") + storeTableName(table);
        message = "本地数据已损坏，修复未能在时限内完成" +
                  (names.empty() ? std::string() : "，暂未恢复：" + names) +
                  "。下次启动时将继续修复。";
    }
    // Nobody may believe a lock is on that is not.
    if (notice->patternReset) message += "手势密码已被重置，如需使用请重新设置。";
    // The account's row held the push key a kept session starts its push channel with, and
    // only a login gives one: a session without it would run on without pushes, untold.
    const bool signInAgain = notice->patternReset && OVUserInfo::sharedUser().logined();
    // The text grows in a fixed order: what happened to the data, then the pattern reset, then the
    // request to sign in. With the pattern reset but nobody signed in, the person reads of the
    // reset and the method stops after the alert.
    if (signInAgain) message += "请重新登录。";
    // The alert has no delegate, so the logout below neither waits for nor depends on the button.
    auto alert = std::make_shared<platform::AlertView>(
        "提示", message, std::weak_ptr<platform::AlertViewDelegate>(),
        platform::Resources::localizedString("OK", "TesselOkavo"), std::vector<std::string>{});
    alert->show();
    if (!signInAgain) return;
    trace("signInAgain");
    if (launching) {
        // Nothing of the session is on screen yet: it ends here, and the launch shows the
        // login.
        if (pushStartedAtLaunch_) TLPushService::sharedTLPushService().stopPushService();
        // Only the record is logged out here. didFinishLaunching then finds no session and calls
        // showLoginVC, which makes the login the root because no tab bar has been built yet.
        OVUserInfo::sharedUser().logout();
    } else {
        // As a logout from the More page: the channel stops and the login comes up.
        OVBusinessManager::sharedBusinessManager().logoutUserCenter(nullptr);
    }
}

void OVAppDelegate::backgroundStartupJob() {
    CorvanePlayer::sharedCorvanePlayer();
    auto& defaults = platform::UserDefaults::standard();
    // The date is written once; later starts leave it alone. If the text below cannot be parsed,
    // nothing is stored and the next start tries again.
    if (defaults.hasKey(kAppInstallDateKey)) return;
    // The start of today, local time: the date as text, read back.
    const std::string today = platform::formatDate(platform::wallNow(), "yyyy-MM-dd");
    // Reading the date back without its time drops the hours: a first start at 14:30 stores 00:00
    // of the same day.
    auto date = platform::parseDate(today, "yyyy-MM-dd");
    if (!date) return;
    defaults.setDouble(*date, kAppInstallDateKey);
    defaults.synchronize();
}

void OVAppDelegate::clearNotifications() {
    trace("clearNotifications");
    Application& app = Application::shared();
    // Going through 1 makes the step to 0 a real change even when the badge already stands at 0.
    app.setBadgeNumber(1);
    app.setBadgeNumber(0);
    app.cancelAllLocalNotifications();
}

void OVAppDelegate::answerVersionCheck(const Dict& reply) {
    OVAppVersionInfo info = OVAppVersionInfo::initWithJson(reply);
    if (!info.hasNewVersion()) return;
    auto alert = std::make_shared<platform::AlertView>("发现新版App", info.desc(),
                                                       weakAs<platform::AlertViewDelegate>(),
                                                       "取消", std::vector<std::string>{"确定"});
    alert->setTag(kVersionAlertTag);
    alert->show();
    url_ = info.url();
}

void OVAppDelegate::alertViewClickedButtonAtIndex(platform::AlertView& alert, int buttonIndex) {
    if (alert.tag() != kVersionAlertTag) return;
    // Index 1 is 确定, the one button after the cancel button. The address is cleared whichever
    // button was pressed, so it serves one answer only.
    if (buttonIndex == 1 && !url_.empty()) Application::shared().openURL(url_);
    url_.clear();
}

void OVAppDelegate::alertViewClickedButtonAtIndex(OVAlertView&, int) {}

// ---- Roots ----------------------------------------------------------------------------

void OVAppDelegate::loadAppApplication(Application*, const Value& options) {
    trace("loadApp");
    auto weak = weakAs<OVAppDelegate>();
    auto& monitor = platform::NetworkReachability::internet();
    // The handler is set before monitoring starts, so no change can be reported without one. It
    // turns each status into a notification carrying the status as an integer.
    monitor.setStatusChangeHandler([](platform::NetworkStatus status) {
        platform::NotificationCenter::shared().post(kNotificationNetworkChanged, nullptr,
                                                    Value(int64_t(status)));
    });
    monitor.startMonitoring();

    auto tab = std::make_shared<OVRootTabbarController>();
    tab->setDelegate(weakAs<platform::TabBarControllerDelegate>());
    window_->setRootViewController(tab);
    window_->makeKeyAndVisible();
    mainTabBarController_ = tab;

    // Only a start from a remote notification selects this tab. The call after a login passes an
    // empty Value, which is no dictionary, so the first selection stays.
    if (options.isDict() && options.contains(kLaunchOptionsRemoteNotification)) {
        tab->setSelectedIndex(2);
    }

    auto* presented = tab->presentedViewController().get();
    const bool loginShowing = isLoginShowing(presented);
    // The record's own pattern, not the account's: a kept session restores none, so the lock
    // waits for the next login.
    const int64_t pattern = OVUserInfo::sharedUser().pattern();

    // The lock gets its own window at alert level so that it covers the main one whatever is
    // showing there. It is built on every load, but made visible only under the conditions at the
    // end of this method.
    patterWindow_ = std::make_shared<platform::Window>(platform::Screen::bounds());
    patterWindow_->setWindowLevel(platform::kWindowLevelAlert);
    patterWindow_->setOpaque(true);
    auto lock =
        OVPatternLockViewController::initWithStyle(OVPatternLockViewController::kStyleVerify);
    lock->setStatus(OVPatternLockViewController::kStatusVerify);
    lock->setDelegate(weakAs<OVPatternLockViewControllerDelegate>());
    patterWindow_->setRootViewController(lock);

    // Must run before verifyLock_ is replaced, as it compares with the previous lock. The test for
    // a null `presented` matters too: on the first load both pointers are null, and comparing them
    // alone would count as a lock already presented and keep the real one from coming up.
    const bool lockPresented = presented && presented == verifyLock_.lock().get();
    verifyLock_ = lock;
    // Pattern 0 means that no gesture is set, the value viewControllerResetPattern writes.
    if (pattern != 0 && !loginShowing && !lockPresented) {
        trace("patternLock");
        patterWindow_->makeKeyAndVisible();
    }
}

void OVAppDelegate::showLoginVC() {
    trace("showLogin");
    auto nav = makeLoginStack();
    // Before the first load there is no tab bar to present on, so the login becomes the root
    // itself. Afterwards it is presented over the tab bar, which stays in place beneath.
    if (!mainTabBarController_) {
        window_->setRootViewController(nav);
        return;
    }
    auto weak = weakAs<OVAppDelegate>();
    mainTabBarController_->presentViewController(nav, true, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The only tab bar the main window holds is the delegate's.
        const auto& tab = self->mainTabBarController_;
        // The root may have been replaced by the time the presentation completes, so it is checked
        // again. Behind the login the tab bar then returns to the first tab and that tab to its
        // first screen, leaving nothing of the old session's navigation there.
        if (!tab || self->window_->rootViewController() != tab) return;
        tab->setSelectedIndex(0);
        auto list = tab->cameraList();
        if (auto* first = list ? list->navigationController() : nullptr) {
            first->popToRootViewController(false);
        }
    });
}

void OVAppDelegate::replaceRootWithLogin() {
    // Takes the tab bar out of the window but leaves it in mainTabBarController_, where
    // viewControllerDidLogIn finds it and puts it back.
    window_->setRootViewController(makeLoginStack());
    window_->makeKeyAndVisible();
}

std::shared_ptr<OVNavigationController> OVAppDelegate::makeLoginStack() {
    auto login = OVLoginVC::initWithNibName("OVLoginVC");
    login->setDelegate(weakAs<OVLoginViewControllerDelegate>());
    auto nav = std::make_shared<OVNavigationController>(login);
    // The list holds weak pointers, so it keeps no closed login alive, and the caller has to hold
    // the returned stack. Entries whose login is gone are dropped each time a new one is made,
    // which keeps the list short.
    std::erase_if(loginStacks_, [](const LoginStack& s) { return s.login.expired(); });
    loginStacks_.push_back({login, nav});
    return nav;
}

bool OVAppDelegate::isLoginShowing(const platform::ViewController* vc) const {
    if (!vc) return false;
    // A match is the login itself or its navigation stack with the login on top. Once another
    // screen has been pushed over the login, the stack no longer counts as showing it.
    for (const LoginStack& s : loginStacks_) {
        auto login = s.login.lock();
        if (!login) continue;
        if (vc == login.get()) return true;
        auto nav = s.nav.lock();
        if (nav && vc == nav.get() && nav->topViewController() == login.get()) return true;
    }
    return false;
}

bool OVAppDelegate::loginScreenInView() const {
    if (!window_) return false;
    // The login can be in two places, matching the two ways showLoginVC brings it up: as the root
    // of the window or presented over the tab bar.
    if (isLoginShowing(window_->rootViewController().get())) return true;
    if (!mainTabBarController_) return false;
    // The login screen comes over the tab bar inside its navigation stack.
    return isLoginShowing(mainTabBarController_->presentedViewController().get());
}

void OVAppDelegate::whenSessionFailure() {
    trace("sessionFailure");
    // Several requests may fail on the same ended session; with a login already in view, further
    // failures raise neither an alert nor another login.
    if (loginScreenInView()) return;
    auto alert = std::make_shared<platform::AlertView>(
        "", "验证用户信息失败，请重新登录", weakAs<platform::AlertViewDelegate>(),
        platform::Resources::localizedString("OK", "TesselOkavo"), std::vector<std::string>{});
    alert->setTag(0);
    alert->show();
    // The login does not wait for the alert's button: this post reaches whenLoginOut, the same
    // path a logout takes.
    platform::NotificationCenter::shared().post(kNotificationLoginOut);
}

void OVAppDelegate::whenLoginOut() {
    trace("loginOut");
    // The lock goes first, or its window at alert level would cover the login. The main window is
    // checked for null because this observer is registered before the launch creates it.
    lowerPatterWindow();
    if (window_) window_->makeKeyAndVisible();
    auto weak = weakAs<OVAppDelegate>();
    // The login is handed to the main queue instead of being presented inside the notification's
    // callback.
    platform::dispatchMain([weak] {
        if (auto self = weak.lock()) self->showLoginVC();
    });
}

void OVAppDelegate::lowerPatterWindow() {
    if (!patterWindow_) return;
    patterWindow_->setWindowLevel(platform::kWindowLevelNormal);
    // At the normal level it would still cover the main window; the lock is lifted.
    patterWindow_->setHidden(true);
}

// ---- Login and gesture lock -----------------------------------------------------------

void OVAppDelegate::viewControllerDidLogIn(OVLoginVC& login) {
    trace("didLogIn");
    // Three cases. With the tab bar as root, the login was presented over it and is dismissed.
    // With the tab bar built but not the root, replaceRootWithLogin had swapped it out and it goes
    // back. With none built, this is the first login since the start and the main screens are
    // loaded now.
    if (mainTabBarController_ && window_->rootViewController() == mainTabBarController_) {
        if (auto* nav = login.navigationController()) {
            nav->dismissViewController(true);
        } else {
            login.dismissViewController(true);
        }
        return;
    }
    if (mainTabBarController_) {
        window_->setRootViewController(mainTabBarController_);
        return;
    }
    loadAppApplication(nullptr, Value());
}

void OVAppDelegate::viewControllerDidPatternUnlock(OVPatternLockViewController&) {
    trace("unlock");
    lowerPatterWindow();
    window_->makeKeyAndVisible();
    // Sends the same state as a return to the foreground, so observers of the application state
    // treat an unlock like becoming active.
    postState("act");
}

void OVAppDelegate::viewControllerDidPatternMismatch(OVPatternLockViewController& lock) {
    // A mismatch reported by the lock has the full effect of a reset: the pattern is cleared and
    // the session ends.
    viewControllerResetPattern(lock);
}

void OVAppDelegate::viewControllerResetPattern(OVPatternLockViewController&) {
    trace("resetPattern");
    lowerPatterWindow();
    OVUserInfo& user = OVUserInfo::sharedUser();
    // The pattern is cleared and passed to the store before the logout is queued, so the logout
    // cannot come between the two. The login replaces the root at once, without waiting for that
    // job.
    user.setPattern(0);
    OVDBTool::saveUserPattern(user);
    platform::dispatchGlobal(
        [] { OVBusinessManager::sharedBusinessManager().logoutUserCenter(nullptr); });
    replaceRootWithLogin();
}

void OVAppDelegate::viewControllerUnlockOtherAccount(OVPatternLockViewController&) {
    trace("otherAccount");
    // Unlike a reset, this leaves the pattern in the record as it is; otherwise the steps are the
    // same.
    lowerPatterWindow();
    platform::dispatchGlobal(
        [] { OVBusinessManager::sharedBusinessManager().logoutUserCenter(nullptr); });
    replaceRootWithLogin();
}

// ---- Tabs -----------------------------------------------------------------------------

void OVAppDelegate::tabBarControllerDidSelect(platform::TabBarController& tab,
                                              platform::ViewController& vc) {
    if (platform::Screen::systemVersionAtLeast(7.0)) {
        platform::TabBar* bar = tab.tabBar();
        bar->setItemPositioning(platform::TabBarItemPositioning::Centered);
        bar->setItemSpacing(0);
        // Each item takes a quarter of the screen, 80 points on a screen 320 wide, with no space
        // between items.
        bar->setItemWidth(platform::Screen::bounds().width() / 4);
    }
    // Every tab of the main tab bar is a navigation stack: a tab tapped again goes back to
    // its first screen.
    if (mainTabBarController_ && &tab == mainTabBarController_.get()) {
        // The tab selected before is not compared, so coming from another tab also takes the
        // chosen one back to its first screen.
        if (auto nav = mainTabBarController_->stackOf(vc)) nav->popToRootViewController(false);
    }
}

// ---- Life cycle -----------------------------------------------------------------------

void OVAppDelegate::postState(const char* state) {
    // The state is "bcg" or "act". A return from the background posts "act" twice, from
    // willEnterForeground and again from didBecomeActive, so observers must bear repeats.
    platform::NotificationCenter::shared().post(kNotificationAppStateChange, nullptr,
                                                Value{{"state", state}});
}

void OVAppDelegate::willResignActive(Application&) {
    postState("bcg");
}

void OVAppDelegate::didEnterBackground(Application& app) {
    // Ends any text editing in the key window, if there is one. No state is posted here, since
    // willResignActive has already sent "bcg".
    if (platform::Window* key = app.keyWindow()) key->endEditing(true);
    trace("stopPlay");
    CorvanePlayer::sharedCorvanePlayer().stopPlay();
}

void OVAppDelegate::willEnterForeground(Application&) {
    clearNotifications();
    postState("act");
}

void OVAppDelegate::didBecomeActive(Application&) {
    postState("act");
}

bool OVAppDelegate::openURL(Application&, const std::string& url, const std::string&) {
    // Every address goes to the WeChat kit, whose answer is returned as it is. The delegate passes
    // itself along to receive the requests, which arrive in onReq.
    return WeChatKit::shared().handleOpenURL(url, *this);
}

void OVAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) {
    std::string text;
    for (char c : token) {
        // Strips the brackets and blanks of a printed token: "<ab12 cd34>" becomes "ab12cd34".
        if (c != '<' && c != '>' && c != ' ') text.push_back(c);
    }
    platform::console("pushtoken == " + text);
}

void OVAppDelegate::didReceiveRemoteNotification(const Value& payload) {
    platform::console(payload.describe());
}

// ---- WeChat ---------------------------------------------------------------------------

void OVAppDelegate::onReq(const WXRequest& request) {
    switch (request.type) {
        case WXRequest::Type::ShowMessage: {
            trace("wechat showMessage");
            // Before the first login there is no tab bar to show the invitation on, and the
            // message is dropped, not kept for later.
            if (!mainTabBarController_) return;
            // An invitation is only good with a share code in JSON extension information.
            Value info =
                AdditionsFunction::jsonDcodeWithString(request.message.extInfo.value_or(""));
            // The order of the tests counts: the value must be a dictionary before its share code
            // is looked up, and the code must be text before its length is checked.
            if (!info.isDict() || !info["shareCode"].isText() || info["shareCode"].text().empty()) {
                platform::console("邀请信息无效");
                return;
            }
            std::optional<std::string> nick;
            // The nickname is optional: without one as text the invitation is still shown, and
            // showAcceptView receives no name.
            if (info["nick"].isText()) nick = info["nick"].text();
            mainTabBarController_->showAcceptView(info["shareCode"].text(), nick);
            return;
        }
        case WXRequest::Type::LaunchFromWX: {
            trace("wechat launch");
            platform::ViewController* presenter = window_ ? window_->topViewController() : nullptr;
            OVAlertView::alertViewWithTitle(
                std::string("从微信启动"), std::string("这是从微信启动的消息"),
                weakAs<platform::Object>(), 0, presenter,
                platform::Resources::localizedString("OK", "TesselOkavo"), std::nullopt,
                std::nullopt, 0);
            return;
        }
        case WXRequest::Type::GetMessage:
        case WXRequest::Type::Other:
            return;
    }
}

bool OVAppDelegate::sendAppContent(const std::string& shareCode, const std::string&,
                                   std::function<void()>) {
    // With WeChat not opened, the person gets a text notice for one second and the caller gets
    // false. Without a window there is nowhere to show it, and false is all that comes back.
    if (!WeChatKit::shared().openWXApp()) {
        if (!window_) return false;
        auto hud = platform::ProgressHUD::showHUDAddedTo(window_.get(), true);
        hud->setMode(platform::ProgressHUDMode::Text);
        hud->setDetailsLabelText("未能打开微信，请稍后重试");
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(true, 1.0);
        return false;
    }
    SendMessageToWXReq request;
    request.bText = false;
    // The scene is the one last given to changeScene, 0 at the start, and it stays for later
    // messages. A caller that cares where the invitation goes sets it before each send.
    request.scene = scene_;
    request.message.title = "来看我家的美景吧";
    // A timeline message, scene 1, carries the title without a description.
    if (scene_ != 1) request.message.description = "我买了Tessel智能摄像机随时看我家，你也来看";
    request.message.thumbImage = platform::Image::named("Icon-120");
    // Without a nickname the invitation still carries its code.
    request.message.extInfo = AdditionsFunction::jsonEncodeWithShareCode(
        shareCode, OVUserInfo::sharedUser().nickname().value_or(""));
    return WeChatKit::shared().sendReq(request);
}

// ---- Entry ----------------------------------------------------------------------------

int OVApplicationMain(const Value& launchOptions) {
    // Without this, writing to a socket the other side has closed would end the process; now the
    // write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    auto delegate = std::make_shared<OVAppDelegate>();
    // The delegate must be set before the launch that calls it. The local pointer also keeps it
    // alive until the main loop returns.
    Application::shared().setDelegate(delegate);
    Application::shared().launch(launchOptions);
    platform::mainQueue().run();
    return 0;
}
