#pragma once

// The share sheet. Type 1 is the invitation sheet: "您收到来自%@的邀请" with the inviter's
// name, an accept button and a close button; it fades in and out in 0.3 s on the
// application's main window. Other types belong to the sharing screens.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"

class OVShareView : public platform::View {
  public:
    using Text = std::optional<std::string>;
    using ButtonBlock = std::function<void(int tag)>;

    static constexpr int kTypeInvitation = 1;
    static constexpr int kAcceptButtonTag = 11;
    static constexpr double kFadeSeconds = 0.3;

    // Takes an earlier sheet off the main window, shows the new one with a fade-in and
    // returns it (none without a main window).
    static std::shared_ptr<OVShareView> showWithViewType(int type, const Text& shareCode,
                                                         const Text& shareName, const Text& sn,
                                                         ButtonBlock buttonBlock);
    // "您收到来自%@的邀请"; a name over 10 characters shows its first 9 and "...".
    static std::string invitationText(const Text& name);

    int viewType() const { return type_; }
    const Text& shareCode() const { return shareCode_; }
    const Text& sn() const { return sn_; }
    platform::Label* titleLabel() const { return title_.get(); }
    platform::Button* acceptButton() const { return accept_.get(); }
    platform::Button* closeButton() const { return close_.get(); }

    // A menu button: the callback with its tag, then the sheet fades out and goes.
    void menuButtonPressed(int tag);
    // The close button: fades out and goes, nothing else.
    void closePressed();

    explicit OVShareView(const platform::Rect& frame);

  private:
    void build(int type, const Text& name);
    void fadeOut();

    int type_ = 0;
    Text shareCode_, sn_;
    ButtonBlock block_;
    bool closing_ = false;
    std::shared_ptr<platform::View> panel_;
    std::shared_ptr<platform::Label> title_;
    std::shared_ptr<platform::Button> accept_;
    std::shared_ptr<platform::Button> close_;
};
