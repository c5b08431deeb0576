// The demo's road through the album: today's snapshots and clip, the pager and its
// sharing, the movie player.

#include "cmd/demo_road_kit.h"

#include <algorithm>
#include <filesystem>

#include "app/store/ov_album_files.h"
#include "app/album/ov_pic_view_controller.h"
#include "app/album/ov_pub_camera_view_controller.h"
#include "app/foundation/ov_app_kits.h"
#include "app/liveview/corvane_player.h"
#include "app/sharing/ov_share_view.h"
#include "cmd/road_helpers.h"
#include "platform/foundation/paths.h"
#include "platform/media/movie_player.h"
#include "platform/ui/desktop_input.h"

namespace okavo::demo {

// Checks the album against what the walk made, two snapshots and a clip, on top of the counts held
// in albumItemsBefore_ and albumSnapshotsBefore_. Those must have been taken before the first
// snapshot, or the expected rows and page numbers are off. It ends by adding the album's files to
// files_.
void Roads::album() {
    need(driver_.tapTab(1), "the album tab takes no tap");
    auto* screen = waitTop<OVPubCameraViewController>("the album");
    const bool loaded = waitFor(
        [&] {
            return screen->dataArray() && !screen->dataArray()->empty() &&
                   !refreshing(*screen->tableView());
        },
        10);
    need(loaded, "the album shows nothing");
    pass(0.3);
    shoot("album", "Tapped the album tab: today's snapshots and clip");
    // The list's first page, newest first: a repeat walk's own three lead it.
    const int rowsToday = std::min(albumItemsBefore_ + 3, OVPubCameraViewController::kPageSize);
    // With an empty album before the walk this expects 3 rows; once the older items plus 3 exceed
    // kPageSize, it expects just one full page. Everything must fall under a single day, so a walk
    // is expected to find no items from other days on that page.
    need(screen->dataArray()->size() == 1 && screen->tableView()->numberOfRows(0) == rowsToday,
         "the album shows " + std::to_string(screen->tableView()->numberOfRows(0)) + " rows in " +
             std::to_string(screen->dataArray()->size()) + " days, not " +
             std::to_string(rowsToday) + " today");
    said("the album lists the two snapshots and the clip under today");

    // The newer snapshot (the row under the clip) opens the pager.
    need(driver_.selectRow(screen->tableView(), {0, 1}), "the snapshot's row takes no tap");
    auto* pager = waitTop<OVPicViewController>("the pager");
    // The pager counts photos only, so the clip is left out: with no earlier snapshots the label
    // reads "1/2", with four earlier ones "1/6".
    const std::string page = "1/" + std::to_string(albumSnapshotsBefore_ + 2);
    need(waitFor([&] { return pager->outlets().pageLabel->text() == page; }, 5),
         "the pager shows \"" + pager->outlets().pageLabel->text() + "\", not \"" + page + "\"");
    pass(0.4);
    shoot("album-pager", "Tapped the newer snapshot: the pager, " + page);
    // A drag across the photo turns to the next one, as a finger's would.
    {
        platform::PointerFinger finger;
        platform::View* photo = pager->imageViewArray().at(1).get();
        // The finger works in window coordinates, so the photo's centre is converted out of its
        // own view first.
        const platform::Point from = photo->convertPoint(photo->bounds().center(), nullptr);
        const double width = pager->view()->bounds().width();
        finger.press(from);
        platform::Point at = from;
        // Six moves of a tenth of the width each: on a view 400 wide the finger goes 40 left per
        // step and ends 240 from its start, past the middle of the page. The short pass between
        // moves spreads the drag over time instead of making it one jump.
        for (int i = 1; i <= 6; ++i) {
            pass(0.03);
            at = {from.x - width * 0.1 * i, from.y};
            finger.move(at);
        }
        // Taken while the finger is still down, as releasing lets the pager settle on a page.
        shoot("album-pager-dragging", "Dragging the photo to the left: the next one comes in");
        finger.release(at);
        const size_t photos = pager->imageDataArray().size();
        // With two photos the drag must reach "2/2". A single photo has no neighbour, so the label
        // has to stay at "1/1".
        const std::string turned =
            (photos > 1 ? "2/" : "1/") + std::to_string(std::max<size_t>(photos, 1));
        need(waitFor([&] { return pager->outlets().pageLabel->text() == turned; }, 5),
             "after the drag the pager shows \"" + pager->outlets().pageLabel->text() +
                 "\", not \"" + turned + "\"");
        pass(0.4);
        shoot("album-pager-turned", "Let go: the pager turned to " + turned);
        said("a drag across the photo turns the pager to " + turned);
    }
    tapView(pager->outlets().shareButton.get(), "the pager's share button");
    pass(0.5);
    auto* sheet = driver_.findFirst<OVShareView>();
    need(sheet != nullptr, "no share sheet came up");
    shoot("album-share-sheet", "Tapped share: where to send the picture");
    // The demo's phone has the chat app; what the app hands it stays in its outbox.
    WeChatKit::shared().setInstalled(true);
    // Requests may already be there from before, so the wait below looks for growth past this
    // count, not for a first request.
    const size_t sent = WeChatKit::shared().sentRequests().size();
    tapView(sheet->menuButtonWithTag(OVShareView::kWeChatTag), "the chat app's button");
    need(waitFor([&] { return WeChatKit::shared().sentRequests().size() > sent; }, 5),
         "nothing reached the chat app; the screen says \"" + driver_.currentToast() + "\"");
    pass(0.5);
    shoot("album-shared", "Sent the picture to the chat app");
    said("the pager shares the snapshot with the chat app");
    waitNoToast();
    tapView(pager->outlets().backButton.get(), "the pager's back button");
    screen = waitTop<OVPubCameraViewController>("the album");

    // The clip opens the movie player.
    need(driver_.selectRow(screen->tableView(), {0, 0}), "the clip's row takes no tap");
    auto* movie = waitTop<platform::MoviePlayerViewController>("the movie player");
    const bool length = waitFor([&] { return movie->moviePlayer().duration() >= 2.5; }, 5);
    // The picture is taken before the length is judged, so the gallery shows the player even when
    // the clip's duration never reaches 2.5 s.
    shoot("album-movie-player", "Tapped the clip: the movie player");
    need(length,
         "the movie player reads " + fixed(movie->moviePlayer().duration()) + " s of the clip");
    said("the clip opens in the movie player: " + fixed(movie->moviePlayer().duration()) + " s");
    tapText("完成");
    waitTop<OVPubCameraViewController>("the album after the movie");

    std::error_code ec;
    const auto folder = OVAlbumFiles::folder();
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception. Every entry is added, those of earlier walks included.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // The extension alone decides the label: ".mp4" is a clip, and whatever else lies in the
        // folder is listed as a snapshot.
        const std::string ext = entry.path().extension().string();
        files_.emplace_back(ext == ".mp4" ? "clip in the album" : "snapshot in the album",
                            entry.path());
    }
}

}  // namespace okavo::demo
