// The demo's road through the More page: feedback, the version check, about.

#include "cmd/demo_road_kit.h"

#include "app/album/ov_about_comment_view_controller.h"
#include "app/album/ov_about_us_view_controller.h"
#include "app/album/ov_more_view_controller.h"
#include "app/cameras/ov_mine_camera_view_controller.h"

namespace okavo::demo {

// Opens the More page from the camera list and tries three of its entries in turn: feedback, the
// version check and the about page. Each entry is left again before the next is tapped, and the
// road ends on the More page, where the logout can start. Feedback is checked twice, by the app's
// toast and by what the service stored.
void Roads::morePage() {
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(list->leftBtn(), "the user button");
    auto* more = waitTop<OVMoreViewController>("the More page");
    pass(0.4);
    shoot("more", "Tapped the user button: the More page");

    tapText("意见反馈");
    auto* feedback = waitTop<OVAboutCommentViewController>("the feedback page");
    need(driver_.type(feedback->phoneNumber(), options_.feedbackContact) &&
             driver_.pressReturn(feedback->phoneNumber()) &&
             driver_.type(feedback->inputTextView()->textView(), options_.feedbackText),
         "the feedback page takes no typing");
    shoot("feedback", "Typed a contact and a message");
    tapText(localized("Submit"));
    waitToast(localized("ok msg for submitting feedback"));
    shoot("feedback-sent", "Tapped submit: thanks");
    // The service is asked directly, and its last entry must carry the typed text; an entry
    // without content reads as "" and fails.
    const auto got = service_.feedback();
    need(!got.empty() && got.back().value("content", "") == options_.feedbackText,
         "the service did not get the feedback");
    said("feedback sent; the service got \"" + options_.feedbackText + "\"");
    need(waitFor([&] { return top<OVMoreViewController>() == more; }, 5),
         "the feedback page stays");
    waitNoToast();

    tapText("版本更新");
    // A toast or an alert counts as an answer, so the toast of the feedback has to be gone before
    // the tap, or it would pass for one.
    need(waitFor([&] { return !driver_.currentToast().empty() || driver_.topAlert(); }, 10),
         "the version check did not answer");
    shoot("version-check", "Tapped version update");
    said("version check: \"" +
         (driver_.topAlert() ? driver_.topAlert()->alertTitle() : driver_.currentToast()) + "\"");
    if (driver_.topAlert()) driver_.pressAlertButton(size_t(0));
    waitNoToast();

    tapText("关于");
    waitTop<OVAboutUsViewController>("the about page");
    pass(0.4);
    shoot("about", "Tapped about");
    goBack();
    waitTop<OVMoreViewController>("the More page");
}

}  // namespace okavo::demo
