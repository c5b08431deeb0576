// The demo's road to the sky: publish the camera, find it on the discover tab, withdraw it.

#include "cmd/demo_road_kit.h"

#include "app/cameras/ov_camera_cell.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/liveview/corvane_player.h"
#include "app/liveview/ov_play_video_view_controller.h"
#include "app/model/ov_device_info.h"
#include "app/sharing/ov_agreement_controller.h"
#include "app/sharing/ov_hot_view_controller.h"
#include "app/sharing/ov_managepub_controller.h"
#include "app/sharing/ov_set_show_controller.h"
#include "cmd/road_helpers.h"

namespace okavo::demo {

// Publishes the streaming camera and takes it back, following it through the app and the service.
// The picture of the camera is pushed up on the publish screen, named and saved, after which the
// discover tab must list it first. Watching it from there gives it a viewer, which both discover
// lists must then show. At the end the same row button leads to the publication's page, where it
// is withdrawn, and the service has to agree.
void Roads::publish() {
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(cameraRow(*list, streamingRow())->showBtn(), "the row's publish button");
    auto* screen = waitTop<OVSetShowController>("the publish screen");
    const auto& o = screen->outlets();
    pass(0.4);
    shoot("publish", "Tapped the row's publish button");
    // The distance below is computed from the picture's frame, so the layout has to be up to date
    // first.
    driver_.layout();
    // A negative y moves up. With moveCenterY at 200 and the picture's top at 320, dy is 200 - 320
    // - 1 = -121, which puts the top edge at 199, one point past the line.
    const double dy = screen->moveCenterY() - o.showCamera->frame().origin.y - 1;
    need(driver_.pan(o.showCamera.get(), platform::Point{0, dy}),
         "the camera picture takes no pan");
    driver_.settle();
    // The pan being accepted is not enough: the screen's own state must have turned before the
    // name is typed and saved.
    need(screen->state(), "pushing the camera up did not publish it");
    need(driver_.clearText(o.caremaName.get()) && driver_.type(o.caremaName.get(), "Front door\n"),
         "the name field takes no typing");
    shoot("publish-named", "Pushed the camera up into the sky and named it \"Front door\"");
    tapView(o.agreenBtn.get(), "the agreement link");
    // Declared outside the wait so that the message after a timeout can tell a page that opened
    // without loading from one that did not open at all.
    OVAgreementController* agreement = nullptr;
    const bool loaded = waitFor(
        [&] {
            agreement = top<OVAgreementController>();
            return agreement && agreement->webView() && agreement->webView()->page().has_value();
        },
        10);
    need(loaded, agreement
                     ? "the agreement page did not load; it says \"" + driver_.currentToast() + "\""
                     : "no agreement page opened (" + topName() + ")");
    // Read only after the wait has seen that the page is there; the reference points into the web
    // view, so it is used before going back.
    const platform::WebPage& page = *agreement->webView()->page();
    need(page.statusCode == 200 && !page.title.empty(),
         "the agreement page came back " + std::to_string(page.statusCode) + " without a title");
    waitNoToast();
    shoot("publish-agreement", "Tapped the agreement link: the web host's page");
    said("the agreement page loaded \"" + page.title + "\" from the web host");
    goBack();
    // The very same publish screen must return, because o still refers to its controls and the
    // save button is tapped through it.
    need(waitFor([&] { return top<OVSetShowController>() == screen; }, 5),
         "the agreement page stays");
    tapView(o.saveBtn.get(), "the save button");
    // A null top means that some other screen is now in front; the line after it checks that this
    // is the discover tab.
    need(waitFor([&] { return top<OVSetShowController>() == nullptr; }, 10),
         "the publish screen stays");
    auto* hot = waitTop<OVHotViewController>("the discover tab");
    // A filled list that is still refreshing does not count, so the first entry is read after the
    // refresh has ended.
    const bool listed = waitFor(
        [&] {
            return hot->latestList() && !hot->latestList()->empty() &&
                   !refreshing(*hot->latestTableView());
        },
        10);
    need(listed, "the discover tab lists nothing");
    pass(0.5);
    shoot("discover", "Saved: the discover tab lists the camera first under the latest");
    // Compared by serial number and not by the typed name, so another camera with the same name
    // would not pass.
    need((*hot->latestList())[0]->sn() == service_.options().relay.serial,
         "the discover tab's first camera is not the one published");
    said("published the camera; the discover tab lists it first under the latest");

    // Watch it from the discover tab once the tips cover has gone, as a person waits, then
    // see the service's owner name and view count on both lists.
    pass(2);
    watchFromDiscover(*hot);

    // Manage, then withdraw.
    need(driver_.tapTab(0), "the cameras tab takes no tap");
    // The list is looked up again after the tab change, which also confirms that the cameras tab
    // shows it and not some screen left open.
    list = waitTop<OVMineCameraViewController>("the camera list");
    pass(0.3);
    // The button that opened the publish screen before now opens the publication's page, since the
    // camera is already public.
    tapView(cameraRow(*list, streamingRow())->showBtn(), "the row's publish button");
    auto* manage = waitTop<OVManagepubController>("the publication's page");
    pass(0.4);
    shoot("publish-manage", "Tapped the publish button again: the publication's page");
    tapView(manage->outlets().cancelPubBtn.get(), "the stop button");
    need(driver_.topAlert() != nullptr, "no question before withdrawing");
    shoot("publish-withdraw-asks", "Tapped stop: the app asks first");
    need(driver_.pressAlertButton("我要停止"), "the alert has no \"我要停止\"");
    waitTop<OVMineCameraViewController>("the camera list", 10);
    // The default of 1 makes a missing \"public\" field count as still public, so only an explicit
    // 0 from the service passes.
    need(
        waitFor([&] { return service_.cameras(service_.options().qid)[0].value("public", 1) == 0; },
                10),
        "the service still lists the camera as public");
    waitNoToast();
    shoot("camera-list-withdrawn", "Withdrawn: back at the camera list");
    said("withdrew the publication; the service no longer lists it");
}

// Plays the first camera of the latest list, leaves it, and then checks both lists for the owner's
// name and a view count above zero. The order matters: the lists can show a viewer only after the
// watch.
void Roads::watchFromDiscover(OVHotViewController& hot) {
    // The player is shared by the app, so it can still be asked after the live view is closed
    // whether it has stopped.
    CorvanePlayer& player = CorvanePlayer::sharedCorvanePlayer();
    need(driver_.selectRow(hot.latestTableView(), {0, 0}), "the discover row takes no tap");
    waitTop<OVPlayVideoViewController>("the public camera's live view");
    need(waitFor([&] { return player.isPlaying(); }, config_.firstPictureTimeout),
         "the public camera shows no picture; the view says \"" + player.tishiMessage() + "\"");
    pass(1);
    shoot("discover-live", "Tapped the camera on the discover tab: its live video");
    goBack();
    waitTop<OVHotViewController>("the discover tab");
    need(waitFor([&] { return !player.isPlaying(); }, 10), "the player still plays after leaving");

    const std::string owner = service_.options().nickname;
    // A missing view count reads as 0 and fails the test. The list is passed in afresh at each try
    // of the wait, so a list replaced by the refresh is seen.
    auto listedWithOwner = [&](const std::shared_ptr<OVHotViewController::Devices>& list,
                               platform::TableView& table) {
        return !refreshing(table) && list && !list->empty() &&
               (*list)[0]->nickName().value_or("") == owner &&
               (*list)[0]->viewNum().value_or(0) > 0;
    };
    // This list was loaded before the camera was watched, so it has to be fetched again to show
    // the new view count.
    need(driver_.pullToRefresh(hot.latestTableView()), "the latest list takes no pull");
    need(waitFor([&] { return listedWithOwner(hot.latestList(), *hot.latestTableView()); }, 10),
         "the refreshed latest list shows no owner name or no viewer");
    pass(0.5);
    shoot("discover-latest-refreshed",
          "Pulled the latest list down: the owner's name and the viewer counted");
    // The hot list has its own data and its own table, so it is waited for separately and needs no
    // pull here.
    tapView(hot.chooseView()->rightTap(), "\"最热\"");
    need(waitFor([&] { return listedWithOwner(hot.hotList(), *hot.hotTableView()); }, 10),
         "the hot list shows no owner name or no viewer");
    pass(0.5);
    shoot("discover-hot", "Tapped \"最热\": the most watched first, with its owner and viewers");
    said("watched the published camera; both discover lists show \"" + owner + "\" and " +
         std::to_string((*hot.hotList())[0]->viewNum().value_or(0)) + " viewer(s)");
}

}  // namespace okavo::demo
