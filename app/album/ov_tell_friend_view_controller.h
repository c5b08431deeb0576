#pragma once

// The tell-a-friend page: recommends the app to a WeChat chat or to the WeChat moments, or
// says that the microblog channel is not open yet. And the contacts screen, which writes
// every contact of the phone's address book to the log and shows nothing of its own.

#include <cstdint>
#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/table_view.h"

// Who sends the recommendation to WeChat: first the scene (0 a chat, 1 the moments), then
// the message. (The application's delegate only sends share invitations, which need a
// code, so the page has a sender of its own.)
class OVTellFriendSender {
  public:
    virtual ~OVTellFriendSender() = default;
    virtual void changeScene(int32_t scene) = 0;
    virtual void sendRecommendation() = 0;
};

// The app's sender: keeps the scene for its next message and sends the recommendation
// through the WeChat kit; without WeChat the window says so for a second and nothing is
// sent. (The application's delegate sits above this area and only sends invitations.)
class OVAppRecommendationSender : public OVTellFriendSender {
  public:
    static constexpr const char* kTitle = "Tessel智能摄像机";
    static constexpr const char* kDescription = "我在用Tessel智能摄像机随时看家，推荐你也试试";

    void changeScene(int32_t scene) override;
    void sendRecommendation() override;
    int32_t scene() const { return scene_; }

  private:
    int32_t scene_ = 0;
};

class OVTellFriendViewController : public OVBaseViewController {
  public:
    static constexpr const char* kSinaText = "本功能正在等待新浪官方审核，即将开放";

    static std::shared_ptr<OVTellFriendViewController> initWithNibName(
        const std::string& nibName = "OVTellFriendViewController");
    explicit OVTellFriendViewController(std::string nibName);

    void viewDidLoad() override;

    void ShareToFriends(platform::View* sender);
    void ShareToFriendsGroup(platform::View* sender);
    void ShareToSina(platform::View* sender);

    // The page sets the application's sender when its view loads; tests may put another.
    OVTellFriendSender* delegate() const { return delegate_.get(); }
    void setDelegate(std::shared_ptr<OVTellFriendSender> d) { delegate_ = std::move(d); }

    struct Outlets {
        std::shared_ptr<platform::TableView> meunTableView;
        std::shared_ptr<platform::Button> CancelShareBtn;
        // The three channels, in the order chat, moments, microblog.
        std::shared_ptr<platform::Button> friendsBtn, groupBtn, sinaBtn;
    };
    void setOutlets(Outlets outlets) { o_ = std::move(outlets); }
    const Outlets& outlets() const { return o_; }

  private:
    void send(int32_t scene);

    Outlets o_;
    std::shared_ptr<OVTellFriendSender> delegate_;
};

class OVAddressBookViewController : public OVBaseViewController {
  public:
    static std::shared_ptr<OVAddressBookViewController> init();
    void viewDidLoad() override;
    // Writes every contact's fields to the log; waits for the user's answer to the access
    // question first.
    void readAllPeoples();
};
