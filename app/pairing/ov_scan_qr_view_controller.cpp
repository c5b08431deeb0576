/*
 * Passes a Wi-Fi name and password to a camera as a sound or as a QR code, and leads the user
 * through it with spoken prompts. The constructor registers two layouts by name; loading one fills
 * the outlets, which are then wired to methods. In sound style each appearance starts prompt 1,
 * its end starts prompt 2, and the end of that enables the send button. sendSoundwave() locks the
 * view and plays the sound, and watchPlayback() polls until playbackEnded() or playbackFailed()
 * unlocks it. isSoundStyle_ chooses prompts and view, and goes on to the waiting screen, which can
 * change it through a callback.
 */
#include "app/pairing/ov_scan_qr_view_controller.h"

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>

#include "app/foundation/app_info_utility.h"
#include "app/foundation/ov_layout_rules.h"
#include "app/pairing/ov_add_done_view_controller.h"
#include "app/pairing/ov_tool_qr_code.h"
#include "app/pairing/step_layout.h"
#include "app/service/ov_monster_error.h"
#include "platform/foundation/log.h"
#include "platform/ui/gesture.h"
#include "platform/ui/graphics.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using ovlayout::fixed;
using ovlayout::rule;
using pairingscreen::contentLabel;
using pairingscreen::wire;
using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

constexpr const char* kTapToSend = "点击发送声波按钮";
// Also serves as a marker: audioPlayerDidFinishPlaying() compares the caption on screen with this
// text to tell whether prompt 2 has been reached. The label therefore has to be set from this same
// constant.
constexpr const char* kJoinWiFi = "让摄像机连上WiFi无线网";
const Color kRed = Color::rgb255(218, 67, 67);

platform::AttributedString redMarked(const std::string& text, platform::TextRange range) {
    platform::AttributedString marked(text);
    marked.addColor(range, kRed);
    return marked;
}

// Animates the send screen's own views; a screen gone by the time the animation runs is
// left alone.
void animateSendScreen(const std::weak_ptr<OVScanQRViewController>& weak, double seconds,
                       std::function<void(OVScanQRViewController&)> change,
                       std::function<void(bool)> done = {}, double delay = 0) {
    // Only the change is guarded by the weak pointer. The done callback is handed on as it is, so
    // a caller that touches the screen there has to check for itself, as animation() does by
    // calling this function again.
    platform::View::animate(
        seconds,
        [weak, change = std::move(change)] {
            if (auto s = weak.lock()) change(*s);
        },
        std::move(done), delay);
}

std::shared_ptr<platform::Button> textButton(const Rect& frame, const std::string& title) {
    auto b = std::make_shared<platform::Button>(platform::ButtonType::Custom, frame);
    b->setTitle(title);
    b->setTitleColor(pairingscreen::kPairingBlue);
    b->titleLabel()->setFont(platform::Font::system(14));
    return b;
}

// Builds the send screen in code and hands it to the owner. The two upper captions are left empty
// here, because animation() fills them on each run.
std::vector<std::shared_ptr<platform::Object>> sendLayout(platform::Object* owner) {
    auto s = pairingscreen::makeStepLayout("声波添加摄像机", "下一步", "");
    const Rect screen = s.view->bounds();
    const double w = screen.width();
    OVScanQRViewController::Outlets o;
    o.backButton = s.backButton;
    o.helpButton = s.helpButton;
    o.titleLabel0 = contentLabel(Rect(20, 80, w - 40, 26), "", 18);
    o.titleLabel1 = contentLabel(Rect(20, 108, w - 40, 26), "", 18);
    o.titleLabel2 = contentLabel(Rect(20, 136, w - 40, 22), "听到摄像机的提示音后，点击下一步", 14);
    for (const auto& l : {o.titleLabel0, o.titleLabel1, o.titleLabel2}) s.view->addSubview(l);

    // The intro pictures slide in from both sides.
    o.leftIamgeView =
        std::make_shared<platform::ImageView>(platform::Image::named("ic_add_sound_phone"));
    o.rightImageView =
        std::make_shared<platform::ImageView>(platform::Image::named("ic_add_sound_camera"));
    for (const auto& v : {o.leftIamgeView, o.rightImageView}) {
        v->setContentMode(platform::ContentMode::ScaleAspectFit);
        s.view->addSubview(v);
        fixed(v, LayoutAttribute::Top, 190);
        fixed(v, LayoutAttribute::Height, 180);
    }
    fixed(o.leftIamgeView, LayoutAttribute::Width, 134);
    fixed(o.rightImageView, LayoutAttribute::Width, 100);
    // The constant is the distance of the picture's centre from the left edge of the view. At 0
    // the picture, 134 wide, is half outside, from -67 to 67; animation() later sets half the
    // view's width to centre it.
    o.leftAnimation =
        rule(o.leftIamgeView, LayoutAttribute::CenterX, s.view, LayoutAttribute::Left, 0);
    // The camera starts beyond the right edge and slides in.
    o.rightAnimatin =
        rule(o.rightImageView, LayoutAttribute::Left, s.view, LayoutAttribute::Right, 0);

    o.soundView = std::make_shared<platform::View>(Rect((w - 160) / 2, 190, 160, 160));
    s.view->addSubview(o.soundView);
    o.soundBut =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(0, 0, 160, 160));
    o.soundBut->setBackgroundColor(pairingscreen::kPairingBlue);
    // Half of the side of 160, which turns the square button into a circle.
    o.soundBut->layer().cornerRadius = 80;
    // Stays off until the second prompt has ended; audioPlayerDidFinishPlaying() turns it on.
    o.soundBut->setEnabled(false);
    o.soundBut->setAccessibilityIdentifier("sendSound");
    o.soundView->addSubview(o.soundBut);
    o.soundLabel = contentLabel(Rect(0, 50, 160, 60), "", 20);
    o.soundLabel->setTextColor(Color::white());
    // The label lies on top of the button and would otherwise take the touches meant for it. The
    // same holds for the sound line view below.
    o.soundLabel->setUserInteractionEnabled(false);
    o.soundView->addSubview(o.soundLabel);
    o.soundLineView = std::make_shared<OVSoundLineView>(Rect(10, 60, 140, 40));
    o.soundLineView->setHidden(true);
    o.soundLineView->setBackgroundColor(Color::clear());
    o.soundLineView->setUserInteractionEnabled(false);
    o.soundView->addSubview(o.soundLineView);

    o.listen = textButton(Rect(20, 370, w / 2 - 20, 30), "没有听到提示音？");
    // Enabled by playbackEnded(), so the question about a missing tone can be tapped only after a
    // sound has been played.
    o.listen->setEnabled(false);
    o.show = textButton(Rect(w / 2, 370, w / 2 - 20, 30), "怎样发送声波？");
    o.functionButton = textButton(Rect(20, 402, w - 40, 30), "使用说明");
    o.switchView = std::make_shared<platform::View>(Rect(20, 436, w - 40, 34));
    // Invisible at first; sendSoundwave() fades it in from the third press on.
    o.switchView->setAlpha(0);
    o.switchButton = textButton(Rect(0, 0, w - 40, 34), "试试二维码添加");
    o.switchView->addSubview(o.switchButton);
    // The element type is spelled out because the list mixes buttons with a plain view, and a bare
    // braced list could not settle on one type.
    for (const std::shared_ptr<platform::View>& v : std::vector<std::shared_ptr<platform::View>>{
             o.listen, o.show, o.functionButton, o.switchView}) {
        s.view->addSubview(v);
    }
    // With an owner of another type the views are still built and returned, but no outlets are
    // filled. The outlets are moved last, after their final use here.
    if (auto* screenVC = dynamic_cast<OVScanQRViewController*>(owner)) {
        screenVC->setView(s.view);
        screenVC->setStepOutlets(s.outlets);
        screenVC->setOutlets(std::move(o));
    }
    return {s.view};
}

// Builds the QR view, which is laid over the send screen. It brings its own back, help and next
// buttons, as it covers those of the send screen.
std::vector<std::shared_ptr<platform::Object>> qrLayout(platform::Object* owner) {
    auto s = pairingscreen::makeStepLayout("二维码添加摄像机", "", "");
    const double w = s.view->bounds().width();
    s.view->addSubview(
        contentLabel(Rect(20, 74, w - 40, 44), "请将二维码对准摄像机镜头，距离15到20厘米", 15));
    auto image = std::make_shared<platform::ImageView>(Rect((w - 260) / 2, 124, 260, 260));
    image->setBackgroundColor(Color::white());
    s.view->addSubview(image);
    auto next = std::make_shared<platform::Button>(
        platform::ButtonType::Custom, Rect(30, s.view->bounds().height() - 74, w - 60, 44));
    next->setTitle("听到提示音，下一步");
    next->setTitleColor(Color::white());
    next->setBackgroundImage(platform::Image::filled({11, 44}, Color::lightGray()),
                             platform::ControlStateDisabled);
    s.view->addSubview(next);
    auto toSound = textButton(Rect(20, 400, w - 40, 30), "试试声波添加");
    s.view->addSubview(toSound);
    if (auto* screenVC = dynamic_cast<OVScanQRViewController*>(owner)) {
        // A reference to the existing outlets: this layout loads after the send layout, and
        // replacing the whole set would lose the send screen's views.
        auto& o = screenVC->outlets();
        o.qrCodeImageView = image;
        o.nextButton2 = next;
        o.qrBackButton = s.backButton;
        // backview() acts on this tag value and ignores others.
        o.qrBackButton->setTag(1);
        o.qrHelpButton = s.helpButton;
        o.qrSwitchButton = toSound;
    }
    return {s.view};
}

void registerLayouts() {
    // The constructor calls this for each screen made, while the two names need registering once
    // per process.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVScanQRViewController", sendLayout);
        platform::registerInterface("OVScanQRCodeView", qrLayout);
    });
}

// One picture of a guide overlay: where it starts (zero size) and where it ends.
struct GuidePicture {
    const char* name;
    double startX, startY;
    Rect end;
};

}  // namespace

// ---- OVSoundLineView ------------------------------------------------------------------

OVSoundLineView::OVSoundLineView(const Rect& frame)
    : platform::View(frame), currentLinePointY_(frame.height() / 2) {}

OVSoundLineView::~OVSoundLineView() = default;

// Starts the wave from flat, replacing a run still in progress. The duration is in seconds and
// decides when the wave begins to fade.
void OVSoundLineView::startAnimationWithDuration(double duration) {
    duration_ = duration;
    timer_.invalidate();
    a_ = 0;
    b_ = 0;
    lineStatue_ = 0;
    // The repeating timer must not keep the view alive; once the view has gone, a tick does
    // nothing.
    std::weak_ptr<OVSoundLineView> weak = std::dynamic_pointer_cast<OVSoundLineView>(sharedView());
    timer_ = platform::mainQueue().scheduleRepeating(0.02, [weak] {
        if (auto s = weak.lock()) s->step();
    });
    startDate_ = platform::monotonicNow();
    animation_ = true;
}

// One tick, every 0.02 seconds. State 0 raises the amplitude by 0.1 up to about 2.5, which takes
// roughly 25 ticks or half a second. State 1 holds it, and the last state lowers it at the same
// rate and then stops the timer. b_ grows in each state, so the wave keeps moving while its height
// changes.
void OVSoundLineView::step() {
    b_ += 0.1;
    switch (lineStatue_) {
        case 0:
            if (a_ < 2.5) {
                a_ += 0.1;
            } else {
                lineStatue_ = 1;
            }
            break;
        case 1: {
            const double elapsed = startDate_ ? platform::monotonicNow() - *startDate_ : 0;
            // Leaves 0.7 seconds for a fall of about 0.5. For a sound of 3 seconds the fade begins
            // at about 2.3 and the line is flat at about 2.8, shortly before the sound ends.
            if (duration_ - elapsed <= 0.7) lineStatue_ = 2;
            break;
        }
        default:
            if (a_ > 0) {
                a_ -= 0.1;
            } else {
                startDate_.reset();
                lineStatue_ = 0;
                stopAnimation();
            }
            break;
    }
    setNeedsDisplay();
}

void OVSoundLineView::stopAnimation() {
    timer_.invalidate();
    animation_ = false;
}

double OVSoundLineView::lineY(int line, double x, double w, double mid, double a, double b) {
    const double pi = std::numbers::pi;
    switch (line) {
        case 0:
            return mid + 3 * a * std::sin(4 * (1.5 * pi * x / w + 4 * b / pi));
        case 1:
            return mid + 4.5 * a * std::sin(2 * (pi * x / w + 4 * b / pi - 0.35 * pi));
        default:
            return mid + 6 * a * std::sin(2 * (pi * x / w + 4 * b / pi + 0.35 * pi));
    }
}

void OVSoundLineView::drawRect(const Rect& rect) {
    auto* g = platform::currentGraphicsContext();
    // Keeps lineY() from dividing by zero when the rectangle is empty.
    const double w = rect.width() > 0 ? rect.width() : 1;
    const double mid = rect.height() / 2;
    currentLinePointY_ = mid;
    if (!g) return;
    const double width = bounds().width();
    for (int line = 0; line < 3; ++line) {
        g->saveGState();
        g->setLineWidth(line == 0 ? 2 : 1);
        g->setStrokeColor(line == 0 ? lineColor_ : Color::white(1, 0.4));
        g->beginPath();
        g->moveTo(0, mid);
        for (double x = 0; x <= width; x += 1) g->addLineTo(x, lineY(line, x, w, mid, a_, b_));
        g->strokePath();
        g->restoreGState();
    }
}

// ---- OVScanQRViewController -----------------------------------------------------------

std::shared_ptr<OVScanQRViewController> OVScanQRViewController::initWithSSID(
    const std::string& ssid, const std::string& password, int64_t time, const std::string& pid,
    bool soundStyle) {
    // The name passed here has to be the one registerLayouts() uses for the send layout, since the
    // view is looked up by it.
    auto screen = std::make_shared<OVScanQRViewController>("OVScanQRViewController");
    screen->ssidStr_ = ssid;
    screen->passworStr_ = password;
    screen->timeLong_ = time;
    screen->pidStr_ = pid;
    screen->isSoundStyle_ = soundStyle;
    return screen;
}

OVScanQRViewController::OVScanQRViewController(std::string nibName)
    : OVBaseAddCameraViewController(std::move(nibName)) {
    // Has to be done before the view is first loaded, because loading looks the layouts up by
    // name.
    registerLayouts();
}

OVScanQRViewController::~OVScanQRViewController() {
    // Stops the pending timer and takes the overlay off the screen, which dropping the pointer
    // alone would not do for a window being shown.
    hideLater_.cancel();
    if (welcomeWindow_) welcomeWindow_->setHidden(true);
}

void OVScanQRViewController::viewDidLoad() {
    OVBaseAddCameraViewController::viewDidLoad();
    setTitle("声波添加摄像机");
    if (o_.soundBut) o_.soundBut->titleLabel()->setNumberOfLines(0);
    if (o_.soundLabel) o_.soundLabel->setText("点击\n发送声波");
    auto weak = weakAs<OVScanQRViewController>();
    hideExplanationObserver_ = platform::NotificationCenter::shared().observe(
        kNotificationHideExplanation, [weak](const platform::Notification&) {
            if (auto s = weak.lock()) s->hideExplanation();
        });
    wire(o_.soundBut, weak, &OVScanQRViewController::sendSoundwave);
    wire(o_.switchButton, weak, &OVScanQRViewController::swichButClick);
    // The step's own next button; the one on the QR view is wired to the same method in
    // installQRView().
    wire(step_.nextButton, weak, &OVScanQRViewController::btnClick);
    wire(o_.backButton, weak, &OVScanQRViewController::backView);
    wire(o_.helpButton, weak, &OVScanQRViewController::helpUserGuide);
    wire(o_.listen, weak, &OVScanQRViewController::helpUserGuide);
    wire(o_.functionButton, weak, &OVScanQRViewController::helpFunction);
    wire(o_.show, weak, &OVScanQRViewController::showUserGuide_sound);
    // Made for the QR code (nobody does so today): show the code from the start.
    if (!isSoundStyle_) installQRView();
}

void OVScanQRViewController::viewDidAppear(bool animated) {
    OVBaseAddCameraViewController::viewDidAppear(animated);
    // Runs on each appearance, so coming back from the waiting screen starts the prompts and the
    // pictures from the beginning.
    animation();
}

void OVScanQRViewController::viewWillDisappear(bool animated) {
    OVBaseAddCameraViewController::viewWillDisappear(animated);
    // The payload sound plays on to its end.
    OVAudioUtils::playerStopAndClearDelegate();
}

// Plays a prompt and allows it 12 seconds, after which hideWindow() stops it and closes an open
// overlay. Cancelling first leaves one timer pending, so an earlier prompt's limit cannot cut off
// a later prompt.
void OVScanQRViewController::showUserGuide(int prompt) {
    hideLater_.cancel();
    auto weak = weakAs<OVScanQRViewController>();
    hideLater_ = platform::mainQueue().after(12, [weak] {
        if (auto s = weak.lock()) s->hideWindow();
    });
    // Prompt 2 in sound style gives sound2.mp3, a name audioPlayerDidFinishPlaying() checks for.
    // In QR style the number does not matter and code.mp3 is played.
    const std::string file = isSoundStyle_ ? "sound" + std::to_string(prompt) + ".mp3" : "code.mp3";
    OVAudioUtils::playerSound(file, weakAs<OVAudioPlayerDelegate>());
}

// Puts the send screen back to its first stage and plays the opening: the phone slides in, then
// the camera. The prompt started here depends on isSoundStyle_, so that has to be set beforehand.
void OVScanQRViewController::animation() {
    showUserGuide(1);
    if (o_.leftIamgeView) o_.leftIamgeView->setHidden(false);
    if (o_.rightImageView) o_.rightImageView->setHidden(false);
    if (o_.soundView) o_.soundView->setAlpha(0);
    if (o_.leftAnimation) o_.leftAnimation->setConstant(0);
    if (o_.rightAnimatin) o_.rightAnimatin->setConstant(0);
    // Stays off until a sound has been played to its end, when playbackEnded() enables it.
    if (step_.nextButton) step_.nextButton->setEnabled(false);
    if (o_.titleLabel0) o_.titleLabel0->setText("请调大手机音量");
    if (o_.titleLabel1) o_.titleLabel1->setText("并将手机靠近摄像机");
    if (o_.titleLabel2) o_.titleLabel2->setAlpha(0);
    // Settles the pictures at their start positions before the animation; otherwise the reset and
    // the slide would run into one movement.
    view()->layoutIfNeeded();
    auto weak = weakAs<OVScanQRViewController>();
    animateSendScreen(
        weak, 0.8,
        [](OVScanQRViewController& s) {
            if (!s.o_.leftAnimation) return;
            s.o_.leftAnimation->setConstant(s.view()->bounds().width() / 2);
            s.view()->layoutIfNeeded();
        },
        [weak](bool) {
            // Started from the completion of the first slide, because the camera's place is worked
            // out from the phone picture. With a view 320 wide and pictures of 134 and 100, the
            // constant is -160 - 67 - 10 - 100 = -337. The camera then spans -17 to 83, and the
            // phone begins at 93.
            animateSendScreen(weak, 0.8, [](OVScanQRViewController& s) {
                if (!s.o_.rightAnimatin) return;
                const double leftWidth =
                    s.o_.leftIamgeView ? s.o_.leftIamgeView->bounds().width() : 0;
                const double width = s.view()->bounds().width();
                const double ownWidth =
                    s.o_.rightImageView ? s.o_.rightImageView->bounds().width() : 0;
                // Its right edge ends 10 points before the phone's left edge.
                s.o_.rightAnimatin->setConstant(-(width / 2) - leftWidth / 2 - 10 - ownWidth);
                s.view()->layoutIfNeeded();
            });
        });
}

// Moves the prompts on. After prompt 1 it starts prompt 2 and swaps the pictures for the send
// button; after prompt 2 it enables that button. hideWindow() also calls it for a prompt it has
// cut short.
void OVScanQRViewController::audioPlayerDidFinishPlaying(OVAudioPlayer& player, bool) {
    platform::console("auido 播放结束");
    const bool joinShown = o_.titleLabel1 && o_.titleLabel1->text() == kJoinWiFi;
    // A prompt 2 that could not play ends before its caption shows; asking for it again
    // would only end again, at once, for ever.
    const bool secondEnded = player.url().filename() == "sound2.mp3";
    // In QR style there is no second prompt and no send button to wait for.
    if (!isSoundStyle_) return;
    if (!joinShown && !secondEnded) {
        showUserGuide(2);
        animateSendScreen(
            weakAs<OVScanQRViewController>(), 0.3,
            [](OVScanQRViewController& s) {
                if (s.o_.leftIamgeView) s.o_.leftIamgeView->setHidden(true);
                if (s.o_.rightImageView) s.o_.rightImageView->setHidden(true);
                if (s.o_.soundView) s.o_.soundView->setAlpha(1);
                if (s.o_.titleLabel0)
                    s.o_.titleLabel0->setAttributedText(redMarked(kTapToSend, {2, 4}));
                if (s.o_.titleLabel1) s.o_.titleLabel1->setText(kJoinWiFi);
            },
            {}, 0.5);
    } else if (o_.soundBut) {
        o_.soundBut->setEnabled(true);
    }
}

// Makes the sound file, locks the screen and plays the file. The steps that can fail before
// playback come ahead of the lock, so a sound that was not made leaves nothing to undo but the
// prompt already stopped.
void OVScanQRViewController::sendSoundwave() {
    OVAudioUtils::playerStop();
    ++soundButtonTime_;
    // Presses are counted before the sound is made, so failed attempts count too. On the third
    // press the offer to use a QR code fades in; the alpha test keeps a visible offer from being
    // animated again.
    if (soundButtonTime_ >= 3 && o_.switchView && o_.switchView->alpha() == 0) {
        auto switchView = o_.switchView;
        platform::View::animate(0.3, [switchView] { switchView->setAlpha(1); });
    }
    // The modem runs synchronously on this thread, so no touch can come in meanwhile.
    OVToolQRCode::generateSoundWaveSSID(ssidStr_, passworStr_, timeLong_, pidStr_);
    std::string error;
    // The path is derived from the network name alone, so the file has to be written by the call
    // above before it is opened here.
    avAudioPlayer_ =
        OVAudioPlayer::initWithContentsOfURL(OVToolQRCode::soundWavePath(ssidStr_), &error);
    if (!avAudioPlayer_) {
        // No sound was made (payload too long for the modem, file not written): nothing was
        // sent, so the screen stays as it was before the press and says so.
        platform::console(error);
        showToast(1, "声波生成失败");
        return;
    }

    if (o_.soundView) {
        // Created on the first send and reused afterwards; unlockAfterSending() hides and resets
        // it between sends.
        if (!progressView_) progressView_ = MHProgressView::initWithFrame(o_.soundView->bounds());
        progressView_->setUserInteractionEnabled(false);
        o_.soundView->addSubview(progressView_);
    }
    // What the lock below changes, for a sound that turns out not to be heard.
    beforeSend_ = BeforeSend{
        step_.nextButton && step_.nextButton->isEnabled(),
        o_.switchButton && o_.switchButton->isEnabled(),
        o_.titleLabel0 ? o_.titleLabel0->alpha() : 1, o_.titleLabel2 ? o_.titleLabel2->alpha() : 1,
        o_.titleLabel1 ? o_.titleLabel1->attributedText() : platform::AttributedString()};
    // From here on both ways out have to pass through unlockAfterSending(), or the whole view
    // would stay deaf to touches.
    view()->setUserInteractionEnabled(false);
    if (o_.soundLabel) o_.soundLabel->setHidden(true);
    if (o_.soundLineView) o_.soundLineView->setHidden(false);
    if (step_.nextButton) step_.nextButton->setEnabled(false);
    if (o_.switchButton) o_.switchButton->setEnabled(false);
    if (o_.titleLabel0) o_.titleLabel0->setAlpha(0);
    if (o_.titleLabel2) o_.titleLabel2->setAlpha(0);
    // Plain text replaces the coloured caption, which is why the saved state holds the attributed
    // text and not just the string.
    if (o_.titleLabel1) o_.titleLabel1->setText("正在发送声波...");

    avAudioPlayer_->prepareToPlay();
    // Playback that does not start is handled at once. The watcher is not running yet, so there is
    // no timer to stop.
    if (!avAudioPlayer_->play()) {
        playbackFailed();
        return;
    }
    // Taken after play() has succeeded, as watchPlayback() measures progress from this moment.
    playStart_ = platform::monotonicNow();
    if (o_.soundLineView) o_.soundLineView->startAnimationWithDuration(avAudioPlayer_->duration());
    if (o_.soundBut) o_.soundBut->setSelected(true);
    watchPlayback();
}

// Polls the player every 0.1 seconds to move the progress view and to notice the end, whether the
// sound ran out or failed midway.
void OVScanQRViewController::watchPlayback() {
    if (progressView_) progressView_->setHidden(false);
    // Holds the screen until the sound has ended, as the user may leave meanwhile.
    auto self = sharedAs<OVScanQRViewController>();
    auto tick = [self] {
        auto& player = self->avAudioPlayer_;
        if (!player || !player->isPlaying()) {
            // The tick holds the screen strongly, so the timer has to stop here. Left running, it
            // would keep the screen alive and run the ending again every 0.1 seconds.
            self->watcher_.invalidate();
            if (player && player->failedToPlay()) {
                self->playbackFailed();
            } else {
                self->playbackEnded();
            }
            return;
        }
        // A very short sound would divide by nothing.
        const double span =
            player->duration() > 0.3 ? player->duration() - 0.3 : player->duration();
        // For a sound of 5 seconds the span is 4.7, so progress is 0.5 at 2.35 seconds and reaches
        // 1 about 0.3 seconds before the end; after that, values slightly above 1 are passed on. A
        // duration of 0 leaves the span at 0 and the progress untouched.
        if (self->progressView_ && span > 0) {
            self->progressView_->setProgress((platform::monotonicNow() - self->playStart_) / span);
        }
    };
    watcher_ = platform::mainQueue().scheduleRepeating(0.1, tick);
    if (!avAudioPlayer_) platform::dispatchMain(tick);
}

// The part of the clean-up shared by success and failure. Buttons and captions are left to the
// callers, because their state differs between the two.
void OVScanQRViewController::unlockAfterSending() {
    if (o_.soundBut) o_.soundBut->setSelected(false);
    if (progressView_) {
        progressView_->setHidden(true);
        progressView_->reset();
    }
    if (o_.soundLineView) {
        o_.soundLineView->stopAnimation();
        o_.soundLineView->setHidden(true);
    }
    if (o_.soundLabel) o_.soundLabel->setHidden(false);
    view()->setUserInteractionEnabled(true);
}

void OVScanQRViewController::playbackFailed() {
    // Nothing reached the camera (no sound device, or it went away while the sound played):
    // the screen goes back to how it was before the press and says so. The sound was made
    // (its file is there), so the user is told it could not be played, not that it could not
    // be made.
    platform::console("the pairing sound could not be played: " +
                      (avAudioPlayer_ ? avAudioPlayer_->url().filename().string() : ""));
    unlockAfterSending();
    // Restores the saved state instead of fixed values. If an earlier send had succeeded, the next
    // button was enabled and the caption partly red, and both come back after a later send fails.
    if (step_.nextButton) step_.nextButton->setEnabled(beforeSend_.nextEnabled);
    if (o_.switchButton) o_.switchButton->setEnabled(beforeSend_.switchEnabled);
    if (o_.titleLabel0) o_.titleLabel0->setAlpha(beforeSend_.alpha0);
    if (o_.titleLabel2) o_.titleLabel2->setAlpha(beforeSend_.alpha2);
    if (o_.titleLabel1) o_.titleLabel1->setAttributedText(beforeSend_.caption1);
    showToast(1, "声波播放失败");
}

void OVScanQRViewController::playbackEnded() {
    unlockAfterSending();
    // The user can now go on, ask about a missing tone or change to the QR code. The send button
    // was not disabled for sending, so it needs no change here.
    for (const auto& b : {o_.listen, step_.nextButton, o_.switchButton}) {
        if (b) b->setEnabled(true);
    }
    // Hidden at once, so the animation below fades the new caption in instead of changing the
    // visible one.
    if (o_.titleLabel1) o_.titleLabel1->setAlpha(0);
    auto weak = weakAs<OVScanQRViewController>();
    animateSendScreen(
        weak, 0.3,
        [](OVScanQRViewController& s) {
            if (s.o_.titleLabel0) {
                s.o_.titleLabel0->setText("发送完毕，等待摄像机发出");
                s.o_.titleLabel0->setAlpha(1);
            }
            if (s.o_.titleLabel1) {
                s.o_.titleLabel1->setAttributedText(redMarked("接受成功提示", {0, 4}));
                s.o_.titleLabel1->setAlpha(1);
            }
        },
        [weak](bool) {
            // The line telling the user to go on after the tone appears after the other two, once
            // their fade has ended.
            animateSendScreen(weak, 0.3, [](OVScanQRViewController& s) {
                if (s.o_.titleLabel2) s.o_.titleLabel2->setAlpha(1);
            });
        });
}

// Shows the QR view over the send screen. The layout is loaded and its buttons wired on the first
// call; later calls reuse them and draw a new code.
void OVScanQRViewController::installQRView() {
    const bool first = !qrViewLoaded_;
    if (first) {
        auto objects = platform::loadInterface("OVScanQRCodeView", this);
        if (!objects.empty())
            o_.qrCodeView = std::dynamic_pointer_cast<platform::View>(objects.back());
        // Set even if loading gave no view, so loading is tried once; the check further down then
        // leaves the send screen uncovered.
        qrViewLoaded_ = true;
        auto weak = weakAs<OVScanQRViewController>();
        wire(o_.nextButton2, weak, &OVScanQRViewController::btnClick);
        wire(o_.qrSwitchButton, weak, &OVScanQRViewController::swichButClick);
        wire(o_.qrHelpButton, weak, &OVScanQRViewController::showUserGuide_Qcore);
        if (o_.qrBackButton) {
            // The action is stored in the button itself, so a strong pointer to the button would
            // make it keep itself alive.
            std::weak_ptr<platform::Button> button = o_.qrBackButton;
            o_.qrBackButton->addAction(platform::ControlEventTouchUpInside, [weak, button] {
                auto s = weak.lock();
                auto b = button.lock();
                if (s && b) s->backview(b->tag());
            });
        }
    }
    if (!o_.qrCodeView) return;
    if (o_.qrCodeImageView) {
        // The code is drawn at the size of the image view and carries the same four values as the
        // sound.
        o_.qrCodeImageView->setImage(OVToolQRCode::generateQRCodeImageSSID(
            ssidStr_, passworStr_, timeLong_, pidStr_, o_.qrCodeImageView->frame().size));
    }
    view()->addSubview(o_.qrCodeView);
    platform::layout::pinEdges(o_.qrCodeView, viewPtr());
}

// Changes between sound and QR code. The flag is flipped first, because animation() chooses its
// prompt by it: sound1.mp3 for sound, code.mp3 for the QR code.
void OVScanQRViewController::swichButClick() {
    isSoundStyle_ = !isSoundStyle_;
    OVAudioUtils::playerStop();
    animation();
    if (isSoundStyle_) {
        if (o_.qrCodeView) o_.qrCodeView->removeFromSuperview();
        return;
    }
    // Read before installQRView(), which sets the flag; afterwards the first time could no longer
    // be told from later ones.
    const bool first = !qrViewLoaded_;
    installQRView();
    if (!first) return;
    if (!platform::Screen::systemVersionAtLeast(7.0) && step_.backConstraint) {
        step_.backConstraint->setConstant(8);
    }
    if (o_.nextButton2 && step_.nextButton) {
        // The QR view's next button takes over the normal picture of the step's own next button,
        // so the two look alike.
        if (auto normal = step_.nextButton->backgroundImage(platform::ControlStateNormal)) {
            o_.nextButton2->setBackgroundImage(normal->resizable({0, 5, 0, 5}));
        }
        if (auto disabled = o_.nextButton2->backgroundImage(platform::ControlStateDisabled)) {
            o_.nextButton2->setBackgroundImage(disabled->resizable({0, 5, 0, 5}),
                                               platform::ControlStateDisabled);
        }
    }
}

// Sets the style without starting a prompt; viewDidAppear() does that when the screen shows again.
// An unchanged value returns early, so the QR view is not installed a second time.
void OVScanQRViewController::setIsSoundStyle(bool sound) {
    if (sound == isSoundStyle_) return;
    isSoundStyle_ = sound;
    if (sound) {
        if (o_.qrCodeView) o_.qrCodeView->removeFromSuperview();
    } else if (isViewLoaded()) {
        // Before the view is loaded nothing needs installing, as viewDidLoad() looks at the flag
        // and does it then.
        installQRView();
    }
}

void OVScanQRViewController::btnClick() {
    OVAudioUtils::playerStop();
    // The pending hideWindow() could otherwise fire up to 12 seconds later and stop whatever the
    // shared player is playing by then, even for another screen.
    hideLater_.cancel();
    if (auto* nav = navigationController()) {
        auto wait = OVAddDoneViewController::initWithTimeStamp(timeLong_, isSoundStyle_);
        auto weak = weakAs<OVScanQRViewController>();
        // The waiting screen can use this to change the style before the user returns. The weak
        // pointer keeps it from holding this screen alive.
        wait->setSendAgain([weak](bool sound) {
            if (auto self = weak.lock()) self->setIsSoundStyle(sound);
        });
        nav->pushViewController(wait, false);
    }
}

void OVScanQRViewController::backView() {
    hideLater_.cancel();
    if (auto* nav = navigationController()) nav->popViewController(false);
}

void OVScanQRViewController::backview(int senderTag) {
    if (senderTag == 1) backView();
}

void OVScanQRViewController::helpUserGuide() {
    // The base class is named because this class has a showUserGuide(int) of its own, which plays
    // a prompt, while the base version opens the help sheet.
    OVBaseAddCameraViewController::showUserGuide(
        OVLocalized("user guide for no sound"),
        OVLocalized(isSoundStyle_ ? "content2 for user guide of no sound_qcore"
                                  : "content2 for user guide of no sound_soundwave"));
}

void OVScanQRViewController::helpFunction() {
    OVBaseAddCameraViewController::showUserGuide(
        OVLocalized("user guide for usage"),
        OVLocalized(isSoundStyle_ ? "content2 for user guide of usage"
                                  : "content2 for user guide of usage_sound"));
}

void OVScanQRViewController::showUserGuide_Qcore() {
    showGuideOverlay(true);
}

void OVScanQRViewController::showUserGuide_sound() {
    showGuideOverlay(false);
}

// Shows an illustrated guide in a window of its own, apart from the base class's help sheet.
// Pictures start with zero size beyond the left or right edge of a screen 320 wide, and grow into
// place one after another, 1.1 seconds each. Six QR pictures take about 6.6 seconds, five sound
// pictures about 5.5.
void OVScanQRViewController::showGuideOverlay(bool qr) {
    static const std::vector<GuidePicture> kQR = {{"D11.png", -161, 200, Rect(9, 200, 161, 217)},
                                                  {"D22.png", 325, 170, Rect(210, 170, 74, 144)},
                                                  {"D33.png", 325, 130, Rect(130, 130, 65, 70)},
                                                  {"D44.png", 325, 200, Rect(140, 200, 62, 30)},
                                                  {"D55.png", 325, 240, Rect(145, 240, 85, 3)},
                                                  {"D66.png", 325, 340, Rect(180, 340, 122, 28)}};
    static const std::vector<GuidePicture> kSound = {
        {"ic_add_sound_camera.png", 325, 170, Rect(200, 200, 100, 140)},
        {"ic_add_sound_phone.png", -161, 200, Rect(9, 220, 161, 217)},
        {"ic_add_sound_tv2.png", 325, 130, Rect(130, 130, 100, 70)},
        {"ic_add_sound_tv1.png", 325, 440, Rect(140, 380, 125, 50)},
        {"ic_add_sound_send.png", 325, 200, Rect(160, 220, 20, 27)}};
    // On a 640 by 1136 screen everything moves down by 20 and the card grows by 20: it starts at
    // 100 and is 380 high, instead of 80 and 360.
    const double dy = pairingscreen::isPixelMode(640, 1136) ? 20 : 0;
    const Rect screen = platform::Screen::bounds();

    // Opening a guide over another one hides the earlier window first, since replacing the pointer
    // alone need not remove it from the screen.
    if (welcomeWindow_) welcomeWindow_->setHidden(true);
    welcomeWindow_ = std::make_shared<platform::Window>(screen);
    auto backdrop = std::make_shared<platform::View>(screen);
    backdrop->setBackgroundColor(Color::black());
    backdrop->setAlpha(0.7);
    welcomeWindow_->addSubview(backdrop);
    auto card =
        std::make_shared<platform::View>(Rect(10, 80 + dy, 300, (dy ? 480 : 440) - 80 - dy));
    card->setBackgroundColor(Color::white());
    auto weak = weakAs<OVScanQRViewController>();
    card->addGestureRecognizer(
        std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
            if (auto s = weak.lock()) s->hideWindow();
        }));
    welcomeWindow_->addSubview(card);
    auto title = std::make_shared<platform::ImageView>(
        platform::Image::named(qr ? "scanQR.png" : "soundAnimation"));
    title->setFrame(Rect(25, 100 + dy, 268, 21));
    welcomeWindow_->addSubview(title);
    welcomeWindow_->makeKeyAndVisible();

    // Each picture grows out of its start point once the one before it has arrived.
    std::vector<std::shared_ptr<platform::ImageView>> pictures;
    std::vector<Rect> ends;
    for (const auto& p : qr ? kQR : kSound) {
        auto v = std::make_shared<platform::ImageView>(platform::Image::named(p.name));
        v->setFrame(Rect(p.startX, p.startY + dy, 0, 0));
        v->setAlpha(0);
        // Touches pass through the pictures to the card behind them, whose tap closes the overlay.
        v->setUserInteractionEnabled(false);
        welcomeWindow_->addSubview(v);
        pictures.push_back(v);
        ends.push_back(Rect(p.end.x(), p.end.y() + dy, p.end.width(), p.end.height()));
    }
    auto run = std::make_shared<std::function<void(size_t)>>();
    // The function refers to itself weakly, as a strong pointer stored inside it would keep it and
    // the pictures alive for good. guideChain_ holds the strong one; when another guide replaces
    // it, the old chain ends at its next step.
    std::weak_ptr<std::function<void(size_t)>> weakRun = run;
    *run = [pictures, ends, weakRun](size_t i) {
        // Ends the chain after the last picture.
        if (i >= pictures.size()) return;
        auto v = pictures[i];
        const Rect end = ends[i];
        platform::View::animate(
            1.1,
            [v, end] {
                v->setFrame(end);
                v->setAlpha(1);
            },
            [weakRun, i](bool) {
                if (auto next = weakRun.lock()) (*next)(i + 1);
            });
    };
    (*run)(0);
    // The chain lives as long as the overlay's window.
    guideChain_ = run;
}

// Stops the prompt and fades out the overlay. It runs on a tap on the card and when the 12 seconds
// are over, so there may be no overlay. A cut-off prompt 1 leads on to prompt 2, and a cut-off
// prompt 2 enables the send button.
void OVScanQRViewController::hideWindow() {
    // A stopped player reports no end: a prompt of this screen cut short here counts as
    // ended, or the send button would wait for it for ever.
    auto prompt = OVAudioPlayerWrapper::shareInstance().player();
    // Worked out before the player is stopped, because afterwards isPlaying() could not tell. The
    // delegate test leaves out a prompt that belongs to another screen, as the player is shared.
    const bool waitedFor = prompt && prompt->isPlaying() &&
                           prompt->delegate().get() == static_cast<OVAudioPlayerDelegate*>(this);
    OVAudioUtils::playerStop();
    if (waitedFor) audioPlayerDidFinishPlaying(*prompt, false);
    // The local pointer carries the window through the fade while the member is cleared at once,
    // so a new overlay can open in the meantime without being hidden by this one's ending.
    auto window = welcomeWindow_;
    if (!window) return;
    platform::View::animate(
        0.5, [window] { window->setAlpha(0); },
        [window](bool) {
            // A transparent window would still take the touches.
            window->setHidden(true);
        });
    welcomeWindow_.reset();
}

std::string OVScanQRViewController::devicePlatformName(const std::string& id) {
    static const std::map<std::string, std::string> kNames = {
        {"iPhone1,1", "iPhone"},     {"iPhone1,2", "iPhone 3G"},  {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},   {"iPhone3,2", "iPhone 4"},   {"iPhone3,3", "iPhone 4"},
        {"iPhone4,1", "iPhone 4S"},  {"iPhone5,1", "iPhone 5"},   {"iPhone5,2", "iPhone 5"},
        {"iPhone5,3", "iPhone 5C"},  {"iPhone5,4", "iPhone 5C"},  {"iPhone6,1", "iPhone 5S"},
        {"iPhone6,2", "iPhone 5S"},  {"iPod1,1", "iPod touch"},   {"iPod2,1", "iPod touch 2"},
        {"iPod3,1", "iPod touch 3"}, {"iPod4,1", "iPod touch 4"}, {"iPod5,1", "iPod touch 5"},
        {"iPad1,1", "iPad 1"},       {"iPad2,1", "iPad 2"},       {"iPad2,2", "iPad 2"},
        {"iPad2,3", "iPad 2"},       {"iPad2,4", "iPad 2"},       {"iPad2,5", "ipad mini"},
        {"iPad2,6", "ipad mini"},    {"iPad2,7", "ipad mini"},    {"iPad3,1", "iPad 3"},
        {"iPad3,2", "iPad 3"},       {"iPad3,3", "ipad 3"},       {"iPad3,4", "ipad 3"},
        {"iPad3,5", "ipad 3"},       {"iPad3,6", "ipad 3"}};
    auto it = kNames.find(id);
    // An identifier missing from the table is returned unchanged, so the result is empty only for
    // an empty input. For example, iPhone6,1 gives iPhone 5S, while an unlisted iPhone7,2 stays
    // iPhone7,2.
    return it == kNames.end() ? id : it->second;
}

std::string OVScanQRViewController::doDevicePlatform() const {
    return devicePlatformName(AppInfoUtility::getDevicePlatform());
}
