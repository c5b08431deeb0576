#pragma once

// The addresses of the in-app web pages, and the plain screens that stand in for the web
// page and tell-a-friend screens until they are built: each keeps what its opener gave it
// (title, address), so the openers work as they will with the real screens.

#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"

namespace ovweb {

// `path` on the web-page host, or on the forum host.
std::string webPage(const std::string& path);
std::string forumPage(const std::string& path);
// The official microblog page, opened in the browser.
std::string microblogPage();

}  // namespace ovweb

// The general web-page screen: a title and an address; the buy page unless told otherwise.
class OVBuyEquipmentViewController : public OVBaseViewController {
  public:
    static std::shared_ptr<OVBuyEquipmentViewController> init();
    OVBuyEquipmentViewController();

    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    void viewDidLoad() override;

  private:
    std::string url_;
};

// The tell-a-friend page, made from its layout file.
class OVTellFriendViewController : public OVBaseViewController {
  public:
    static std::shared_ptr<OVTellFriendViewController> initWithNibName(
        const std::string& nibName = "OVTellFriendViewController");
    explicit OVTellFriendViewController(std::string nibName);
    void viewDidLoad() override;
};
