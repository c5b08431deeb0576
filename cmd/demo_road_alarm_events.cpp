// The demo's road through the alarm events: the account's, a picture full screen, one
// camera's.

#include "cmd/demo_road_kit.h"

#include "app/album/ov_more_view_controller.h"
#include "app/messages/ov_event_screens.h"
#include "app/messages/ov_msg_cells.h"
#include "cmd/road_helpers.h"
#include "platform/ui/photo_browser.h"

namespace okavo::demo {

// Goes from the More page to the account's events, into one event's picture and back, then into
// one camera's events and back, and ends on the More page again. Screens load asynchronously, so
// each step waits for a condition with a time limit in seconds before it touches or photographs
// what should be there.
void Roads::alarmEvents() {
    openMore();
    tapText("报警消息");
    auto* messages = waitTop<OVMsgViewController>("the alarm events");
    auto& table = *messages->msgTableView();
    // The list may still be null while the request runs, hence the check before size(). A full
    // first page of 20 events is expected.
    need(waitFor([&] { return messages->msgList() && messages->msgList()->size() == 20; }, 15),
         "the account's events did not load");
    need(waitFor(
             [&] {
                 // The refresh must be over before the cell is asked for, and the cell is compared
                 // with event 0 so that a picture from another row does not count.
                 return !refreshing(table) &&
                        showsItsPicture(table.cellForRow({0, 0}), messages->msgList()->at(0));
             },
             15),
         "the first event shows no picture");
    shoot("events", "Tapped 报警消息 on the More page: the account's events");
    need(driver_.pullUpToLoadMore(&table), "the list takes no pull");
    need(waitFor([&] { return !refreshing(table); }, 10), "the next page did not come");
    said("the account's events: 20, pulled up: " + std::to_string(messages->msgList()->size()));
    // Pulling up moved the list away from its start. Jumping back without animation and laying out
    // at once puts row 0 on screen before its cell is fetched below.
    table.scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
    driver_.layout();

    // The row's small picture shows first, the event's own once it is read.
    auto* pictured = dynamic_cast<OVMsgCell*>(table.cellForRow({0, 0}));
    need(pictured != nullptr, "the list has no first row");
    // Kept to compare by pointer: the browser may start with this same image, so having an image
    // is not enough. Only a different one shows that the event's own picture has arrived.
    const platform::ImagePtr small = pictured->myCameraCachImageView()->image();
    need(driver_.selectRow(&table, {0, 0}), "the event's row takes no tap");
    auto* browser = waitTop<platform::PhotoBrowser>("the picture");
    need(waitFor(
             [&] {
                 return browser->currentImageView() && browser->currentImageView()->image() &&
                        browser->currentImageView()->image() != small;
             },
             10),
         "the picture does not load");
    pass(0.3);
    shoot("event-picture", "Tapped an event: its picture full screen");
    said("the event's picture opens full screen (" +
         std::to_string(browser->currentImageView()->image()->pixelWidth()) + " px wide)");
    tapView(browser->doneButton(), "the browser's done button");
    waitTop<OVMsgViewController>("the alarm events");

    // The cell is fetched again instead of reusing the earlier pointer, since a table may reuse or
    // replace its cells while another screen is in front.
    auto* row = dynamic_cast<OVMsgCell*>(table.cellForRow({0, 0}));
    need(row != nullptr, "the list has no first row");
    tapView(row->myCameraNameBtn().get(), "the camera name of the first row");
    auto* camera = waitTop<OVWarningViewController>("the camera's events");
    need(waitFor(
             [&] {
                 // Both conditions are needed: the 50 events can be in the list while the table is
                 // still refreshing.
                 return camera->warningList().size() == 50 &&
                        !refreshing(*camera->warningTableView());
             },
             15),
         "the camera's events did not load");
    pass(0.3);
    shoot("camera-events", "Tapped the camera's name: that camera's events");
    said("the camera's own list: " + std::to_string(camera->warningList().size()) + " events");
    goBack();
    waitTop<OVMsgViewController>("the alarm events");
    // The list hides the bar; its own top bar has the way back.
    platform::Button* back = nullptr;
    for (auto* b : driver_.findAllOf<platform::Button>()) {
        // The search covers buttons of other screens too, so a match must lie inside this screen's
        // view and carry the back image. The image is checked for null before its name is read, as
        // a button may have none.
        if (b->isDescendantOf(messages->view()) && b->currentImage() &&
            b->currentImage()->name() == "back_bar") {
            back = b;
            break;
        }
    }
    tapView(back, "the events' back button");
    waitTop<OVMoreViewController>("the More page");
}

}  // namespace okavo::demo
