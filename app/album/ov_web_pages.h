#pragma once

// The in-app web pages: the general page (a title and an address, the buy page unless
// told otherwise), the shop page of the pairing flow, and the forum page behind the
// home-protection tab. Each shows the base screen's back button; the general page and the
// forum page close themselves a little after a failed load.

#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/web_view.h"

namespace ovweb {

// `path` on the web-page host, or on the forum host.
std::string webPage(const std::string& path);
std::string forumPage(const std::string& path);
// The official microblog page, opened in the browser.
std::string microblogPage();

}  // namespace ovweb

class OVBuyEquipmentViewController : public OVBaseViewController, public platform::WebViewDelegate {
  public:
    static constexpr int kSpinnerTag = 1001;
    static constexpr const char* kFailureText = "网络不给力，请稍候再试";

    static std::shared_ptr<OVBuyEquipmentViewController> init();
    OVBuyEquipmentViewController();

    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    void loadView() override;
    platform::WebView* webView() const { return webView_.get(); }

    void webViewDidFinishLoad(platform::WebView& webView) override;
    void webViewDidFailLoad(platform::WebView& webView, const platform::WebError& error) override;

  private:
    void hideSpinner();

    std::string url_;
    std::shared_ptr<platform::WebView> webView_;
};

// The shop page, laid out in its file "OVBuyCameraController"; failures show nothing.
class OVBuyCameraController : public OVBaseViewController {
  public:
    static std::shared_ptr<OVBuyCameraController> initWithNibName(
        const std::string& nibName = "OVBuyCameraController");
    explicit OVBuyCameraController(std::string nibName);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    void setWebView(std::shared_ptr<platform::WebView> v) { webView_ = std::move(v); }

  private:
    std::shared_ptr<platform::WebView> webView_;
};

// The forum page titled "家庭防护"; after a failed load it returns to the tab's root.
class OVProgressViewController : public OVBaseViewController, public platform::WebViewDelegate {
  public:
    static constexpr const char* kFailureText = "网络不给力，请稍候重试";

    static std::shared_ptr<OVProgressViewController> init();
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    platform::WebView* webView() const { return webView_.lock().get(); }

    void webViewDidFinishLoad(platform::WebView& webView) override;
    void webViewDidFailLoad(platform::WebView& webView, const platform::WebError& error) override;

  private:
    // Kept by the page's view only.
    std::weak_ptr<platform::WebView> webView_;
};
