#pragma once

// The terms a user accepts when publishing a camera, shown in a web view. Always the root
// of its own navigation stack, presented modally: closing dismisses that stack.

#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/web_view.h"

class OVAgreementController : public OVBaseViewController, public platform::WebViewDelegate {
  public:
    static std::shared_ptr<OVAgreementController> initWithNibName(
        const std::string& nibName = "OVAgreementController");
    explicit OVAgreementController(std::string nibName = "OVAgreementController");

    // The page's address on the web-page host.
    static std::string agreementURL();

    void viewDidLoad() override;
    void dissclick();
    void backClick();

    platform::WebView* webView() const { return webView_.lock().get(); }
    void setOutlets(std::weak_ptr<platform::WebView> web, std::weak_ptr<platform::View> lab) {
        webView_ = std::move(web);
        agereementLab_ = std::move(lab);
    }

    void webViewDidFinishLoad(platform::WebView& webView) override;
    void webViewDidFailLoad(platform::WebView& webView, const platform::WebError& error) override;

  private:
    std::weak_ptr<platform::WebView> webView_;
    std::weak_ptr<platform::View> agereementLab_;
};
