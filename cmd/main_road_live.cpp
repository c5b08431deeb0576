// The main road's live play: "/app/play", the engine's first picture, video and sound,
// talk-back, a snapshot and a clip.

#include "cmd/main_road_kit.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/foundation/ov_temp_files.h"
#include "app/model/ov_device_info.h"
#include "app/service/ov_master_server_manager.h"
#include "cmd/media_checks.h"
#include "engine/quillon.h"
#include "platform/foundation/paths.h"
#include "platform/ui/image.h"

namespace okavo::road {

// Plays the chosen camera through the engine and proves each stage before the next one starts. The
// service's reply becomes PlayParameters, a LiveSession opens with them, and the later steps work
// on that one session through live_, reading its statistics while pump keeps the main loop
// turning. A step returns an exit code, and the first one other than kExitOk ends the sequence.
// Relay checks stand between the steps, so a lost link is reported as such and not as a failed
// snapshot or clip. The session is closed after its last use and its final figures are kept.
int Road::playLive() {
    const std::string sn = camera_->sn().value_or("");
    out_.step(3, kSteps, "Play \"" + camera_->title().value_or(sn) + "\" (" + sn + ") live");
    const auto requested = SteadyClock::now();
    PlayParameters params;
    if (int code = requestPlay(sn, &params); code != kExitOk) return code;

    live_ = std::make_unique<LiveSession>();
    std::string why;
    if (!live_->open(params, &why)) return abandon(kExitFailed, "the engine: " + why);
    out_.note("engine player " + std::to_string(live_->handle()) +
              " open; live play started, audio 48000 Hz mono, " +
              (live_->soundOn() ? "sound on (OpenAL)"
                                : "but no sound output could be opened: pictures only"));
    if (int code = awaitFirstPicture(params, requested); code != kExitOk) return code;
    if (int code = playAndTalkBack(); code != kExitOk) return code;

    // Snapshot, then clip, in the temporary folder.
    const std::filesystem::path tmp = OVTempFiles::folder();
    const std::string base = platform::safePathComponent(sn);
    if (int code = stopIfRelayLost("no snapshot or clip was made"); code != kExitOk) return code;
    if (int code = takeSnapshot(tmp, base); code != kExitOk) return code;
    if (int code = stopIfRelayLost("no clip was made"); code != kExitOk) return code;
    if (int code = recordClip(tmp, base); code != kExitOk) return code;

    // The dereference holds because awaitFirstPicture returns kExitOk just when a picture has
    // come. The order below matters: the time is read before closing, the statistics after it so
    // that they take in the close, and reset() comes last because it destroys the session they are
    // read from.
    playedSeconds_ = secondsSince(*live_->firstPictureAt());
    live_->close();
    stats_ = live_->stats();
    live_.reset();
    out_.note("stopped sound, stopped play, closed the player");
    return kExitOk;
}

// Fills *played once the reply has been accepted; on a timeout, a failure or a refusal it is left
// as it was.
int Road::requestPlay(const std::string& sn, PlayParameters* played) {
    auto result = std::make_shared<Outcome<Dict>>();
    OVMasterServerManager::sharedMaster().playSetupSN(sn, 0, answeredInto(result),
                                                      failedInto(result));
    const double deadline = config_.requestTimeout + 2;
    if (!pump([result] { return result->done; }, deadline)) {
        return abandon(kExitTimeout,
                       "\"/app/play\": no answer within " + fixed(deadline, 0) + " s");
    }
    if (!result->ok) {
        return abandon(exitCodeFor(result->error),
                       "\"/app/play\" failed: " + describeFailure(result->error));
    }
    const Dict& reply = result->value;
    // A call can succeed and still carry a refusal, so the reply's own code has to be 0 before its
    // fields are used.
    if (codeOf(reply) != 0) {
        return abandon(kExitFailed, "\"/app/play\" refused: " + describeFailure(reply));
    }
    PlayParameters& params = *played;
    params.sn = sn;
    params.sig = reply["sig"].describe();
    params.playKey = reply["playKey"].describe();
    // A number is as good as its decimal text.
    params.relayId = reply["relayId"].describe();
    // Hosts are joined with commas: "a" and "b" give "a,b". The first finds the string empty and
    // so gets no comma in front. A reply without an array adds no host.
    if (reply["relay"].isArray()) {
        for (const Value& host : reply["relay"].elements()) {
            if (!params.relays.empty()) params.relays += ",";
            params.relays += host.describe();
        }
    }
    // The signature and the play key are shown as one total length, not as text: 32 and 16
    // characters print as 48.
    out_.note("play parameters from \"/app/play\": relays " + params.relays + ", relay id " +
              params.relayId + ", signature and play key " +
              std::to_string(params.sig.size() + params.playKey.size()) + " characters");
    return kExitOk;
}

int Road::awaitFirstPicture(const PlayParameters& params, SteadyClock::time_point requested) {
    // First picture: counted from the moment "/app/play" was sent.
    const double left = config_.firstPictureTimeout - secondsSince(requested);
    // Waits no longer once the engine has given the relay up: no picture can come then.
    const bool shown = pump(
        [this] {
            return live_->firstPictureAt().has_value() || live_->stats().relayLostCause != 0;
        },
        std::max(0.0, left),
        [&](double) {
            const LiveStats s = live_->stats();
            out_.progress("waiting for the first picture... " + fixed(secondsSince(requested)) +
                          " s" + (s.relayLinked ? ", relay linked" : ", relay not linked"));
        });
    // The pump also returns true when the relay was given up, so shown alone does not mean a
    // picture. This test therefore comes before the timeout, and a picture that did arrive
    // outweighs a later loss.
    if (const LiveStats s = live_->stats(); !live_->firstPictureAt() && s.relayLostCause != 0) {
        return abandon(kExitFailed, std::string("no picture: the engine gave the relay at ") +
                                        params.relays + " up (" +
                                        Quillon_RelayLostCauseText(s.relayLostCause) + ") after " +
                                        fixed(secondsSince(requested)) + " s");
    }
    // Here neither a picture nor a final loss came in time. The link flag separates a relay that
    // was reached but stayed silent from one that did not link.
    if (!shown) {
        const LiveStats s = live_->stats();
        return abandon(
            kExitTimeout,
            "no picture within " + fixed(config_.firstPictureTimeout, 0) +
                " s of the play request (" +
                (s.relayLinked ? "the relay linked but sent no picture"
                               : "the relay at " + params.relays + " ports " +
                                     std::to_string(config_.relayVideoPorts[0]) + "/" +
                                     std::to_string(config_.relayVideoPorts[1]) + " never linked") +
                ")");
    }
    // Uses the session's own time stamp, not the present time, so the delay until the pump noticed
    // the picture is not counted.
    firstPictureSeconds_ =
        std::chrono::duration<double>(*live_->firstPictureAt() - requested).count();
    {
        const LiveStats s = live_->stats();
        out_.progressDone("first picture after " + fixed(*firstPictureSeconds_ * 1000, 0) +
                          " ms: " + std::to_string(s.width) + "x" + std::to_string(s.height));
    }
    return kExitOk;
}

std::string Road::relayLoss() {
    // Brings the session's view of the relay up to date before the figures are read; without it a
    // recent loss or recovery could be missed.
    live_->watchRelay();
    const LiveStats s = live_->stats();
    const auto first = live_->firstPictureAt();
    // Without a recorded loss there is nothing to tell, and without a first picture there is no
    // zero point for the times below.
    if (!s.relayLostAt || !first) return "";
    // relayLostAt can still be set after the link has come back, so a working link counts as no
    // loss. Once the engine has given a cause, the loss stands even if the link flag is set.
    if (s.videoLinked && s.relayLostCause == 0) return "";
    std::string text = "the relay was lost " +
                       fixed(std::chrono::duration<double>(*s.relayLostAt - *first).count()) +
                       " s into play";
    if (s.relayLostError != 0) {
        text += " (" + s.relayLostText + ", error " + std::to_string(s.relayLostError) + ")";
    }
    if (s.relayLostCause != 0) {
        return text + " and the engine gave it up (" +
               Quillon_RelayLostCauseText(s.relayLostCause) + ")";
    }
    // Both times count from the first picture, so their difference is the length of the outage:
    // lost at 12.5 s and not back at 20 s means 7.5 s without the relay.
    return text + " and is not back " + fixed(secondsSince(*first)) + " s into play";
}

// Turns the loss text into an exit code for the step about to start. kExitOk means that the link
// holds at this moment; it says nothing about the step that follows, which is why later steps ask
// again.
int Road::stopIfRelayLost(const std::string& notDone) {
    const std::string lost = relayLoss();
    if (lost.empty()) return kExitOk;
    return abandon(kExitFailed, lost + ": " + notDone);
}

int Road::playAndTalkBack() {
    // Video and sound.
    const auto playStart = SteadyClock::now();
    // The condition is constantly false, so the pump runs for the whole play time and its result
    // is of no use. A relay lost on the way does not cut this short; it is judged afterwards.
    pump([] { return false; }, options_.playSeconds,
         [&](double s) {
             live_->watchRelay();
             const LiveStats st = live_->stats();
             // The cap keeps a late tick from showing more than the whole, such as 10.1 of 10 s.
             out_.progress("playing " + fixed(std::min(s, options_.playSeconds)) + "/" +
                           fixed(options_.playSeconds) + " s: " + std::to_string(st.framesShown) +
                           " frames shown, " + fixed(st.lastKbps, 0) + " kbit/s");
         });
    {
        live_->watchRelay();
        const LiveStats st = live_->stats();
        std::string played = "played " + fixed(secondsSince(playStart)) + " s of video" +
                             (live_->soundOn() ? " and sound: " : ": ") +
                             std::to_string(st.framesShown) + " frames shown";
        // Both times are optional and are tested before use. The addition appears just when a loss
        // was recorded, since the played time alone would then suggest pictures up to the end.
        if (st.lastPictureAt && st.relayLostAt) {
            // Not the whole time: say where the pictures ended.
            played += ", the last " + fixed(secondsSince(*st.lastPictureAt)) + " s ago";
        }
        out_.progressDone(played);
    }
    if (int code = stopIfRelayLost("no talk-back, snapshot or clip was made"); code != kExitOk) {
        return code;
    }
    // Talk-back has a link flag of its own, so the relay check above can pass while this one
    // fails. It is tested before the tone starts, which keeps the words "nothing was sent" true.
    if (!live_->stats().voiceLinked) {
        return abandon(kExitFailed,
                       "talk-back: the relay's talk-back session is not linked, nothing was sent");
    }

    // Talk-back: a tone, paced as a microphone would deliver it.
    out_.progress("talking back a " + fixed(options_.talkToneHz, 0) + " Hz tone for " +
                  fixed(options_.talkSeconds) + " s...");
    // The count is in buffers of 40 ms, so 2 s of tone come to about 50.
    const int buffers = live_->talkTone(options_.talkToneHz, options_.talkSeconds);
    std::string heard;
    if (options_.witness) {
        // The condition also stores what the witness heard, and the wait ends at the first text
        // that is not empty. After 3 s of silence the road goes on: heard stays empty and is left
        // out of the report, with no failure.
        pump([&] { return !(heard = options_.witness->talkBackHeard()).empty(); }, 3.0);
    }
    live_->watchRelay();
    // Tested again after sending, because a link lost during the tone means part of it may not
    // have arrived. Either link counts; when the relay itself still holds, lost is empty and the
    // message names the talk-back session instead.
    if (const LiveStats st = live_->stats(); !st.voiceLinked || !relayLoss().empty()) {
        const std::string lost = relayLoss();
        return abandon(kExitFailed,
                       "talk-back: " + std::to_string(buffers) +
                           " microphone buffers of 40 ms encoded, but " +
                           (lost.empty() ? "the relay's talk-back session was lost" : lost) +
                           ", so not all reached it; no snapshot or clip was made");
    }
    out_.progressDone(
        "talked back " + fixed(options_.talkSeconds) + " s: " + std::to_string(buffers) +
        " microphone buffers of 40 ms encoded and sent" + (heard.empty() ? "" : "; " + heard));
    return kExitOk;
}

int Road::takeSnapshot(const std::filesystem::path& tmp, const std::string& base) {
    // BMP from the engine, then JPEG.
    const std::filesystem::path bmp = tmp / (base + ".bmp");
    const std::filesystem::path jpg = tmp / (base + ".jpg");
    // The engine writes the BMP to disk, and the JPEG is made from that file read back, so a BMP
    // that does not decode ends the step here.
    if (int rc = Quillon_Snap(live_->handle(), bmp.c_str()); rc != 0) {
        return abandon(kExitFailed,
                       "snapshot: the engine wrote no picture (" + std::to_string(rc) + ")");
    }
    platform::ImagePtr picture = platform::Image::fromFile(bmp);
    if (!picture) return abandon(kExitFailed, "snapshot: " + bmp.string() + " does not decode");
    const std::vector<uint8_t> jpeg = picture->encodeJpeg(0.7);
    // The order of the tests matters: nothing is written from an empty encoding, and the JPEG is
    // read back only after its write succeeded. That last read proves that the file decodes.
    if (jpeg.empty() || !platform::writeFileAtomically(jpg, jpeg) ||
        !platform::Image::fromFile(jpg)) {
        return abandon(kExitFailed, "snapshot: could not write " + jpg.string());
    }
    // Both files are noted together once the JPEG has passed, so a failed JPEG leaves the BMP out
    // of the list too.
    wrote("snapshot (BMP)", bmp);
    wrote("snapshot (JPEG)", jpg);
    // The size is divided as a whole number and rounds down: 2047 bytes show as 1 KB.
    out_.note("snapshot: " + std::to_string(picture->pixelWidth()) + "x" +
              std::to_string(picture->pixelHeight()) + " BMP, then JPEG (" +
              std::to_string(jpeg.size() / 1024) +
              " KB); this road plays through the engine directly, so they stay in the "
              "temporary folder (the demo takes them on the live view, into the album)");
    return kExitOk;
}

int Road::recordClip(const std::filesystem::path& tmp, const std::string& base) {
    const std::filesystem::path mp4 = tmp / (base + ".mp4");
    if (int rc = Quillon_StartRecord(live_->handle(), 3, mp4.c_str()); rc != 0) {
        return abandon(kExitFailed,
                       "recording: the engine refused to start (" + std::to_string(rc) + ")");
    }
    const auto recordStart = SteadyClock::now();
    // As with playing, the pump runs its full time whatever happens to the relay; the loss is
    // looked at after the recording has been stopped.
    pump([] { return false; }, options_.recordSeconds,
         [&](double s) {
             // A negative recordSeconds means there is no written length to show, so that part is
             // left out.
             const LiveStats st = live_->stats();
             out_.progress("recording " + fixed(std::min(s, options_.recordSeconds)) + "/" +
                           fixed(options_.recordSeconds) + " s" +
                           (st.recordSeconds >= 0
                                ? ", " + std::to_string(st.recordSeconds) + " s written"
                                : ""));
         });
    // The result is kept and not judged at once: the recording is stopped first in any case, and a
    // lost relay is the better explanation for a bad result.
    const int stopped = Quillon_StopRecord(live_->handle());
    // Measured after the stop call has returned, so it includes the time the engine took for it.
    const double recorded = secondsSince(recordStart);
    // A lost relay fails the clip even when the engine stopped with 0; a result other than 0 is
    // added in brackets.
    if (const std::string lost = relayLoss(); !lost.empty()) {
        return abandon(kExitFailed, "recording: " + lost + ", so the clip could not be finished" +
                                        (stopped != 0 ? " (" + std::to_string(stopped) + ")" : ""));
    }
    if (stopped != 0) {
        return abandon(kExitFailed, "recording: the engine could not finish the clip (" +
                                        std::to_string(stopped) + ")");
    }
    std::string probeError;
    // Codec, size and length come from the finished file and not from the engine's word. The
    // report gives the clock time and the file's own length side by side, as the two can differ.
    std::optional<ClipInfo> clip = probeClip(mp4, &probeError);
    if (!clip) return abandon(kExitFailed, "recording: " + probeError);
    wrote("clip (MP4)", mp4);
    // A clip without an audio codec is reported as having no sound and still counts as a success.
    out_.progressDone(
        "clip: " + fixed(recorded) + " s recorded; the file holds " + clip->videoCodec + " " +
        std::to_string(clip->width) + "x" + std::to_string(clip->height) +
        (clip->audioCodec.empty()
             ? " and no sound"
             : " + " + clip->audioCodec + " " + std::to_string(clip->sampleRate) + " Hz") +
        ", " + fixed(clip->seconds) + " s");
    return kExitOk;
}

}  // namespace okavo::road
