/*
 * Reads what a film file holds and plays it against a clock, with its pictures in a view and its
 * sound through an AudioPlayer. The file is probed and decoded on the global queue, and the result
 * comes to loaded() on the main loop, where the playing state is kept. The position is not counted
 * up anywhere: it is worked out from an anchor position, the time it was set and the rate, so the
 * anchor must be renewed before the rate or repeat mode changes. One timer waits for the end and
 * another for the next picture; both are set again whenever the position jumps. Changes of state
 * and the finish go out as notifications, which is also how the full-screen controller learns when
 * to close.
 */
#include "platform/media/movie_player.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/foundation/log.h"
#include "platform/media/audio_player.h"
#include "platform/media/movie_decoder.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/window.h"

namespace platform {

// ---- probing --------------------------------------------------------------------------

std::optional<MovieInfo> probeMovie(const std::filesystem::path& path, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<MovieInfo> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail("no movie at " + path.string());
    AVFormatContext* ctx = nullptr;
    int rc = avformat_open_input(&ctx, path.c_str(), nullptr, nullptr);
    // A failed open frees the context itself, so there is nothing to close here, unlike in the
    // failure below.
    if (rc < 0) {
        char buf[128];
        av_strerror(rc, buf, sizeof buf);
        return fail(std::string("cannot open the movie: ") + buf);
    }
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return fail("cannot read the movie's streams");
    }
    MovieInfo info;
    double longest = 0;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* s = ctx->streams[i];
        // The longest stream stands in when the container gives no length: 180000 ticks of 1/90000
        // s make 2 s.
        if (s->duration != AV_NOPTS_VALUE && s->time_base.den > 0) {
            longest = std::max(longest, double(s->duration) * av_q2d(s->time_base));
        }
        // The first video stream gives the size; later ones are ignored.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !info.hasVideo) {
            info.hasVideo = true;
            info.naturalSize = {double(s->codecpar->width), double(s->codecpar->height)};
        }
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) info.hasAudio = true;
    }
    info.duration = ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0
                        ? double(ctx->duration) / AV_TIME_BASE
                        : longest;
    // `info` holds plain copies, so the file can be closed before the result is judged.
    avformat_close_input(&ctx);
    if (!info.hasVideo && !info.hasAudio) return fail("the file holds no picture and no sound");
    // Written as a negation so that a NaN is refused too. A length above zero matters later, where
    // positions are wrapped and clamped by it.
    if (!(info.duration > 0) || !std::isfinite(info.duration))
        return fail("the movie has no length");
    return info;
}

// ---- MoviePlayerController ------------------------------------------------------------

namespace {

std::filesystem::path pathOf(const std::string& url) {
    if (url.rfind("file://", 0) == 0) {
        std::string rest = url.substr(7);
        if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
        return rest;
    }
    return url;
}

ContentMode contentModeFor(MovieScalingMode m) {
    switch (m) {
        case MovieScalingMode::None:
            return ContentMode::Center;
        case MovieScalingMode::AspectFit:
            return ContentMode::ScaleAspectFit;
        case MovieScalingMode::AspectFill:
            return ContentMode::ScaleAspectFill;
        case MovieScalingMode::Fill:
            break;
    }
    return ContentMode::ScaleToFill;
}

}  // namespace

// What reading the file found, handed from the global queue to the main loop.
struct MoviePlayerController::Loaded {
    // Empty when the film cannot be played, with the reason in `error`. A missing sound is no such
    // failure: `sound` is then null and soundError says why.
    std::optional<MovieInfo> info;
    std::string error;
    std::shared_ptr<MovieDecoder> decoder;
    std::shared_ptr<const PcmSound> sound;
    std::string soundError;
};

MoviePlayerController::MoviePlayerController(std::string contentURL)
    : url_(std::move(contentURL)), path_(pathOf(url_)) {}

MoviePlayerController::~MoviePlayerController() {
    endTimer_.cancel();
    pictureTimer_.cancel();
    if (soundPlayer_) soundPlayer_->stop();
}

// The observers need shared_from_this(), which works only once a shared_ptr owns the player, so
// they cannot be set up in the constructor.
std::shared_ptr<MoviePlayerController> MoviePlayerController::make(std::string contentURL) {
    auto p = std::make_shared<MoviePlayerController>(std::move(contentURL));
    p->observeDefaults();
    return p;
}

void MoviePlayerController::observeDefaults() {
    // The flag keeps a second call from bringing back an observer that stopObserving() has
    // removed.
    if (observed_) return;
    observed_ = true;
    // The handlers hold the player weakly, so observing does not keep it alive.
    std::weak_ptr<MoviePlayerController> weak =
        std::static_pointer_cast<MoviePlayerController>(shared_from_this());
    // Only this player's own finish counts here; the background notification below is taken from
    // whoever posts it.
    own_[kMoviePlayerPlaybackDidFinishNotification] = NotificationCenter::shared().observe(
        kMoviePlayerPlaybackDidFinishNotification, this, [weak](const Notification&) {
            if (auto self = weak.lock()) self->fullscreen_ = false;
        });
    own_[kApplicationDidEnterBackgroundNotification] = NotificationCenter::shared().observe(
        kApplicationDidEnterBackgroundNotification, [weak](const Notification&) {
            auto self = weak.lock();
            if (self && self->state_ == MoviePlaybackState::Playing) self->pause();
        });
}

void MoviePlayerController::stopObserving(const std::string& name) {
    // Sets the observers up first if need be; otherwise a later prepareToPlay() would register the
    // one being removed.
    observeDefaults();
    own_.erase(name);
}

bool MoviePlayerController::isObserving(const std::string& name) const {
    auto it = own_.find(name);
    return it != own_.end() && it->second.isActive();
}

// The views are made on first use, by a caller or by the first picture drawn. A scaling mode set
// before that is picked up here.
std::shared_ptr<View> MoviePlayerController::view() {
    if (!view_) {
        view_ = std::make_shared<View>();
        view_->setBackgroundColor(Color::black());
        view_->setClipsToBounds(true);
        pictureView_ = std::make_shared<ImageView>();
        pictureView_->setFrame(view_->bounds());
        pictureView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        pictureView_->setContentMode(contentModeFor(scalingMode_));
        pictureView_->setUserInteractionEnabled(false);
        view_->addSubview(pictureView_);
    }
    return view_;
}

void MoviePlayerController::setScalingMode(MovieScalingMode m) {
    scalingMode_ = m;
    if (pictureView_) pictureView_->setContentMode(contentModeFor(m));
}

void MoviePlayerController::setRepeatMode(MovieRepeatMode m) {
    // Re-anchor so the position stays where it is.
    if (state_ == MoviePlaybackState::Playing) freezeClock();
    // The old mode must still hold while freezeClock() reads the position, since it decides what
    // happens past the end: in a 10 s film a raw position of 10.2 is 0.2 when looping and 10 when
    // not.
    repeatMode_ = m;
    if (state_ == MoviePlaybackState::Playing) startClock();
}

void MoviePlayerController::prepareToPlay() {
    OKAVO_ASSERT_MAIN_THREAD();
    observeDefaults();
    // One load at a time, and none once the file has been read. A failure counts as read too,
    // because loadError_ stays set.
    if (loading_ || info_ || !loadError_.empty()) return;
    loading_ = true;
    std::weak_ptr<MoviePlayerController> weak =
        std::static_pointer_cast<MoviePlayerController>(shared_from_this());
    auto path = path_;
    // The work takes a copy of the path and a weak pointer, so it touches no member off the main
    // loop and the player may go away meanwhile.
    globalQueue().async([weak, path] {
        auto result = std::make_shared<Loaded>();
        result->info = probeMovie(path, &result->error);
        // A film whose pictures do not decode is not played at all.
        if (result->info && result->info->hasVideo) {
            result->decoder = MovieDecoder::open(path, &result->error);
            // Without `info`, loaded() takes its failure branch and reports the decoder's reason.
            if (!result->decoder) result->info.reset();
        }
        if (result->info && result->info->hasAudio) {
            PcmSound pcm;
            if (decodeSoundFile(path, pcm, &result->soundError))
                result->sound = std::make_shared<const PcmSound>(std::move(pcm));
        }
        mainQueue().async([weak, result] {
            if (auto self = weak.lock()) self->loaded(*result);
        });
    });
}

void MoviePlayerController::loaded(const Loaded& result) {
    loading_ = false;
    // Observers of the notifications below may let go of the player; this reference keeps it alive
    // to the end of the method.
    auto keep = shared_from_this();
    const auto& info = result.info;
    if (!info) {
        loadError_ = result.error.empty() ? "cannot read the movie" : result.error;
        console("movie player: " + loadError_);
        // Cleared before the finish goes out, so observers find no play still waiting.
        playWhenLoaded_ = false;
        finish(MovieFinishReason::PlaybackError, loadError_);
        return;
    }
    info_ = info;
    decoder_ = result.decoder;
    sound_ = result.sound;
    // The film still plays, silent.
    if (info->hasAudio && !sound_) console("movie player: no sound: " + result.soundError);
    // A new decoder already stands at its first picture, so only a position past the start needs a
    // seek.
    seekPending_ = anchorPosition_ > 0;
    showPictures();
    // Set before the notifications, so that their observers read the new state.
    loadState_ = MovieLoadStatePlayable | MovieLoadStatePlaythroughOK;
    NotificationCenter::shared().post(kMovieDurationAvailableNotification, this);
    NotificationCenter::shared().post(kMoviePlayerLoadStateDidChangeNotification, this);
    // An observer may already have started the film; play() then returns without doing anything.
    if (playWhenLoaded_ || shouldAutoplay_) {
        playWhenLoaded_ = false;
        play();
    }
}

// While not playing, the anchor is the position itself. Otherwise an anchor of 3 set 2 s ago at
// rate 1.5 gives 6; in a 5 s film that is 1 when looping and 5 when not.
double MoviePlayerController::currentPlaybackTime() const {
    double d = duration();
    if (state_ != MoviePlaybackState::Playing) return anchorPosition_;
    double pos = anchorPosition_ + (monotonicNow() - anchorTime_) * rate_;
    if (d <= 0) return 0;
    if (repeatMode_ == MovieRepeatMode::One) return std::fmod(pos, d);
    return std::min(pos, d);
}

void MoviePlayerController::setCurrentPlaybackTime(double seconds) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!std::isfinite(seconds)) return;
    double d = duration();
    anchorPosition_ = d > 0 ? std::clamp(seconds, 0.0, d) : 0;
    anchorTime_ = monotonicNow();
    // The decoder goes only forward by itself, so showPictures() must seek before it draws.
    seekPending_ = true;
    if (state_ == MoviePlaybackState::Playing) {
        // The end timer still waits for the old position, and the sound still plays from it, so
        // both start again from the new anchor.
        scheduleEnd();
        startOutputs();
    } else {
        // The player shows the picture it was moved to.
        showPictures();
    }
}

double MoviePlayerController::currentPlaybackRate() const {
    return state_ == MoviePlaybackState::Playing ? rate_ : 0;
}

void MoviePlayerController::setCurrentPlaybackRate(double rate) {
    // A rate that is not above zero pauses and leaves rate_ alone, so the next play() goes on at
    // the last usable speed.
    if (!std::isfinite(rate) || rate <= 0) {
        pause();
        return;
    }
    if (state_ == MoviePlaybackState::Playing) {
        // The time played so far must be settled at the old rate. Without this, going from 1 to 2
        // after 4 s would move the position from 4 to 8.
        freezeClock();
        rate_ = rate;
        startClock();
        // The sound has to be looked at again as well, because it plays only at rate 1.
        startOutputs();
        return;
    }
    rate_ = rate;
    play();
}

void MoviePlayerController::play() {
    OKAVO_ASSERT_MAIN_THREAD();
    // Not loaded yet: the wish is remembered and loaded() carries it out. pause() and stop()
    // withdraw it.
    if (!info_) {
        playWhenLoaded_ = true;
        prepareToPlay();
        return;
    }
    if (state_ == MoviePlaybackState::Playing) return;
    // Playing again from the end starts over.
    if (anchorPosition_ >= duration()) {
        anchorPosition_ = 0;
        seekPending_ = true;
    }
    startClock();
    // Set before startOutputs(), which would otherwise start no sound and wait for no next
    // picture. setState() then posts the change once everything runs.
    state_ = MoviePlaybackState::Playing;
    startOutputs();
    setState(MoviePlaybackState::Playing);
}

void MoviePlayerController::pause() {
    OKAVO_ASSERT_MAIN_THREAD();
    playWhenLoaded_ = false;
    if (state_ != MoviePlaybackState::Playing) return;
    // Must come before the state changes: once not playing, currentPlaybackTime() returns the
    // anchor, and the time since the last start would be lost.
    freezeClock();
    stopOutputs();
    setState(MoviePlaybackState::Paused);
}

void MoviePlayerController::stop() {
    OKAVO_ASSERT_MAIN_THREAD();
    playWhenLoaded_ = false;
    endTimer_.cancel();
    stopOutputs();
    if (anchorPosition_ != 0) seekPending_ = true;
    anchorPosition_ = 0;
    // Stopping a player that is already stopped posts no change.
    if (state_ != MoviePlaybackState::Stopped) setState(MoviePlaybackState::Stopped);
}

void MoviePlayerController::exitByUser() {
    // Stops first, so observers of the finish find the player already stopped.
    stop();
    finish(MovieFinishReason::UserExited);
}

void MoviePlayerController::startClock() {
    anchorTime_ = monotonicNow();
    scheduleEnd();
}

void MoviePlayerController::freezeClock() {
    // Reads the running position into the anchor first; setting anchorTime_ before that would
    // throw the elapsed time away.
    anchorPosition_ = currentPlaybackTime();
    anchorTime_ = monotonicNow();
    endTimer_.cancel();
}

void MoviePlayerController::scheduleEnd() {
    endTimer_.cancel();
    double d = duration();
    // Without a length or a forward rate there is no end to wait for.
    if (d <= 0 || rate_ <= 0) return;
    double pos = currentPlaybackTime();
    double left = repeatMode_ == MovieRepeatMode::One ? d - std::fmod(pos, d) : d - pos;
    std::weak_ptr<MoviePlayerController> weak =
        std::static_pointer_cast<MoviePlayerController>(shared_from_this());
    // The wait is in real time: at position 4 of 10 s and rate 2 it is 3 s. The timer holds the
    // player weakly and does not keep it alive.
    endTimer_ = mainQueue().after(std::max(0.0, left / rate_), [weak] {
        if (auto self = weak.lock()) self->reachedEnd();
    });
}

void MoviePlayerController::reachedEnd() {
    if (state_ != MoviePlaybackState::Playing) return;
    if (repeatMode_ == MovieRepeatMode::One) {
        // Loops without a finish: the clock goes on from the start.
        anchorPosition_ = 0;
        anchorTime_ = monotonicNow();
        scheduleEnd();
        // The decoder has run to the end of the film and must go back for the next round;
        // startOutputs() does the seek and starts the sound again.
        seekPending_ = true;
        startOutputs();
        return;
    }
    endTimer_.cancel();
    // The pictures due by the end are drawn; the last one stays.
    showPictures();
    // Has to follow showPictures(), which may set the picture timer again while the state is still
    // Playing.
    stopOutputs();
    // The anchor rests exactly at the end, by which play() knows that it should start over.
    anchorPosition_ = duration();
    setState(MoviePlaybackState::Stopped);
    finish(MovieFinishReason::PlaybackEnded);
}

void MoviePlayerController::startOutputs() {
    showPictures();
    startSound();
}

void MoviePlayerController::stopOutputs() {
    pictureTimer_.cancel();
    stopSound();
}

// Draws the picture due now and, while playing, waits on the clock for the next one.
void MoviePlayerController::showPictures() {
    // This runs from seeks and rate changes as well as from its own timer, so an earlier wait is
    // dropped and two never run side by side.
    pictureTimer_.cancel();
    if (!decoder_) return;
    // Read once, so that the seek, the picture taken and the wait all go by the same moment.
    const double position = currentPlaybackTime();
    if (seekPending_) {
        seekPending_ = false;
        if (!decoder_->seek(position)) {
            console("movie player: the film cannot be read again");
            // The pictures end here, but the clock and the sound do not depend on the decoder and
            // go on.
            decoder_.reset();
            return;
        }
    }
    if (decoder_->advanceTo(position)) {
        // Makes the views if nobody has asked for them yet; pictureView_ would be null without
        // this.
        view();
        pictureView_->setImage(decoder_->picture());
    }
    if (state_ != MoviePlaybackState::Playing || rate_ <= 0) return;
    const auto next = decoder_->nextTime();
    // Pictures due after the film's length are not waited for, as the end timer comes first.
    if (!next || *next > duration()) return;
    std::weak_ptr<MoviePlayerController> weak =
        std::static_pointer_cast<MoviePlayerController>(shared_from_this());
    // A picture due at 2.04 with the position at 2.00 and rate 2 is waited for 0.02 s. If the
    // timer comes late, advanceTo() passes over the pictures missed, so the film does not fall
    // behind its clock.
    pictureTimer_ = mainQueue().after(std::max(0.0, (*next - position) / rate_), [weak] {
        if (auto self = weak.lock()) self->showPictures();
    });
}

// The sound from the position on; only at the film's own speed.
void MoviePlayerController::startSound() {
    stopSound();
    if (!sound_ || state_ != MoviePlaybackState::Playing || rate_ != 1) return;
    const size_t channels = size_t(sound_->channels);
    // The cast cuts down to a whole frame before the channels are multiplied in, so playback
    // starts on the first channel: 1.5 s of stereo at 44100 is frame 66150, sample 132300.
    const size_t first = size_t(std::max(0.0, currentPlaybackTime()) * sound_->rate) * channels;
    if (channels == 0 || first >= sound_->samples.size()) return;
    PcmSound rest;
    rest.rate = sound_->rate;
    rest.channels = sound_->channels;
    // An AudioPlayer plays its sound from the beginning, so a start in the middle needs a player
    // made of the remaining samples.
    rest.samples.assign(sound_->samples.begin() + std::ptrdiff_t(first), sound_->samples.end());
    soundPlayer_ = std::make_shared<AudioPlayer>(path_, std::move(rest));
    // The film goes on without sound, since its clock does not depend on it.
    if (!soundPlayer_->play()) console("movie player: no sound output");
}

void MoviePlayerController::stopSound() {
    if (soundPlayer_) soundPlayer_->stop();
    soundPlayer_.reset();
}

void MoviePlayerController::setState(MoviePlaybackState s) {
    // Stored before posting, so that an observer who asks for the state gets the new one.
    state_ = s;
    NotificationCenter::shared().post(kMoviePlayerPlaybackStateDidChangeNotification, this);
}

// Posts the finish with the player as its sender, so observers can listen to one player. The
// reason travels as an integer, and "error" is present only when there is a text.
void MoviePlayerController::finish(MovieFinishReason reason, const std::string& error) {
    Value info{{"reason", int64_t(reason)}};
    if (!error.empty()) info["error"] = error;
    NotificationCenter::shared().post(kMoviePlayerPlaybackDidFinishNotification, this, info);
}

// ---- MoviePlayerViewController --------------------------------------------------------

MoviePlayerViewController::MoviePlayerViewController(std::string contentURL)
    : player_(MoviePlayerController::make(std::move(contentURL))) {
    player_->setControlStyle(MovieControlStyle::Fullscreen);
}

void MoviePlayerViewController::loadView() {
    ViewController::loadView();
    View* root = view();
    root->setBackgroundColor(Color::black());
    auto movie = player_->view();
    movie->setFrame(root->bounds());
    movie->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    root->addSubview(movie);
    auto done = std::make_shared<Button>(ButtonType::System);
    done->setTitle("完成");
    done->setTitleColor(Color::white());
    done->setFrame({8, 20, 60, 44});
    std::weak_ptr<MoviePlayerController> weakPlayer = player_;
    // The button only ends the film; the finish this posts is what closes the screen, just as it
    // does when the film ends or fails.
    done->addAction(ControlEventTouchUpInside, [weakPlayer] {
        if (auto p = weakPlayer.lock()) p->exitByUser();
    });
    // Read once, while the view loads; a control style set later does not change the button.
    done->setHidden(player_->controlStyle() == MovieControlStyle::None);
    root->addSubview(done);
    setCloseControl(done);
    std::weak_ptr<ViewController> weak = sharedAs<ViewController>();
    // Listens to this player alone, and holds the controller weakly so that the observer does not
    // keep it alive.
    finished_ = NotificationCenter::shared().observe(
        kMoviePlayerPlaybackDidFinishNotification, player_.get(), [weak](const Notification&) {
            auto self = weak.lock();
            // Closes itself once, when it is still the one presented.
            if (self && self->presentingViewController() && !self->isBeingDismissed()) {
                self->dismissViewController(true);
            }
        });
}

void MoviePlayerViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Starts loading if the file has not been read yet; the film then begins once it is loaded.
    player_->play();
}

void MoviePlayerViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Also withdraws a play still waiting for the load, so a film does not start after its screen
    // has gone.
    player_->pause();
}

}  // namespace platform
