// The demo's road through sharing: an invitation through the chat app, accepted by the
// second account, ended by the owner.

#include "cmd/demo_road_kit.h"

#include "app/cameras/ov_camera_cell.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_app_kits.h"
#include "app/model/ov_device_info.h"
#include "app/service/app_configuration.h"
#include "app/sharing/ov_family_info_view_controller.h"
#include "app/sharing/ov_share_my_camera_view_controller.h"
#include "app/sharing/ov_share_view.h"
#include "app/sharing/ov_sharer_cell.h"
#include "platform/ui/window.h"

namespace okavo::demo {

// Shares a camera between two accounts and ends the share again. The owner sends an invitation,
// whose message is taken from the chat app's outbox and kept while the accounts change; the second
// account opens it as a link and accepts. Back as the owner, the road finds the member on the
// share screen, ends the share on the member's page and asks the service whether it is really
// over. Opening and leaving the share screen are steps of their own, used in pairs around each
// visit.
OVShareMyCameraViewController* Roads::openShare() {
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(cameraRow(*list, streamingRow())->shareBtn(), "the row's share button");
    auto* share = waitTop<OVShareMyCameraViewController>("the share screen");
    // The result is not checked: if the screen still refreshes after 10 s, the caller's own checks
    // decide.
    waitFor([&] { return !share->refreshing(); }, 10);
    pass(0.3);
    return share;
}

// Uses the share screen's own back button, so that screen has to be on top. It returns once the
// camera list is back.
void Roads::leaveShare() {
    auto* share = waitTop<OVShareMyCameraViewController>("the share screen");
    tapView(share->backBtn(), "the share screen's back button");
    waitTop<OVMineCameraViewController>("the camera list");
    pass(0.3);
}

// Changes the signed-in account twice, from the owner to the second account and back, so it ends
// with the owner signed in on the camera list.
void Roads::sharing() {
    const auto& o = service_.options();
    auto* share = openShare();
    shoot("share", "Tapped the row's share button: the invitation cards");
    need(driver_.selectRow(share->tableView(), {0, 0}), "the invitation card takes no tap");
    need(waitFor([&] { return driver_.findFirst<OVShareView>() != nullptr; }, 5),
         "no channel sheet came up");
    pass(0.4);
    shoot("share-channels", "Tapped an invitation card: where to send it");
    // Counted before the tap, so a message already in the outbox is not taken for the new one.
    const size_t before = WeChatKit::shared().outboxMessages().size();
    tapView(driver_.findFirst<OVShareView>()->menuButtonWithTag(OVShareView::kWeChatTag),
            "the chat app's button");
    need(waitFor([&] { return WeChatKit::shared().outboxMessages().size() > before; }, 10),
         "no invitation reached the chat app's outbox; the screen says \"" +
             driver_.currentToast() + "\"");
    // This is a copy of the newest message, so it stays usable after the logout and the login of
    // the other account.
    const auto message = WeChatKit::shared().outboxMessages().back();
    // Exactly one card is expected, so the camera must have had no other invitation or member when
    // the road began.
    need(waitFor([&] { return share->dataArray().size() == 1; }, 10),
         "the invitation has no card of its own");
    pass(0.7);
    shoot("share-invited", "Sent the invitation to the chat app: it waits on its card");
    said("the invitation is in the chat app's outbox");
    waitNoToast();

    // The second account opens the message in its chat app, which opens the app.
    leaveShare();
    openMore();
    logOutFromMore();
    login(o.secondAccount, o.secondPassword);
    // Zero rows first shows that nothing of the owner's list is left and that the camera is not
    // yet shared; the accepted camera must later make it one.
    need(waitFor([&] { return listedRows() == 0; }, 15), "the second account's list is not empty");
    need(waitFor([&] { return !cameraListScreen()->errorView()->isHidden(); }, 15),
         "the second account's empty list shows no error view");
    waitNoToast();
    shoot("camera-list-empty", "As " + o.secondAccount + ": no camera yet, the list says so");
    const auto url = WeChatKit::openURLForMessage(message, AppConfiguration::current().weChatAppId);
    need(url.has_value(), "the chat app finds no way back to the app in the message");
    // The link is handed to the application object directly, in place of the chat app opening it,
    // and the invitation sheet is then looked for on the screen.
    need(platform::Application::shared().handleOpenURL(*url), "the app does not take the message");
    driver_.settle();
    auto* sheet = driver_.findFirst<OVShareView>();
    need(sheet != nullptr, "the message brings up no invitation");
    pass(0.3);
    shoot("share-received", "As " + o.secondAccount + ": opened the message in the chat app");
    tapView(sheet->acceptButton(), "the accept button");
    need(waitFor([&] { return listedRows() == 1; }, 15), "the accepted camera is not listed");
    pass(0.4);
    const auto accepted = OVMyDeviceManager::sharedMyDeviceManager().data();
    // Beyond the row count, the entry must be the owner's streaming camera by serial number, with
    // role 1, the value this road takes to mean shared.
    need(accepted->size() == 1 && (*accepted)[0]->sn() == o.relay.serial &&
             (*accepted)[0]->role() == 1,
         "the second account does not list the camera as shared");
    shoot("share-accepted", "Accepted: the camera is listed as shared");
    said("the second account accepted; its list shows the shared camera");

    // The owner sees the member and ends the share.
    openMore();
    logOutFromMore();
    login(config_.account, config_.password);
    // The second account listed one camera, so asking for at least two keeps its old list from
    // passing as the owner's.
    need(waitFor([&] { return listedRows() >= 2; }, 15), "the owner's list does not load");
    // A new share screen is opened, and the pointer has to be replaced: the one from before the
    // logout belongs to a screen that was left.
    share = openShare();
    // The card is read from its cell, so row 0 is scrolled to the top and laid out first; without
    // a cell the check below fails.
    share->tableView()->scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
    driver_.layout();
    auto* member = dynamic_cast<OVSharerCell*>(share->tableView()->cellForRow({0, 0}));
    need(member && member->nickLabel()->text() == o.secondNickname,
         "the share screen does not show the member " + o.secondNickname);
    // A placeholder is an image too, so it is ruled out explicitly: only the member's real picture
    // counts as arrived.
    auto showsPicture = [](platform::ImageView* view) {
        return view && view->image() && !view->image()->isPlaceholder();
    };
    need(waitFor(
             [&] {
                 // Looked up again at each try, since the table may give the row another cell
                 // while the picture loads. The last cell found is also the one whose button is
                 // tapped afterwards.
                 member = dynamic_cast<OVSharerCell*>(share->tableView()->cellForRow({0, 0}));
                 return member && showsPicture(member->placeHolderImageView());
             },
             10),
         "the member's card shows no picture of the member");
    shoot("share-member", "As the owner: the share screen shows the member with the picture");
    said("the member's card shows " + o.secondNickname + "'s picture from the picture host");
    tapView(member->mangeButton(), "the member's button");
    auto* page = waitTop<OVFamilyInfoViewController>("the member's page");
    need(waitFor([&] { return showsPicture(page->iconImageView()); }, 10),
         "the member's page shows no picture of the member");
    pass(0.4);
    shoot("share-member-page", "Tapped the member: the member's page");
    need(driver_.selectRow(page->tableView(), {1, 0}), "the end-sharing row takes no tap");
    pass(0.3);
    // Pressing the button fails when there is no alert or no such button, so this one check also
    // covers a question that was not asked.
    need(driver_.pressAlertButton("确定"), "no question before ending the share");
    need(waitFor([&] { return top<OVShareMyCameraViewController>() == share; }, 10),
         "the member's page stays");
    // Waits for the refresh to end and for row 0 to show a card with another text than the
    // member's nickname. A row without a cell does not count as the member being gone.
    need(waitFor(
             [&] {
                 auto* c = dynamic_cast<OVSharerCell*>(share->tableView()->cellForRow({0, 0}));
                 return !share->refreshing() && c && c->nickLabel()->text() != o.secondNickname;
             },
             10),
         "the member is still shown");
    pass(0.5);
    shoot("share-ended", "Ended the share: the member is gone");
    // The screen alone could be ahead of the service, so the second account's list is asked for
    // there and must be empty.
    need(service_.cameras(o.secondQid).empty(),
         "the service still lists the camera for the second account");
    said("the owner ended the share; the service lists nothing for the second account");
    waitNoToast();
    leaveShare();
}

}  // namespace okavo::demo
