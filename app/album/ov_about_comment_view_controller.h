#pragma once

// The feedback screen: an optional contact (an e-mail address or a number) and a comment
// of 8 to 500 characters, checked on the phone and sent with the feedback request; a
// success closes the screen a second later, a failure keeps the form. A link at the bottom
// opens the user forum.

#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "app/foundation/ov_input_widgets.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"

class OVAboutCommentViewController : public OVBaseViewController,
                                     public OVCountLimitTextViewDelegate,
                                     public platform::TextFieldDelegate {
  public:
    static constexpr int kMaxComment = 500;
    static constexpr int kMinComment = 8;

    static std::shared_ptr<OVAboutCommentViewController> init();
    OVAboutCommentViewController() = default;

    void viewDidLoad() override;

    // True when the whole text is an accepted contact: empty, an e-mail address whose last
    // label has 2 to 4 letters, or a number of at least 5 digits not starting with 0.
    static bool isValidContact(const std::string& contact);

    void postMeg();
    void gotoForum();
    void textFieldDone(platform::TextField& field);
    void endedit();
    void hidekeyboard() {}
    void textViewDidChange(platform::TextView& textView) override;
    bool textFieldShouldReturn(platform::TextField& field) override;

    platform::ScrollView* scrollView() const { return scrollView_.get(); }
    platform::View* phoneNumberBgView() const { return phoneNumberBgView_.get(); }
    platform::TextField* phoneNumber() const { return phoneNumber_.get(); }
    OVCountLimitTextView* inputTextView() const { return inputTextView_.get(); }
    platform::Label* forumLink() const { return forumLink_.get(); }

  private:
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::View> phoneNumberBgView_;
    std::shared_ptr<platform::TextField> phoneNumber_;
    std::shared_ptr<OVCountLimitTextView> inputTextView_;
    std::shared_ptr<platform::Label> forumLink_;
};
