/*
 * Asks the service for the newest application version and turns the answer into something the user
 * sees. checkAppVersion() puts a spinner on the discover tab and sends the request; one of two
 * callbacks then removes the spinner and shows an alert, a short text or nothing. The view and the
 * spinner are held weakly in between, so an answer that comes after they are gone shows no
 * overlay. The last record received is kept under a mutex, so it can be read and replaced from
 * different threads.
 */
#include "app/shell/ov_app_update_service.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/app_info_utility.h"
#include "app/shell/ov_app_delegate.h"
#include "app/foundation/ov_app_windows.h"
#include "app/service/ov_business_manager.h"
#include "platform/foundation/shared_instance.h"
#include "platform/ui/alert.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/resources.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr int kVersionAlertTag = 1;
// Zero-based, so this is the fourth tab. It has to follow the tab order in
// OVRootTabbarController::buildTabs().
constexpr size_t kDiscoverTab = 3;
constexpr const char* kTable = "TesselOkavo";

using Shared = platform::RetiringInstance<OVAppUpdateService>;

Shared& shared() {
    return platform::registeredSlot<Shared>("OVAppUpdateService",
                                            &OVAppUpdateService::resetForTesting);
}

// The discover tab's view, when the main window's root is the tab bar (nobody logged in:
// there is none, and the check runs without overlays).
std::weak_ptr<platform::View> discoverView() {
    platform::Window* window = OVAppMainWindow();
    if (!window) return {};
    auto root = window->rootViewController();
    auto tabs = root ? root->sharedAs<platform::TabBarController>() : nullptr;
    // The size test has to come before the index below: with only three tabs, 3 <= 3 returns none
    // instead of reading past the end.
    if (!tabs || tabs->viewControllers().size() <= kDiscoverTab) return {};
    platform::View* view = tabs->viewControllers()[kDiscoverTab]->view();
    return view ? view->sharedAs<platform::View>() : nullptr;
}

void showText(const std::weak_ptr<platform::View>& weakView, const std::string& text,
              double seconds) {
    // A view that was never found and one that has gone since look the same here; in both cases
    // the text is dropped.
    auto view = weakView.lock();
    if (!view) return;
    auto hud = platform::ProgressHUD::showHUDAddedTo(view.get(), true);
    hud->setMode(platform::ProgressHUDMode::Text);
    hud->setDetailsLabelText(text);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(true, seconds);
}

// A member as the alert shows it: its text form, nothing for a missing one (not "(null)").
std::string shownText(const Value& info, const char* key) {
    const Value& v = info[key];
    return v.isMissingOrNull() ? std::string() : v.describe();
}

}  // namespace

OVAppUpdateService& OVAppUpdateService::shareInstance() {
    return shared().get([] { return new OVAppUpdateService(); });
}

void OVAppUpdateService::resetForTesting() {
    shared().retire();
}

OVAppVersionInfo OVAppUpdateService::latestAppVersion() const {
    // The return value is copied while the lock is held, so the caller has a record of its own
    // that a later check cannot change.
    std::lock_guard lock(mutex_);
    return latestAppVersion_;
}

void OVAppUpdateService::setLatestAppVersion(OVAppVersionInfo info) {
    std::lock_guard lock(mutex_);
    latestAppVersion_ = std::move(info);
}

OVAppVersionInfo OVAppUpdateService::versionRecord(const Value& versionInfo) {
    OVAppVersionInfo info = OVAppVersionInfo::initWithJson(versionInfo);
    if (versionInfo.isDict()) {
        // The 64-bit value is limited before the cast, so 3000000000 becomes 2147483647 instead of
        // wrapping to a negative number that would look older than the installed version.
        info.setVersionCode(static_cast<int32_t>(std::clamp<int64_t>(
            versionInfo["versionCode"].integerValue(), std::numeric_limits<int32_t>::min(),
            std::numeric_limits<int32_t>::max())));
    }
    return info;
}

void OVAppUpdateService::checkAppVersion(bool flag) {
    OKAVO_ASSERT_MAIN_THREAD();
    std::weak_ptr<platform::View> view = discoverView();
    std::weak_ptr<platform::ProgressHUD> spinner;
    if (auto v = view.lock()) {
        auto hud = platform::ProgressHUD::showHUDAddedTo(v.get(), true);
        hud->setRemoveFromSuperViewOnHide(true);
        spinner = hud;
    }
    auto hideSpinner = [spinner] {
        if (auto hud = spinner.lock()) hud->hide(true);
    };
    OVBusinessManager::sharedBusinessManager().checkAppVersion(
        [this, flag, view, hideSpinner](const Dict& reply) {
            // Done first on both the success and the failure path, so a text that follows does not
            // share the view with a running spinner.
            hideSpinner();
            const Value& versionInfo = reply["versionInfo"];
            // An answer without the record is the server's fault, not "nothing newer".
            if (!versionInfo.isDict()) {
                showText(view, OVBusinessManager::createDefaultServerError()["errorMsg"].describe(),
                         2.0);
                return;
            }
            OVAppVersionInfo info = versionRecord(versionInfo);
            // Stored before the comparison, so latestAppVersion() gives the received record even
            // when it is no newer.
            setLatestAppVersion(info);
            // Strictly smaller: with 120 installed, a received 121 brings the alert, while 120 or
            // 119 does not.
            if (AppInfoUtility::currentVersionCode() < info.versionCode()) {
                // The application delegate answers the alert; "Upgrade Now" opens the address
                // it keeps, so it gets this record's download address.
                auto appDelegate = platform::Application::shared().delegate();
                // The cast gives null for a delegate of another class; the address is then not
                // passed on, but the alert is still shown.
                if (auto ov = std::dynamic_pointer_cast<OVAppDelegate>(appDelegate))
                    ov->setUrl(shownText(versionInfo, "url"));
                auto alert = std::make_shared<platform::AlertView>(
                    "发现新版本 " + shownText(versionInfo, "newVersion"),
                    shownText(versionInfo, "desc"),
                    std::dynamic_pointer_cast<platform::AlertViewDelegate>(appDelegate),
                    platform::Resources::localizedString("Say Later", kTable),
                    std::vector<std::string>{
                        platform::Resources::localizedString("Upgrade Now", kTable)});
                // The tag is set before the alert is shown, so it is in place when the answer
                // comes.
                alert->setTag(kVersionAlertTag);
                alert->show();
            } else if (flag) {
                // Reached only when nothing newer exists and the caller asked to be told; without
                // the flag such a check ends silently.
                showText(view,
                         platform::Resources::localizedString(
                             "The latest version is already installed", kTable),
                         1.0);
            }
        },
        [view, hideSpinner](const std::string& message) {
            hideSpinner();
            // Failures are shown whatever the flag says, here as well as for an answer without the
            // record.
            showText(view, message, 2.0);
        });
}
