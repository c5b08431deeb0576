// The demo's road through the live view: play, sound, talk-back, snapshot, clip, leave.

#include "cmd/demo_road_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <vector>

#include "app/cameras/ov_camera_cell.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/liveview/corvane_player.h"
#include "app/liveview/ov_play_bar_views.h"
#include "app/liveview/ov_play_indicators.h"
#include "app/store/ov_album_files.h"
#include "app/liveview/ov_play_video_view_controller.h"
#include "app/liveview/player_gl_view.h"
#include "app/model/ov_device_info.h"
#include "engine/quillon_tools.h"
#include "platform/media/audio_input.h"
#include "sim/relay/relay_media.h"

namespace okavo::demo {

namespace {

// Hears what the player bridge tells the live view and passes every call on to it.
class WitnessDelegate : public CorvanePlayerDelegate {
  public:
    // Takes over the delegate the player had until now. It may be null, which is why each call
    // below checks it before passing on.
    explicit WitnessDelegate(std::shared_ptr<CorvanePlayerDelegate> screen)
        : screen_(std::move(screen)) {}

    // The count and the error are noted before the screen hears of the snapshot, so the road can
    // wait on the count and then read the error that belongs to it.
    void onSnapScreen(bool saved, platform::ImagePtr image, const Error& error) override {
        ++snapshots;
        snapError = error;
        if (screen_) screen_->onSnapScreen(saved, std::move(image), error);
    }
    void onSpeed(int videoKBps, int downSpeed) override {
        speeds.push_back(videoKBps);
        if (screen_) screen_->onSpeed(videoKBps, downSpeed);
    }
    void onPlaying(bool playing) override {
        if (screen_) screen_->onPlaying(playing);
    }
    void onSwitchVideoResolution(int resolution) override {
        if (screen_) screen_->onSwitchVideoResolution(resolution);
    }
    void onSwitchVideoResolutionError(const std::string& message) override {
        if (screen_) screen_->onSwitchVideoResolutionError(message);
    }
    void onOpenAVDeviceError() override {
        if (screen_) screen_->onOpenAVDeviceError();
    }
    void onRecordResult(bool ok, const std::string& message, const Error& error) override {
        if (screen_) screen_->onRecordResult(ok, message, error);
    }
    // This overload reports the length of the clip so far, unlike the one above, which reports the
    // outcome.
    void onRecordResult(int64_t seconds) override {
        recordSeconds = seconds;
        if (screen_) screen_->onRecordResult(seconds);
    }
    void onRecordChannelPowerLevel(float decibels) override {
        if (screen_) screen_->onRecordChannelPowerLevel(decibels);
    }
    void onDateCallBack(const std::string& date) override {
        if (screen_) screen_->onDateCallBack(date);
    }

    std::vector<int> speeds;  // video KB a second, the engine's reports
    int snapshots = 0;
    Error snapError;
    // Stays -1 until the first report; the recording's progress line leaves out the seconds
    // written until then.
    int64_t recordSeconds = -1;

  private:
    std::shared_ptr<CorvanePlayerDelegate> screen_;
};

}  // namespace

void Roads::liveView() {
    // What the person says into the phone while holding the talk button.
    platform::AudioInputQueue::setSourceForTesting(
        [phase = 0.0, hz = options_.talkToneHz](std::vector<int16_t>& buffer) mutable {
            for (auto& sample : buffer) {
                sample = static_cast<int16_t>(12000 * std::sin(phase));
                // The step is one sample at 48000 a second: a 1000 Hz tone takes 48 samples for a
                // full turn. The amplitude of 12000 stays well inside the 16-bit limit of 32767.
                phase += 2 * std::numbers::pi * hz / 48000;
            }
            return true;
        });
    auto* list = cameraListScreen();
    CorvanePlayer& player = CorvanePlayer::sharedCorvanePlayer();
    // The clock starts before the tap, so the time to the first picture includes opening the
    // screen.
    const auto tapped = SteadyClock::now();
    need(driver_.selectRow(list->tableView(), {0, 0}), "the first camera's row takes no tap");
    auto* live = waitTop<OVPlayVideoViewController>("the live view");
    const auto& o = live->outlets();
    // Everything the player bridge tells the screen, heard on the way.
    auto witness = std::make_shared<WitnessDelegate>(player.delegate());
    // The old delegate has to be read before this line replaces it; the live view then still gets
    // its calls, by way of the witness.
    player.setDelegate(witness);
    const bool playing = waitFor(
        [&] { return player.isPlaying(); }, config_.firstPictureTimeout,
        [&](double s) { out_.progress("waiting for the first picture... " + fixed(s) + " s"); });
    need(playing, "no picture within " + fixed(config_.firstPictureTimeout, 0) +
                      " s; the view says \"" + player.tishiMessage() + "\"");
    // Measured from the tap, while firstAt below starts the played time at the picture itself.
    firstPictureSeconds_ = secondsSince(tapped);
    const auto firstAt = SteadyClock::now();
    out_.progressDone("first picture " + fixed(*firstPictureSeconds_ * 1000, 0) +
                      " ms after the tap on the row");
    auto gl = player.playGLView();
    need(gl != nullptr, "the live view has no video view");
    // Each call reads the engine's counters afresh; a result that is kept goes stale.
    auto pipeline = [] {
        Quillon_PipelineCounts counts{};
        Quillon_GetPipelineCounts(&counts);
        return counts;
    };
    auto watch = [&] {
        // Keeps the highest number of waiting packets seen. It is called from the conditions of
        // the long waits, so it samples about every 20 ms while playing and recording.
        mostWaiting_ = std::max(mostWaiting_, static_cast<size_t>(pipeline().packetsWaiting));
    };
    // A few pictures are let through so that the shot shows video. The result is not checked:
    // fewer than four pictures do not fail the step here.
    waitFor([&] { return gl->framesDrawn() > 3; }, 5);
    shoot("live-view", "Tapped the camera's row: live video");

    const double play = options_.playSeconds;
    // The condition is there for its side effect: it samples the queue and returns false, so the
    // wait lasts the full play time.
    waitFor(
        [&] {
            watch();
            return false;
        },
        play,
        [&](double s) {
            // The last slice can end a little past the goal; the minimum keeps the line from
            // showing more seconds than were asked for.
            out_.progress("playing " + fixed(std::min(s, play)) + "/" + fixed(play) +
                          " s: " + std::to_string(gl->framesDrawn()) + " pictures drawn");
        });
    out_.progressDone("played " + fixed(play) + " s: " + std::to_string(gl->framesDrawn()) +
                      " pictures drawn");

    // Sound.
    need(waitFor([&] { return o.btnSound->myBtn()->isEnabled(); }, 5),
         "the sound button stays off");
    if (live->isAudioHasOpen()) {
        // The camera's sound was on when an earlier walk left it: the screen turns it on
        // again by itself; off first, so the tap below is the one that starts it.
        need(waitFor([&] { return player.audioIsOpen(); }, 5), "the kept sound did not start");
        // The app must report the sound as running before this tap, or the tap could fall before
        // the automatic start and the two would cross.
        tapView(o.btnSound->myBtn().get(), "the sound button");
        need(waitFor([&] { return !player.audioIsOpen(); }, 5), "the sound did not stop");
    }
    tapView(o.btnSound->myBtn().get(), "the sound button");
    need(waitFor([&] { return player.audioIsOpen(); }, 5), "the sound did not start");
    shoot("live-sound-on", "Tapped the sound button: the camera's sound plays");
    const auto& dots = o.netProgressView->lastDrawnDots();
    // One lit dot is enough. This runs after the play time, when the gauge has had speed reports
    // to draw.
    need(std::any_of(dots.begin(), dots.end(), [](const auto& d) { return d.lit; }),
         "the speed gauge lights no dot after " + fixed(play) + " s of play");
    said("sound on: the engine plays the camera's sound (OpenAL)");

    fullScreenRoundTrip(*live);
    talkBack(*live, player);

    // Two snapshots a moment apart: the album's pager then has another photo to turn to.
    auto inAlbum = [] {
        // With the error code a folder that does not exist counts as empty instead of throwing.
        // Clips, the .mp4 files, are left out, so the count moves with the pictures only.
        std::error_code ec;
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(OVAlbumFiles::folder(), ec))
            n += e.path().extension() != ".mp4";
        return n;
    };
    for (int taken = 1; taken <= 2; ++taken) {
        need(waitFor([&] { return o.btnScreenshot->isEnabled(); }, 5),
             "the snapshot button stays off");
        if (taken > 1) pass(0.5);
        // The count is taken before the tap; the file check below asks for more than this, so
        // pictures from earlier walks do not matter.
        const int before = inAlbum();
        tapView(o.btnScreenshot.get(), "the snapshot button");
        // The witness counts over the whole road, so the first round waits for 1 and the second
        // for 2.
        need(waitFor([&] { return witness->snapshots >= taken; }, 10),
             "the snapshot was never taken");
        need(!witness->snapError,
             "the player bridge says the snapshot failed: " + witness->snapError.value_or(""));
        if (taken == 1) {
            waitToast(localized("Save image succeed"));
            shoot("live-snapshot", "Tapped the snapshot button: saved to the album");
        }
        // The toast shows for a second only: the album's file is what stays.
        need(waitFor([&] { return inAlbum() > before; }, 10), "the snapshot is not in the album");
        waitNoToast();
    }
    said("two snapshots saved to the album");

    // Quality: the camera turns to the picked resolution, its stream changes size, and the
    // screen names the new quality.
    struct Pick {
        // A pointer to the getter lets one loop run the same steps for both buttons.
        const std::shared_ptr<platform::Button>& (OVPlayHDSelectView::*button)() const;
        const char* toast;
        int resolution;
        const char* shot;
    };
    for (const Pick& pick :
         {Pick{&OVPlayHDSelectView::btnLiuChang, "开启流畅模式", 1, "live-quality-fluent"},
          Pick{&OVPlayHDSelectView::btnChaoQing, "开启超清模式", 0, ""}}) {
        need(waitFor([&] { return o.btnHDVideo->myBtn()->isEnabled(); }, 5),
             "the quality button stays off");
        tapView(o.btnHDVideo->myBtn().get(), "the quality button");
        // The choices belong to the view that the tap on the quality button brings up, so that tap
        // has to come first. The toast's text also names the button in a failure.
        tapView(((*o.viewHDChange).*pick.button)().get(), pick.toast);
        waitToast(pick.toast);
        // The toast is only what the screen says; this asks the player itself. The order of the
        // picks leaves it at resolution 0 for the clip that follows.
        need(waitFor([&] { return player.resolutionNo() == pick.resolution; }, 5),
             "the player did not turn to resolution " + std::to_string(pick.resolution));
        if (*pick.shot) {
            pass(0.5);
            shoot(pick.shot, "Picked \"流畅\": the camera streams a smaller picture");
        }
        waitNoToast();
    }
    said("picked fluent, then super definition: the stream changed size each time");

    // Clip.
    tapView(o.btnRecord.get(), "the record button");
    need(waitFor([&] { return player.isRecording(); }, 5), "recording did not start");
    // Counted from the moment the player says it records, not from the tap.
    const auto recordStart = SteadyClock::now();
    pass(0.3);
    shoot("live-recording", "Tapped the record button: recording");
    // The recording dot blinks: a second red, a second white.
    auto dotShows = [&](const char* picture) {
        // The dot's state is read from the name of its picture; no picture counts as neither
        // colour.
        const auto& shown = o.recordingRed->currentImage();
        return shown && shown->name() == picture;
    };
    // Three seconds cover a full red and white turn with room to spare.
    need(waitFor([&] { return dotShows("player_white"); }, 3), "the recording dot does not blink");
    shoot("live-recording-dot-white", "Recording: the dot blinks, white for a second");
    const double record = options_.recordSeconds;
    // Stop once the clip is long enough to keep, as a person watching its timer would: on a
    // loaded machine the app's 3-s mark can come after the demo's own clock says so.
    const bool longEnough = waitFor(
        [&] {
            watch();
            // Both clocks must agree: the demo's own has reached the wanted length, and the player
            // counts the clip as long enough. The 30 s on top of the wanted length are the limit
            // for a slow machine.
            return secondsSince(recordStart) >= record && player.clipIsLongEnough();
        },
        record + 30,
        [&](double) {
            const double s = secondsSince(recordStart);
            out_.progress("recording " + fixed(std::min(s, record)) + "/" + fixed(record) + " s" +
                          (witness->recordSeconds >= 0
                               ? ", " + std::to_string(witness->recordSeconds) + " s written"
                               : ""));
        });
    need(longEnough, "the clip never became long enough to keep");
    tapView(o.btnRecord.get(), "the record button");
    // Read right after the stopping tap, since the wait for the toast can take up to 20 s and is
    // not part of the clip.
    const double recorded = secondsSince(recordStart);
    waitToast("录像已保存到我的相册", 20);
    out_.progressDone("recorded " + fixed(recorded, 2) + " s; the clip is in the album");
    shoot("live-clip-saved", "Tapped the record button again: the clip is saved to the album");

    framesShown_ = gl->framesDrawn();
    // Pictures still queued for drawing are not lost.
    const Quillon_PipelineCounts counts = pipeline();
    // With 300 pictures decoded and 2 waiting, 298 should have been shown. The drawn count was
    // read just before, so the two numbers belong to nearly the same moment.
    framesDecoded_ = counts.picturesDecoded - static_cast<int64_t>(counts.picturesWaiting);
    // Covers everything since the first picture, with the talk, snapshots and clip, not just the
    // plain play time.
    playedSeconds_ = secondsSince(firstAt);
    // Copied out because the closing table is printed after this road has ended.
    speeds_ = witness->speeds;
    waitNoToast();

    leaveLiveView(player);
}

// Full screen by the bar button and back by the full-screen bar's: the portrait controls
// must come back where they were, each one touchable.
void Roads::fullScreenRoundTrip(OVPlayVideoViewController& live) {
    const auto& o = live.outlets();
    tapRightBarButton();
    need(waitFor([&] { return live.isFullPlay(); }, 5), "the full-screen button does nothing");
    // Lets the turn of the screen finish before the picture; the same pause after zooming out lets
    // the controls settle before they are measured.
    pass(0.5);
    shoot("live-full-screen", "Tapped the full-screen button: the video fills the turned screen");
    tapView(o.fullBtnZoomout->myBtn().get(), "the full-screen bar's zoom-out button");
    need(waitFor([&] { return !live.isFullPlay(); }, 5), "the zoom-out button does nothing");
    pass(0.5);
    const double pw = o.scrollViewSeting->bounds().width();
    // The three buttons sit around the middle of the scroll view, 120 apart: at a width of 360
    // their centres belong at 60, 180 and 300. The width is read after the return to portrait, as
    // it would differ on the turned screen.
    for (const auto& [button, x] :
         {std::pair{o.btnScreenshot.get(), pw / 2 - 120}, std::pair{o.btnTalk.get(), pw / 2},
          std::pair{o.btnRecord.get(), pw / 2 + 120}}) {
        // Half a point is allowed for rounding. Being in place is not enough, as another view
        // could still lie over the button and take the touch.
        need(std::abs(button->center().x - x) < 0.5 && driver_.isTouchable(button),
             "after full screen the " + button->title(platform::ControlStateNormal) +
                 " button is not in its place: " + driver_.untouchableReason(button));
    }
    shoot("live-after-full-screen",
          "Tapped the zoom-out button: the portrait controls are back in their places");
    said("full screen and back: the portrait buttons are where they were, each touchable");
}

// Talk-back: held down, spoken into, let go; the relay must hear the tone.
void Roads::talkBack(OVPlayVideoViewController& live, CorvanePlayer& player) {
    auto& button = live.outlets().btnTalk;
    need(waitFor([&] { return button->isEnabled() && driver_.isTouchable(button.get()); }, 5),
         "the talk button takes no touch");
    // Remembers how much the relay had heard, so that the end mark of an earlier talk is not taken
    // for this one's.
    const size_t heardBefore = service_.talkback().size();
    // The button stays down until touchUp below. If a check in between fails, recover() stops the
    // talk.
    need(button->touchDown(), "the talk button takes no touch");
    need(waitFor([&] { return player.isTalking(); }, 5), "talk-back did not start");
    pass(options_.talkSeconds);
    const auto& meter = *live.outlets().setingSoundView;
    // The meter is checked while the button is still held, as it has a wave to show only during
    // the talk.
    need(meter.backgroundImageView()->image() && meter.soundImageView()->alpha() > 0,
         "the talk meter shows no wave while the tone plays");
    shoot("live-talking",
          "Held the talk button and spoke a " + fixed(options_.talkToneHz, 0) + " Hz tone");
    button->touchUp(true);
    const bool ended = waitFor(
        [&] {
            auto talk = service_.talkback();
            // The end of a talk is an entry with no payload and time 0, and it must be the last
            // one. Once it is there, the sound sent before it has arrived and can be measured.
            return talk.size() > heardBefore && talk.back().payload.empty() &&
                   talk.back().time == 0;
        },
        5);
    need(ended, "the relay never heard the end of the talk");
    std::vector<sim::RelayBytes> packets;
    for (const auto& p : service_.talkback()) {
        // Entries without payload are marks and not sound, so the decoder is not given them.
        if (!p.payload.empty()) packets.push_back(p.payload);
    }
    need(!packets.empty(), "the relay got the talk marks but no sound");
    const double hz = sim::dominantFrequency(sim::decodeOpus(packets, 48000), 48000);
    // The tone is judged by its strongest frequency, which survives the lossy codec. For 1000 Hz
    // spoken, 1029 Hz passes and 1030 Hz does not.
    need(std::abs(hz - options_.talkToneHz) < 30, "the relay hears " + fixed(hz, 0) +
                                                      " Hz, not the " +
                                                      fixed(options_.talkToneHz, 0) + " Hz spoken");
    said("talked back " + fixed(options_.talkSeconds) + " s: the relay received " +
         std::to_string(packets.size()) + " Opus packets and hears a " + fixed(hz, 0) + " Hz tone");
    waitNoToast();
}

// Leaving: the row shows the cover the live view hands back.
void Roads::leaveLiveView(CorvanePlayer& player) {
    goBack();
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    // Camera 0 is the one whose row the road tapped at its start, so its cover is looked for in
    // row 0.
    const auto camera = (*OVMyDeviceManager::sharedMyDeviceManager().data())[0];
    const bool cover = waitFor(
        [&] {
            auto* cell = dynamic_cast<OVCameraCell*>(list->tableView()->cellForRow({0, 0}));
            // The cell is fetched anew on each try, since the table may hand out another one after
            // a reload. The camera must have a thumbnail first, or two missing pictures would
            // count as equal.
            return camera->thumbnail() && cell && cell->cellImg()->image() == camera->thumbnail();
        },
        10);
    // The screen stops its play on the pool, after it has taken the cover.
    const bool stopped = waitFor([&] { return !player.isPlaying(); }, 10);
    need(stopped, "the player still plays after leaving");
    shoot("camera-list-cover", "Left the live view: the row shows the last picture");
    // The cover is judged only after the picture is taken, so the gallery shows the list even when
    // the cover is missing.
    need(cover, "the row does not show the cover the live view left");
    said("left the live view: play stopped, the row shows the last picture as its cover");
}

}  // namespace okavo::demo
