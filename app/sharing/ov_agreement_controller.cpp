/*
 * Shows the agreement page in a web view and closes itself when the page cannot be loaded. The
 * constructor registers a layout whose builder creates the views and hands them to the controller
 * as its view and outlets. viewDidLoad then puts up a loading toast and starts the request, and
 * the two web view callbacks take that toast down again.
 */
#include "app/sharing/ov_agreement_controller.h"

#include <mutex>

#include "app/service/app_configuration.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_input.h"

namespace {

// A web view filling the page, over a text view the page leaves alone.
void registerLayout() {
    // Each controller's constructor comes through here, but the layout is registered only for the
    // first one.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVAgreementController", [](platform::Object* owner) {
            auto view = std::make_shared<platform::View>(platform::Screen::bounds());
            auto lab = std::make_shared<platform::TextView>(view->bounds());
            lab->setHidden(true);
            auto web = std::make_shared<platform::WebView>(view->bounds());
            web->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                     platform::AutoresizingFlexibleHeight);
            view->addSubview(lab);
            view->addSubview(web);
            if (auto* screen = dynamic_cast<OVAgreementController*>(owner)) {
                screen->setView(view);
                // The controller keeps both outlets as weak pointers, so it is their place in the
                // view tree that has to keep them alive once the builder returns.
                screen->setOutlets(web, lab);
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

std::shared_ptr<OVAgreementController> OVAgreementController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVAgreementController>(nibName);
}

OVAgreementController::OVAgreementController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerLayout();
}

std::string OVAgreementController::agreementURL() {
    return AppConfiguration::current().webPageHost + "/wap/newdevagreement.html";
}

void OVAgreementController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    auto web = webView_.lock();
    if (web) web->setBackgroundColor(platform::Color::rgb255(217, 217, 217));
    setTitle("摄像机开放协议");
    if (web) web->setDelegate(weakAs<platform::WebViewDelegate>());
    std::weak_ptr<OVAgreementController> weak = sharedAs<OVAgreementController>();
    setBackBarWithImage(nullptr, [weak] {
        if (auto self = weak.lock()) self->dissclick();
    });
    const std::string url = agreementURL();
    // The toast goes up before the request starts, so whichever callback comes finds it there to
    // take down.
    showToast(0, "正在加载", false);
    if (web) web->loadRequest(platform::URLRequest::make(url));
}

// Closes without animation, through the navigation stack when there is one and directly otherwise.
void OVAgreementController::dissclick() {
    if (auto* nav = navigationController()) {
        nav->dismissViewController(false);
    } else {
        dismissViewController(false);
    }
}

void OVAgreementController::backClick() {
    dismissViewController(true);
}

void OVAgreementController::webViewDidFinishLoad(platform::WebView&) {
    dismissToast();
}

void OVAgreementController::webViewDidFailLoad(platform::WebView&, const platform::WebError&) {
    // A page already closed does not close its stack a second time.
    if (!isViewLoaded() || !view()->window()) return;
    dismissToast();
    showToast(1, "网络不给力，请稍候重试");
    std::weak_ptr<OVAgreementController> weak = sharedAs<OVAgreementController>();
    // The second's delay leaves the message on screen long enough to be read. The user may close
    // the page meanwhile, so the task holds it weakly and looks up the navigation controller only
    // when it runs.
    platform::mainQueue().after(1, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto* nav = self->navigationController()) {
            nav->dismissViewController(true);
        } else {
            self->dismissViewController(true);
        }
    });
}
