#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/url_error_codes.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"

namespace platform {

// The platform's values.
enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadRevalidatingCacheData = 5,
};

struct URLRequest {
    std::string url;
    std::string method = "GET";
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    double timeoutInterval = 60;
    std::map<std::string, std::string> headers;

    static URLRequest make(
        std::string url,
        URLRequestCachePolicy policy = URLRequestCachePolicy::UseProtocolCachePolicy,
        double timeout = 60) {
        URLRequest r;
        r.url = std::move(url);
        r.cachePolicy = policy;
        r.timeoutInterval = timeout;
        return r;
    }
};

// A failed load, with the platform's URL error codes.
struct WebError {
    int code = 0;
    std::string domain = "NSURLErrorDomain";
    // The phone's own words for the code.
    std::string description;
    std::string failingURL;
    // What the library said of it, for the log only.
    std::string reason;
};

namespace web_error = url_error_codes;

enum class WebViewNavigationType {
    LinkClicked,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other
};

// What a load brought back, kept by the web view (the page is recorded, not laid out).
struct WebPage {
    std::string url;  // after redirects
    long statusCode = 0;
    std::string mimeType;
    std::string body;
    std::string title;  // the HTML <title>, if any
};

class WebView;

class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStartLoad(WebView& webView, const URLRequest& request,
                                        WebViewNavigationType type) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView& webView) {}
    virtual void webViewDidFinishLoad(WebView& webView) {}
    virtual void webViewDidFailLoad(WebView& webView, const WebError& error) {}
};

// A web view that fetches its pages (http and https on a worker thread, file:// from
// disk, HTML given as text) and records them. Each load that starts ends with exactly one
// finish or failure on the main loop: starting another load, or stopLoading, ends the
// one in progress with -999. HTTP error statuses still finish (the server's page shows).
class WebView : public View {
  public:
    WebView();
    explicit WebView(const Rect& frame);
    ~WebView() override;

    void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    void loadRequest(const URLRequest& request);
    void loadHTMLString(std::string html, std::string baseURL = {});
    void reload();
    void stopLoading();
    bool isLoading() const;
    // The request of the current (or last) load.
    const std::optional<URLRequest>& request() const { return request_; }
    // The page shown, from the last load that finished.
    const std::optional<WebPage>& page() const { return page_; }
    // Loads started since the view was made.
    int loadCount() const { return loadCount_; }

    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool v) { scalesPageToFit_ = v; }
    unsigned dataDetectorTypes() const { return dataDetectors_; }
    void setDataDetectorTypes(unsigned t) { dataDetectors_ = t; }
    bool allowsInlineMediaPlayback() const { return inlineMedia_; }
    void setAllowsInlineMediaPlayback(bool v) { inlineMedia_ = v; }
    // The scroll view the page sits in; it holds the picture views of the page's edge
    // shadows, as the platform's does.
    ScrollView* scrollView() const { return scrollView_.get(); }

    // Only "document.title" is understood; anything else gives "".
    std::string stringByEvaluatingJavaScript(const std::string& script) const;

    void layoutSubviews() override;
    // The page's title and its text, so a picture of the screen shows which page it is.
    void drawRect(const Rect& rect) override;
    std::string describe() const override;
    std::string displayText() const override;

    // Pages kept for the cache policies that may answer from the cache.
    static void clearCache();

    struct Load;

  private:
    void begin(const URLRequest& request, std::optional<std::string> html, std::string baseURL);
    void endCurrent(const WebError& error);
    void deliver(std::shared_ptr<Load> load, std::optional<WebPage> page,
                 std::optional<WebError> error);

    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<View> browserView_;
    std::optional<URLRequest> request_;
    std::optional<WebPage> page_;
    std::shared_ptr<Load> current_;
    bool scalesPageToFit_ = false;
    unsigned dataDetectors_ = DataDetectorPhoneNumber;
    bool inlineMedia_ = false;
    int loadCount_ = 0;
};

// What a page shows, read from its first 64 KiB: the <title> without the blanks around it
// ("" when it has none), and the visible words (tags, scripts and styles left out, blanks
// collapsed) up to about `limit` bytes.
std::string webPageTitle(const std::string& html);
std::string webPageText(const std::string& html, size_t limit);

// Hides every picture view below `view`, at any depth (the web view's edge shadows).
void hidePictureViews(View& view);

}  // namespace platform
