/*
 * Three screens that each show one web page, plus the helpers that build page addresses from the
 * current app configuration. A screen gets its web view while its view loads and starts the
 * request right away. The general page and the forum page also act as the web view's delegate: the
 * end of a load takes their waiting sign away, and a failure shows a short text and leaves the
 * page after a delay. Both delayed exits go through one helper that checks the page is still on
 * top. The shop page takes its views from a layout registered in code and does not listen for load
 * results.
 */
#include "app/album/ov_web_pages.h"

#include <mutex>

#include "app/service/app_configuration.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/interface.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/screen.h"

namespace ovweb {

// Host and path are joined as they are, with no separator added, so `path` has to bring its own
// leading slash.
std::string webPage(const std::string& path) {
    return AppConfiguration::current().webPageHost + path;
}

std::string forumPage(const std::string& path) {
    return AppConfiguration::current().forumHost + path;
}

std::string microblogPage() {
    return AppConfiguration::current().microblogURL;
}

}  // namespace ovweb

namespace {

// Runs `step` later on the main queue while `screen` is still the top screen of its stack:
// a page the user already left, or one with another screen over it, stays where it is.
template <class Screen>
void whileOnTop(const std::shared_ptr<Screen>& screen, double delay,
                std::function<void(Screen&)> step) {
    // Only a weak reference waits in the queue, so a page popped in the meantime can be freed
    // instead of living on until the delay ends.
    std::weak_ptr<Screen> weak = screen;
    platform::mainQueue().after(delay, [weak, step = std::move(step)] {
        auto self = weak.lock();
        if (!self) return;
        auto* nav = self->navigationController();
        if (!nav || nav->topViewController() != self.get()) return;
        step(*self);
    });
}

}  // namespace

// ---- general web page

std::shared_ptr<OVBuyEquipmentViewController> OVBuyEquipmentViewController::init() {
    return std::make_shared<OVBuyEquipmentViewController>();
}

// The address set here is only a default. It is read when the view loads, so setUrl has to be
// called before that to take effect.
OVBuyEquipmentViewController::OVBuyEquipmentViewController()
    : url_(ovweb::webPage("/wap/sdfuixcvjsadhdfv.html")) {}

void OVBuyEquipmentViewController::loadView() {
    OVBaseViewController::loadView();
    setBackBarWithImage(nullptr);
    auto page = viewPtr();
    webView_ = std::make_shared<platform::WebView>(page->bounds());
    webView_->setDelegate(weakAs<platform::WebViewDelegate>());
    webView_->setBackgroundColor(platform::Color::rgb255(236, 235, 230));
    page->addSubview(webView_);
    platform::layout::pinEdges(webView_, page);
    // The spinner is put up before the request starts, so either answer finds it. No member holds
    // it; hideSpinner looks it up by its tag.
    auto spinner = platform::ProgressHUD::showHUDAddedTo(page.get(), true);
    spinner->setTag(kSpinnerTag);
    spinner->setRemoveFromSuperViewOnHide(true);
    webView_->loadRequest(platform::URLRequest::make(url_));
}

void OVBuyEquipmentViewController::hideSpinner() {
    // loadView adds the spinner, so there is nothing to hide before the view exists.
    if (!isViewLoaded()) return;
    // The cast yields null when no view carries the tag or when it is of another type, so calling
    // this again later does no harm.
    if (auto* spinner = dynamic_cast<platform::ProgressHUD*>(view()->viewWithTag(kSpinnerTag)))
        spinner->hide(true);
}

void OVBuyEquipmentViewController::webViewDidFinishLoad(platform::WebView&) {
    hideSpinner();
}

void OVBuyEquipmentViewController::webViewDidFailLoad(platform::WebView&,
                                                      const platform::WebError&) {
    // The spinner goes first, so that it does not share the page with the failure text.
    hideSpinner();
    auto note = platform::ProgressHUD::showHUDAddedTo(view(), true);
    note->setMode(platform::ProgressHUDMode::Text);
    note->setLabelText(kFailureText);
    note->setRemoveFromSuperViewOnHide(true);
    // The text stays for 2 seconds, the same delay after which the page closes, so the user can
    // read it first.
    note->hide(true, 2.0);
    whileOnTop<OVBuyEquipmentViewController>(
        std::static_pointer_cast<OVBuyEquipmentViewController>(sharedAs<OVBaseViewController>()),
        2.0, [](OVBuyEquipmentViewController& self) { self.backView(); });
}

// ---- shop page

namespace {

// The first call registers the layout under its name; call_once turns later calls into no-ops,
// even when two screens are made at the same time.
void registerShopLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVBuyCameraController", [](platform::Object* owner) {
            auto view = std::make_shared<platform::View>(platform::Screen::bounds());
            auto web = std::make_shared<platform::WebView>(view->bounds());
            view->addSubview(web);
            platform::layout::pinEdges(web, view);
            // With another kind of owner the view is still built and returned, but no screen is
            // handed the web view.
            if (auto* screen = dynamic_cast<OVBuyCameraController*>(owner)) {
                screen->setView(view);
                screen->setWebView(web);
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

std::shared_ptr<OVBuyCameraController> OVBuyCameraController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVBuyCameraController>(nibName);
}

OVBuyCameraController::OVBuyCameraController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerShopLayout();
}

void OVBuyCameraController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setBackBarWithImage(nullptr);
    setTitle("购买摄像机");
    // The layout's builder sets webView_. If the view came from elsewhere it can still be null,
    // and then no request is made.
    if (webView_) webView_->loadRequest(platform::URLRequest::make(ovweb::webPage("")));
}

void OVBuyCameraController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

// On a first push the page is not in its stack yet while it is about to appear.
void OVBuyCameraController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

// ---- forum page

std::shared_ptr<OVProgressViewController> OVProgressViewController::init() {
    return std::make_shared<OVProgressViewController>();
}

void OVProgressViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    setTitle("家庭防护");
    auto page = viewPtr();
    auto web = std::make_shared<platform::WebView>(page->bounds());
    web->setDelegate(weakAs<platform::WebViewDelegate>());
    web->loadRequest(platform::URLRequest::make(ovweb::forumPage("/thread-5268201-1-1.html")));
    page->addSubview(web);
    webView_ = web;
    // Both delegate calls below take this loading toast away, whichever way the load ends.
    showToast(0, "正在加载", false);
    setBackBarWithImage(nullptr);
    platform::layout::pinEdges(web, page);
}

// The tab under it hides the bar; on a first push the page has no stack yet while its view
// loads, so the bar is shown again once it is on screen.
void OVProgressViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

void OVProgressViewController::webViewDidFinishLoad(platform::WebView&) {
    dismissToast();
}

void OVProgressViewController::webViewDidFailLoad(platform::WebView&, const platform::WebError&) {
    // The loading toast is dismissed before the failure text is shown; the other way round the
    // dismissal could take the new text away.
    dismissToast();
    showToast(1, kFailureText);
    // After one second this pops to the root of the stack, so screens between the root and this
    // page are left as well.
    whileOnTop<OVProgressViewController>(
        std::static_pointer_cast<OVProgressViewController>(sharedAs<OVBaseViewController>()), 1.0,
        [](OVProgressViewController& self) {
            if (auto* nav = self.navigationController()) nav->popToRootViewController(true);
        });
}
