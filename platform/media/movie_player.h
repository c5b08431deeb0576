#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/notifications.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/geometry.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace platform {

class AudioPlayer;
class ImageView;
class MovieDecoder;
struct PcmSound;

// What a movie file holds, read with libavformat.
struct MovieInfo {
    double duration = 0;  // seconds
    Size naturalSize;     // pixels of the picture (0 x 0 without video)
    bool hasVideo = false;
    bool hasAudio = false;
};

// Reads the container of `path`; nothing (and a reason) when it is missing or not a movie.
std::optional<MovieInfo> probeMovie(const std::filesystem::path& path,
                                    std::string* error = nullptr);

enum class MovieControlStyle { None, Embedded, Fullscreen, Default = Embedded };
enum class MovieRepeatMode { None, One };
enum class MovieScalingMode { None, AspectFit, AspectFill, Fill };
enum class MoviePlaybackState {
    Stopped,
    Playing,
    Paused,
    Interrupted,
    SeekingForward,
    SeekingBackward
};
enum MovieLoadState : unsigned {
    MovieLoadStateUnknown = 0,
    MovieLoadStatePlayable = 1 << 0,
    MovieLoadStatePlaythroughOK = 1 << 1,
    MovieLoadStateStalled = 1 << 2,
};
enum class MovieFinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };

// Posted on the default centre with the player as sender. The finish carries
// {"reason": MovieFinishReason as a number} and, for an error, {"error": text}.
inline constexpr const char* kMoviePlayerPlaybackDidFinishNotification =
    "MoviePlayerPlaybackDidFinishNotification";
inline constexpr const char* kMoviePlayerPlaybackStateDidChangeNotification =
    "MoviePlayerPlaybackStateDidChangeNotification";
inline constexpr const char* kMoviePlayerLoadStateDidChangeNotification =
    "MoviePlayerLoadStateDidChangeNotification";
inline constexpr const char* kMovieDurationAvailableNotification =
    "MovieDurationAvailableNotification";

// The platform's movie player. Once the file is read (on a global queue) its pictures are
// decoded with libavcodec and drawn into the player's view as each falls due, and its
// sound plays through OpenAL, all at the pace of the main loop's clock (so a test advances
// virtual time to play; the sound itself keeps real time). A file that is not a film ends
// at once with an error, nothing drawn. It listens, as the platform's does, to its own end
// of playback (leaving full screen) and to the application going to the background
// (pausing); a screen may tell it to stop listening to either.
class MoviePlayerController : public Object {
  public:
    // A "file://" address or a plain path.
    // Made with make() (or std::make_shared: it starts listening when first prepared).
    explicit MoviePlayerController(std::string contentURL);
    ~MoviePlayerController() override;
    static std::shared_ptr<MoviePlayerController> make(std::string contentURL);

    const std::string& contentURL() const { return url_; }
    // The view the movie shows in: black, with the film's picture placed by the scaling
    // mode once one is due.
    std::shared_ptr<View> view();

    MovieControlStyle controlStyle() const { return controlStyle_; }
    void setControlStyle(MovieControlStyle s) { controlStyle_ = s; }
    MovieRepeatMode repeatMode() const { return repeatMode_; }
    void setRepeatMode(MovieRepeatMode m);
    MovieScalingMode scalingMode() const { return scalingMode_; }
    void setScalingMode(MovieScalingMode m);
    bool shouldAutoplay() const { return shouldAutoplay_; }
    void setShouldAutoplay(bool v) { shouldAutoplay_ = v; }
    bool isFullscreen() const { return fullscreen_; }
    void setFullscreen(bool fullscreen, bool animated = false) { fullscreen_ = fullscreen; }

    // Starts reading the file (once); playing starts it too.
    void prepareToPlay();
    bool isPreparedToPlay() const { return (loadState_ & MovieLoadStatePlayable) != 0; }
    void play();
    void pause();
    void stop();
    // The position in seconds; setting it seeks (kept inside the movie).
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);
    // 0 while not playing; setting 0 pauses, a positive rate plays at that speed.
    double currentPlaybackRate() const;
    void setCurrentPlaybackRate(double rate);

    MoviePlaybackState playbackState() const { return state_; }
    unsigned loadState() const { return loadState_; }
    double duration() const { return info_ ? info_->duration : 0; }
    Size naturalSize() const { return info_ ? info_->naturalSize : Size{}; }
    // Why the last load failed, if it did.
    const std::string& loadError() const { return loadError_; }

    // The player stops hearing one of the notifications it listens to by itself
    // (kMoviePlayerPlaybackDidFinishNotification, kApplicationDidEnterBackgroundNotification).
    void stopObserving(const std::string& notificationName);
    bool isObserving(const std::string& notificationName) const;

    // Ends playback as the user's done button does.
    void exitByUser();

  private:
    struct Loaded;
    void loaded(const Loaded& result);
    void startClock();
    void freezeClock();
    void scheduleEnd();
    void reachedEnd();
    void setState(MoviePlaybackState s);
    // Pictures and sound follow the clock while playing; stopping them keeps the picture
    // shown.
    void startOutputs();
    void stopOutputs();
    void showPictures();
    void startSound();
    void stopSound();
    void finish(MovieFinishReason reason, const std::string& error = {});
    void observeDefaults();

    std::string url_;
    std::filesystem::path path_;
    std::shared_ptr<View> view_;
    MovieControlStyle controlStyle_ = MovieControlStyle::Default;
    MovieRepeatMode repeatMode_ = MovieRepeatMode::None;
    MovieScalingMode scalingMode_ = MovieScalingMode::AspectFit;
    bool shouldAutoplay_ = true;
    bool fullscreen_ = false;
    bool loading_ = false;
    bool playWhenLoaded_ = false;
    unsigned loadState_ = MovieLoadStateUnknown;
    std::optional<MovieInfo> info_;
    std::string loadError_;
    MoviePlaybackState state_ = MoviePlaybackState::Stopped;
    double rate_ = 1;
    double anchorPosition_ = 0;  // position at anchorTime_
    double anchorTime_ = 0;      // main loop clock
    Cancellable endTimer_;
    std::map<std::string, ObserverToken> own_;
    bool observed_ = false;
    std::shared_ptr<ImageView> pictureView_;
    std::shared_ptr<MovieDecoder> decoder_;  // main loop only, once loaded
    bool seekPending_ = false;               // the decoder must find the position again
    Cancellable pictureTimer_;
    std::shared_ptr<const PcmSound> sound_;
    std::shared_ptr<AudioPlayer> soundPlayer_;
};

// A screen that plays one movie full screen with a done button, presented modally. It
// starts playing when it appears and dismisses itself when the movie ends or the user is
// done.
class MoviePlayerViewController : public ViewController {
  public:
    explicit MoviePlayerViewController(std::string contentURL);
    MoviePlayerController& moviePlayer() { return *player_; }
    std::shared_ptr<MoviePlayerController> moviePlayerPtr() const { return player_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }

  private:
    std::shared_ptr<MoviePlayerController> player_;
    ObserverToken finished_;
};

}  // namespace platform
