#pragma once

// The share sheet: covers the application's main window with a card of buttons and hands
// the tag of the pressed button to the caller's action, then fades out (0.3 s) and goes.
// At most one sheet is on the window; showing one removes the one before.
//
//   type 0  channel of a camera invitation (WeChat, tag 0). The share code is registered
//           with the service ("/share/updateShareCode") before the action runs; when that
//           fails the sheet stays, the reason shows over it for 2 s and the action does not
//           run.
//   type 1  "您收到来自%@的邀请" with the inviter's name and an accept button.
//   type 2  sharing a picture: WeChat chat (tag 0) or WeChat moments (tag 1).
//   other   the type 0 card, whose buttons then do nothing; close still closes.
//
// Use from any screen (the photo pager, for instance):
//   OVShareView::showWithViewType(OVShareView::kTypePicture, {}, {}, {},
//                                 [](int tag) { /* 0 chat, 1 moments */ });

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"

namespace platform {
class Window;
}

class OVShareView : public platform::View {
  public:
    using Text = std::optional<std::string>;
    using ButtonBlock = std::function<void(int tag)>;

    static constexpr int kTypeInvitationChannel = 0;
    static constexpr int kTypeInvitation = 1;
    static constexpr int kTypePicture = 2;
    // Every sheet on the window carries it.
    static constexpr int kSheetTag = 1002;
    static constexpr int kWeChatTag = 0;
    static constexpr int kMomentsTag = 1;
    static constexpr int kAcceptButtonTag = 11;
    static constexpr double kFadeSeconds = 0.3;
    static constexpr double kFailureToastSeconds = 2.0;

    // Takes an earlier sheet off the main window, shows the new one with a fade-in and
    // returns it (none without a main window). An absent code, name or sn reads as "".
    static std::shared_ptr<OVShareView> showWithViewType(int type, const Text& shareCode,
                                                         const Text& shareName, const Text& sn,
                                                         ButtonBlock buttonBlock);
    // Removes every sheet from the window at once.
    static void checkAlertOnWindow(platform::Window* window);
    // "您收到来自%@的邀请"; a name over 10 characters shows its first 9 and "...".
    static std::string invitationText(const Text& name);

    int viewType() const { return type_; }
    const std::string& shareCode() const { return shareCode_; }
    const std::string& sn() const { return sn_; }
    // The card, and the invitation line of type 1 (empty on the other cards).
    platform::View* backgroudView() const { return backgroudView_.get(); }
    platform::Label* familyLabel() const { return familyLabel_.get(); }
    platform::Label* titleLabel() const { return familyLabel_.get(); }
    // The card's buttons besides close, in the card's order.
    const std::vector<std::shared_ptr<platform::Button>>& menuButtonArray() const {
        return menuButtons_;
    }
    platform::Button* menuButtonWithTag(int tag) const;
    platform::Button* acceptButton() const { return menuButtonWithTag(kAcceptButtonTag); }
    platform::Button* closeButton() const { return close_.get(); }
    // True while the type 0 registration is under way.
    bool verifying() const { return verifying_; }
    bool closing() const { return closing_; }

    // A menu button (see the types above).
    void menuButtonPressed(int tag);
    // The close button: fades out and goes; no action, no request.
    void closeButtonPressed();
    void closePressed() { closeButtonPressed(); }

    explicit OVShareView(const platform::Rect& frame);

  private:
    void build(int layoutIndex, const std::string& name);
    std::shared_ptr<platform::Button> addMenuButton(const std::string& title, int tag,
                                                    platform::Rect frame);
    void runAndClose(int tag);
    void fadeOut();

    int type_ = 0;
    std::string shareCode_, sn_;
    ButtonBlock block_;
    bool closing_ = false;
    bool verifying_ = false;
    std::shared_ptr<platform::View> backgroudView_;
    std::shared_ptr<platform::ImageView> backgroudImageView_;
    std::shared_ptr<platform::Label> familyLabel_;
    std::vector<std::shared_ptr<platform::Button>> menuButtons_;
    std::shared_ptr<platform::Button> close_;
};
