/*
 * Waits for a new camera to be bound, reports the outcome and lets the user name the camera. The
 * waiting screen counts down from 120 seconds and asks the device manager every five seconds about
 * its timestamp; the wait ends in success, a refusal, the user's exit or a timeout overlay.
 * Success shows an alert after a Wi-Fi change, and otherwise pushes the camera-added screen, which
 * leads to the naming screen. Overlays sit on the app window, not in a screen, and report back
 * through a block. Timers and service answers hold their screens weakly, so one that arrives after
 * a screen is gone does nothing.
 */
#include "app/pairing/ov_add_done_view_controller.h"

#include "app/foundation/ov_hook.h"
#include "app/model/ov_device_info.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_app_windows.h"
#include "app/foundation/ov_layout_rules.h"
#include "app/pairing/step_layout.h"
#include "app/service/ov_monster_error.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

using pairingscreen::contentLabel;
using pairingscreen::wire;
using platform::Color;
using platform::Rect;

namespace {

// Both the first title and the marker timerFired compares against; a title set from any other text
// would not be switched to the later wording.
constexpr const char* kConnecting = "您的摄像机正在联网...";
const Color kOrange = Color::rgb255(255, 140, 0);

// The tag is how a shared handler tells the buttons apart: the error overlay passes it on as the
// user's choice.
std::shared_ptr<platform::Button> overlayButton(const Rect& frame, const std::string& title,
                                                int tag, const Color& color) {
    auto b = std::make_shared<platform::Button>(platform::ButtonType::Custom, frame);
    b->setTitle(title);
    b->setTitleColor(Color::white());
    b->setBackgroundColor(color);
    b->layer().cornerRadius = 4;
    b->setTag(tag);
    return b;
}

// A dimmed full-window view with a white card in the middle.
std::shared_ptr<platform::View> overlayCard(double cardHeight) {
    // Centred on the screen with 20 points at each side: on 320 by 568, a 220-point card is 280
    // wide and starts at y = 174.
    const Rect screen = platform::Screen::bounds();
    auto card = std::make_shared<platform::View>(
        Rect(20, (screen.height() - cardHeight) / 2, screen.width() - 40, cardHeight));
    card->setBackgroundColor(Color::white());
    card->layer().cornerRadius = 6;
    return card;
}

template <class Overlay>
std::shared_ptr<Overlay> overlayView() {
    auto view = std::make_shared<Overlay>();
    view->setFrame(platform::Screen::bounds());
    // White level 0 with alpha 0.6 is a translucent black, so the screen beneath stays visible but
    // dimmed.
    view->setBackgroundColor(Color::white(0, 0.6));
    return view;
}

void registerLayouts() {
    static std::once_flag once;
    // Every constructor and overlay entry point here calls registerLayouts, and the once flag
    // keeps the registration to the first call.
    std::call_once(once, [] {
        platform::registerInterface("OVAddDoneViewController", [](platform::Object* owner) {
            auto s = pairingscreen::makeStepLayout("等待添加结果", "", "");
            const double w = s.view->bounds().width();
            OVAddDoneViewController::Outlets o;
            // The step layout's back button acts as cancel here: leaving the wait goes through a
            // question instead of a plain pop.
            o.cancelButton = s.backButton;
            o.helpButton = s.helpButton;
            o.titelLabel = contentLabel(Rect(20, 90, w - 40, 30), kConnecting, 20);
            o.timeLabel = contentLabel(Rect(20, 140, w - 40, 50), "", 40);
            o.timeLabel->setTextColor(kOrange);
            o.phone = contentLabel(Rect(20, 300, w - 40, 30), "", 20);
            for (const auto& l : {o.titelLabel, o.timeLabel, o.phone}) s.view->addSubview(l);
            // Five slots of 30 points, centred as a row. With w = 320 the row starts at 85, and
            // the first dot spans 93 to 107, in the middle of its slot.
            const double left = (w - 5 * 30) / 2;
            for (int i = 0; i < 5; ++i) {
                auto dot =
                    std::make_shared<platform::ImageView>(Rect(left + i * 30 + 8, 240, 14, 14));
                dot->setImage(platform::Image::filled({14, 14}, Color::lightGray()));
                dot->setHighlightedImage(
                    platform::Image::filled({14, 14}, pairingscreen::kPairingBlue));
                s.view->addSubview(dot);
                o.dotImageViewArray.push_back(dot);
            }
            o.highImageView = std::make_shared<platform::ImageView>(Rect(0, 0, 22, 22));
            o.highImageView->setImage(
                platform::Image::filled({22, 22}, Color::rgb255(0, 174, 255, 0.3)));
            // The halo starts on the first dot, the one viewDidLoad highlights. The loop above has
            // filled the array, so front() is valid.
            o.highImageView->setCenter(o.dotImageViewArray.front()->center());
            s.view->addSubview(o.highImageView);
            if (auto* screen = dynamic_cast<OVAddDoneViewController*>(owner)) {
                screen->setView(s.view);
                screen->setStepOutlets(s.outlets);
                screen->setOutlets(std::move(o));
            }
            return std::vector<std::shared_ptr<platform::Object>>{s.view};
        });
        platform::registerInterface("OVAddCameraErrorView", [](platform::Object*) {
            auto overlay = overlayView<OVAddCameraErrorView>();
            auto card = overlayCard(220);
            const double w = card->bounds().width();
            card->addSubview(contentLabel(Rect(10, 10, w - 20, 50), "摄像机添加超时，请重试", 17));
            // The overlay owns the card, the card its buttons, and each button its action. Strong
            // captures would close that ring and keep the overlay in memory after its removal; the
            // button is held weakly for the same reason.
            std::weak_ptr<OVAddCameraErrorView> weak = overlay;
            // The numbers are a contract with OVAddDoneViewController::timedOut: 0 sends the sound
            // again, 1 goes on with the QR code, 2 gives up.
            const std::pair<const char*, int> buttons[] = {
                {"重新发送声波", 0}, {"使用二维码添加", 1}, {"放弃添加", 2}};
            double y = 70;
            for (const auto& [title, tag] : buttons) {
                auto b = overlayButton(Rect(20, y, w - 40, 40), title, tag,
                                       tag == 2 ? Color::lightGray() : pairingscreen::kPairingBlue);
                std::weak_ptr<platform::Button> button = b;
                b->addAction(platform::ControlEventTouchUpInside, [weak, button] {
                    auto o = weak.lock();
                    auto pressed = button.lock();
                    if (o && pressed) o->buttonPressed(*pressed);
                });
                card->addSubview(b);
                // A 40-point button and an 8-point gap: the buttons start at 70, 118 and 166, and
                // the last ends at 206, inside the 220-point card.
                y += 48;
            }
            overlay->addSubview(card);
            return std::vector<std::shared_ptr<platform::Object>>{overlay};
        });
        platform::registerInterface("OVAddSuccessView", [](platform::Object*) {
            auto overlay = overlayView<OVAddSuccessView>();
            auto card = overlayCard(160);
            const double w = card->bounds().width();
            card->addSubview(contentLabel(Rect(10, 20, w - 20, 60), "摄像机添加成功", 20));
            auto b =
                overlayButton(Rect(20, 100, w - 40, 40), "知道了", 0, pairingscreen::kPairingBlue);
            std::weak_ptr<OVAddSuccessView> weak = overlay;
            b->addAction(platform::ControlEventTouchUpInside, [weak] {
                if (auto o = weak.lock()) o->buttonPressed();
            });
            card->addSubview(b);
            overlay->addSubview(card);
            return std::vector<std::shared_ptr<platform::Object>>{overlay};
        });
        platform::registerInterface(
            "OVAddCameraSuccessViewController", [](platform::Object* owner) {
                auto s = pairingscreen::makeStepLayout("添加成功", "", "", false);
                const double w = s.view->bounds().width();
                OVAddCameraSuccessViewController::Outlets o;
                s.view->addSubview(contentLabel(Rect(20, 84, w - 40, 30), "摄像机添加成功", 20));
                o.handImageView =
                    std::make_shared<platform::ImageView>(Rect((w - 100) / 2, 140, 100, 100));
                o.lightImageView =
                    std::make_shared<platform::ImageView>(Rect((w - 12) / 2, 260, 12, 12));
                o.lightImageView->setBackgroundColor(Color::rgb255(40, 200, 90));
                o.lightImageView->layer().cornerRadius = 6;
                o.nameButton = overlayButton(Rect(30, 320, w - 60, 44), "给摄像机起个名字", 0,
                                             pairingscreen::kPairingBlue);
                o.doneButton =
                    overlayButton(Rect(30, 376, w - 60, 44), "完成", 0, Color::lightGray());
                for (const std::shared_ptr<platform::View>& v :
                     std::vector<std::shared_ptr<platform::View>>{o.handImageView, o.lightImageView,
                                                                  o.nameButton, o.doneButton}) {
                    s.view->addSubview(v);
                }
                // The binding is finished, so the way back to the waiting screen is taken off; the
                // user goes on through the naming or done button.
                s.backButton->removeFromSuperview();
                if (auto* screen = dynamic_cast<OVAddCameraSuccessViewController*>(owner)) {
                    screen->setView(s.view);
                    screen->setStepOutlets(s.outlets);
                    screen->setOutlets(std::move(o));
                }
                return std::vector<std::shared_ptr<platform::Object>>{s.view};
            });
        platform::registerInterface("OVAddCameraNameViewController", [](platform::Object* owner) {
            auto s = pairingscreen::makeStepLayout("摄像机名称", "保存", "", false);
            const double w = s.view->bounds().width();
            OVAddCameraNameViewController::Outlets o;
            o.backButton = s.backButton;
            o.textImageView = std::make_shared<platform::ImageView>(
                platform::Image::filled({11, 44}, Color::white(0.94)));
            // The background is 10 points wider than the field on each side, which serves as
            // padding around the typed text.
            o.textImageView->setFrame(Rect(20, 100, w - 40, 44));
            o.textField = std::make_shared<platform::TextField>(Rect(30, 100, w - 60, 44));
            // A prefilled suggestion. It is saved as it stands if the user changes nothing, and
            // cleared by textFieldShouldBeginEditing once they start to edit.
            o.textField->setText(OVAddCameraNameViewController::kDefaultName);
            o.textField->setFont(platform::Font::system(16));
            o.textField->setReturnKeyType(platform::ReturnKeyType::Done);
            s.view->addSubview(o.textImageView);
            s.view->addSubview(o.textField);
            if (auto* screen = dynamic_cast<OVAddCameraNameViewController*>(owner)) {
                screen->setView(s.view);
                screen->setStepOutlets(s.outlets);
                screen->setOutlets(std::move(o));
            }
            return std::vector<std::shared_ptr<platform::Object>>{s.view};
        });
    });
}

// May be null when there is no main window; both overlay entry points give up in that case.
platform::Window* overlayWindow() {
    return OVAppMainWindow();
}

// Puts a loaded overlay on the window over everything, pinned to its edges.
void showOverlay(const std::shared_ptr<platform::View>& overlay, platform::Window* window) {
    overlay->setTag(OVAddCameraErrorView::kOverlayTag);
    // Added before pinning, since constraints between two views need them in the same view tree.
    window->addSubview(overlay);
    platform::layout::pinEdges(overlay, window->sharedView());
    // Starts invisible; the caller's animation brings it to full opacity.
    overlay->setAlpha(0);
}

OVHook<std::function<void()>>& cameraListRefresher() {
    static OVHook<std::function<void()>> refresher;
    return refresher;
}

void refreshCameraList() {
    // Without an installed refresher the request is dropped silently.
    if (auto refresher = cameraListRefresher().get()) refresher();
}

// Brings the navigation bar back before popping, so the first screen of the stack does not appear
// without it.
void popToFlowStart(platform::ViewController& screen) {
    if (auto* nav = screen.navigationController()) {
        nav->setNavigationBarHidden(false);
        nav->popToRootViewController(true);
    }
}

}  // namespace

// ---- waiting screen -------------------------------------------------------------------

void OVAddDoneViewController::setCameraListRefresher(std::function<void()> refresher) {
    cameraListRefresher().set(std::move(refresher));
}

std::shared_ptr<OVAddDoneViewController> OVAddDoneViewController::initWithTimeStamp(
    int64_t timestamp, bool isSound) {
    return std::make_shared<OVAddDoneViewController>(timestamp, isSound);
}

OVAddDoneViewController::OVAddDoneViewController(int64_t timestamp, bool isSound)
    : OVBaseAddCameraViewController("OVAddDoneViewController"),
      timestamp_(timestamp),
      isSoundStyle_(isSound) {
    registerLayouts();
}

OVAddDoneViewController::~OVAddDoneViewController() {
    // Covers the ways of leaving that do not stop the timers themselves.
    stopTimers();
}

void OVAddDoneViewController::viewDidLoad() {
    OVBaseAddCameraViewController::viewDidLoad();
    // Counted in one-second ticks. timerFired runs the poll when the count falls to 115, 110 and
    // so on down to 0, which makes 24 polls, the first after five seconds.
    strTime_ = 120;
    setTitle("等待添加结果");
    auto weak = weakAs<OVAddDoneViewController>();
    timer_ = platform::mainQueue().scheduleRepeating(1.0, [weak] {
        if (auto s = weak.lock()) s->timerFired();
    });
    animationTimer_ = platform::mainQueue().scheduleRepeating(0.5, [weak] {
        if (auto s = weak.lock()) s->animation();
    });
    // animation() only moves an existing highlight, so without this first one the dots would never
    // start.
    if (!o_.dotImageViewArray.empty()) o_.dotImageViewArray.front()->setHighlighted(true);
    wire(o_.cancelButton, weak, &OVAddDoneViewController::cancelBtn);
    wire(o_.helpButton, weak, &OVAddDoneViewController::showUserGuide);
}

// Reached from every end of the wait and again from the destructor, so it has to stand being
// called on timers that are already stopped.
void OVAddDoneViewController::stopTimers() {
    timer_.invalidate();
    animationTimer_.invalidate();
}

void OVAddDoneViewController::timerFired() {
    if (strTime_ >= 0 && o_.timeLabel) o_.timeLabel->setText(std::to_string(strTime_) + "秒");
    // More than seven seconds must have passed: the title changes on the tick that finds the count
    // at 112. Comparing the text makes the switch happen once and leaves any other title alone.
    if (120 - strTime_ > 7 && o_.titelLabel && o_.titelLabel->text() == kConnecting) {
        o_.titelLabel->setText("正在连接摄像机...");
    }
    if (strTime_ != 0) {
        // The count drops before the test, so no poll goes out on the first tick at 120. The poll
        // at 0 still has one tick to be answered, because the timeout branch runs only on the tick
        // after it.
        --strTime_;
        if (strTime_ % 5 == 0) poll();
    } else {
        stopTimers();
        finished_ = true;
        auto weak = weakAs<OVAddDoneViewController>();
        // The overlay lives on the window and can outlast this screen, hence the weak capture. The
        // lock holds the screen for the whole of timedOut, which may pop it from the stack.
        OVAddCameraErrorView::showWithButtonBlock([weak](int tag) {
            if (auto s = weak.lock()) s->timedOut(tag);
        });
    }
    updateCountDownLabel();
}

// Does not wait for the previous request: a slow answer can overlap with the next poll. That is
// why bound and refused both ask listening() before they act.
void OVAddDoneViewController::poll() {
    auto weak = weakAs<OVAddDoneViewController>();
    // The timestamp given at construction ties the request to this attempt, and it stays the same
    // across all polls.
    OVMyDeviceManager::sharedMyDeviceManager().bindDeviceTS(
        std::to_string(timestamp_),
        [weak](const std::shared_ptr<OVDeviceInfo>& device) {
            if (auto s = weak.lock()) s->bound(device);
        },
        [weak](const platform::Dict& answer) {
            if (auto s = weak.lock()) s->refused(answer);
        });
}

void OVAddDoneViewController::updateCountDownLabel() {
    if (!o_.phone) return;
    // At 0 the wait is over, whether by time or because bound or refused set the count to 0, so
    // the line disappears.
    o_.phone->setHidden(strTime_ == 0);
    const std::string text = "请耐心等待" + std::to_string(strTime_) + "秒";
    platform::TextAttributes plain;
    plain.color = Color::darkGray();
    plain.font = platform::Font::system(20);
    platform::AttributedString line(text, plain);
    const size_t first = text.find_first_of("0123456789");
    if (first != std::string::npos) {
        const size_t last = text.find_first_not_of("0123456789", first);
        // The search works on bytes but the colour range counts UTF-16 units. The five characters
        // before the number take 15 bytes and only 5 units, so for 120 the range starts at 5.
        // Digits are one byte and one unit each, so the length 3 needs no conversion.
        const size_t start = platform::text::utf16Length(text.substr(0, first));
        const size_t length = (last == std::string::npos ? text.size() : last) - first;
        line.addColor({start, length}, kOrange);
    }
    o_.phone->setAttributedText(std::move(line));
    o_.phone->setTextAlignment(platform::TextAlignment::Center);
}

void OVAddDoneViewController::animation() {
    auto& dots = o_.dotImageViewArray;
    for (size_t i = 0; i < dots.size(); ++i) {
        if (!dots[i] || !dots[i]->isHighlighted()) continue;
        dots[i]->setHighlighted(false);
        // The remainder wraps the last dot round to the first: after index 4 comes 5 % 5 = 0.
        auto& next = dots[(i + 1) % dots.size()];
        if (next) {
            next->setHighlighted(true);
            if (o_.highImageView) o_.highImageView->setCenter(next->center());
        }
        // The return is essential. Without it the loop would meet the dot it has just highlighted
        // and move it on again, from 0 right through 4 and back to 0, so nothing would seem to
        // move.
        return;
    }
}

void OVAddDoneViewController::bound(const std::shared_ptr<OVDeviceInfo>& device) {
    if (!listening()) return;
    if (alertCancel_) {
        if (alertView_) alertView_->dismissWithClickedButtonIndex(0, false);
        alertCancel_ = false;
    }
    if (alertView_) alertView_->dismissWithClickedButtonIndex(0, true);
    deviceInfo_ = device;
    // A Wi-Fi change concerns a camera the user already has, so there is no new-camera notice and
    // no naming, only an alert whose button leads back. A new camera is announced and then shown
    // on its own screen.
    if (platform::UserDefaults::standard().boolForKey("isFromExchangeWiFi")) {
        OVAlertView::alertViewWithTitle(OVLocalized("reminder of title"),
                                        std::string("重置摄像机成功"), weakAs<platform::Object>(),
                                        0, this, OVLocalized("OK"), std::nullopt, std::nullopt,
                                        kWiFiChangedTag);
    } else {
        platform::NotificationCenter::shared().post(kNotificationAddCameraSuccess, nullptr,
                                                    platform::Value(true));
        if (auto* nav = navigationController()) {
            // Pushed on top, so this waiting screen remains in the stack underneath; its timers
            // are therefore stopped explicitly below.
            nav->pushViewController(OVAddCameraSuccessViewController::initWithDeviceInfo(device),
                                    false);
        }
    }
    // Zero makes updateCountDownLabel hide the countdown line.
    strTime_ = 0;
    updateCountDownLabel();
    stopTimers();
    isAddSucceed_ = true;
}

// Sorts refusals by code. A lost session stops the timers, 409 ends the wait with a message, and
// any other code is only logged, so the countdown goes on and the next poll asks again.
void OVAddDoneViewController::refused(const platform::Dict& answer) {
    if (!listening()) return;
    const int64_t code = answer["errorCode"].integerValue();
    if (code == 442 || code == 452 || code == -109997) {
        // The service client has announced the lost session; the wait stops where it is.
        stopTimers();
        return;
    }
    platform::console(answer["errorMsg"].describe());
    if (code != 409) return;
    stopTimers();
    finished_ = true;
    strTime_ = 0;
    updateCountDownLabel();
    std::string owner;
    // Takes the first usable way to name the other account, in this order: an empty phone with a
    // filled mail gives the mail. Values that are not text are passed over, and if none is left
    // the general message is used.
    for (const char* key : {"phone", "mail", "nickName"}) {
        const auto& v = answer[key];
        if (v.isText() && !v.text().empty()) {
            owner = v.text();
            break;
        }
    }
    const std::string message =
        owner.empty() ? OVLocalized("the camera has been bind")
                      : "此摄像机已被网友”" + owner + "“添加过，需要该帐号删除摄像机后，您才能添加";
    OVAlertView::alertViewWithTitle(OVLocalized("reminder of title"), message,
                                    weakAs<platform::Object>(), 0, this, OVLocalized("OK"),
                                    std::nullopt, std::nullopt, kBoundElsewhereTag);
}

// The countdown and the polls carry on while the question is open, so the camera can still be
// bound before the user answers.
void OVAddDoneViewController::cancelBtn() {
    alertView_ = std::make_shared<platform::AlertView>(
        OVLocalized("reminder of title"), "您确定要退出添加摄像机吗？",
        weakAs<platform::AlertViewDelegate>(), "退出", std::vector<std::string>{"继续等待"});
    alertView_->setTag(kExitTag);
    alertView_->show();
    alertCancel_ = true;
}

void OVAddDoneViewController::alertViewClickedButtonAtIndex(platform::AlertView& alert,
                                                            int buttonIndex) {
    // Handles only the exit question. Button 1 is the one that keeps waiting and changes nothing;
    // button 0 leaves.
    if (alert.tag() != kExitTag || buttonIndex == 1) return;
    stopTimers();
    finished_ = true;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
    popViewController();
}

// The overload for the app's own alerts, told apart by alertTag; the exit question is a platform
// alert and arrives at the other overload.
void OVAddDoneViewController::alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) {
    if (alert.alertTag() == kWiFiChangedTag) {
        if (buttonIndex == 0) {
            // Only the Wi-Fi case refreshes the list here; a camera bound to another account adds
            // nothing to it.
            refreshCameraList();
            popViewController();
        }
        stopTimers();
    } else if (alert.alertTag() == kBoundElsewhereTag) {
        stopTimers();
        popViewController();
    }
}

// Leaves the whole flow, not just this screen. If the second screen of the stack is the camera's
// settings, the flow began there and returns to it; otherwise it goes to the root. For a stack of
// list, settings, entry and later steps, that means settings.
void OVAddDoneViewController::popViewController() {
    auto* nav = navigationController();
    if (!nav) return;
    nav->setNavigationBarHidden(false);
    // A copy, so the reference to the second screen stays valid while the pop changes the
    // controller's own list.
    const auto stack = nav->viewControllers();
    // Below three screens there is none between the root and this one to return to, so nothing is
    // popped.
    if (stack.size() < 3) return;
    const auto& second = stack[1];
    if (second->className() == "OVSettingCameraViewController" ||
        second->nibName() == "OVSettingCameraViewController") {
        nav->popToViewController(second.get(), true);
    } else {
        nav->popToRootViewController(true);
    }
}

// Receives the tag of the pressed overlay button. Tags 0 and 1 hand the choice to sendAgain_ as
// true for sound and false for the QR code; any other tag leaves the flow.
void OVAddDoneViewController::timedOut(int tag) {
    auto* nav = navigationController();
    if (!nav) return;
    if (tag == 0 || tag == 1) {
        if (sendAgain_) sendAgain_(tag == 0);
        // sendAgain_ may already have changed the stack, so this screen pops itself only while it
        // is still on top; an unconditional pop could remove another screen.
        if (nav->topViewController() == this) nav->popViewController(false);
        return;
    }
    nav->setNavigationBarHidden(false);
    popViewController();
}

void OVAddDoneViewController::showUserGuide() {
    OVBaseAddCameraViewController::showUserGuide(
        OVLocalized("user guide for connection failure"),
        OVLocalized("content for user guide of connection failure"));
}

// ---- overlays -------------------------------------------------------------------------

void OVAddCameraErrorView::checkAlertOnWindow(platform::Window* window) {
    if (!window) return;
    // Only the overlay itself, never another view that happens to carry the tag.
    for (const auto& v : window->subviews()) {
        if (v->tag() == kOverlayTag && dynamic_cast<OVAddCameraErrorView*>(v.get())) {
            v->removeFromSuperview();
            // Removing the view may change the list being walked, so the loop must end here. One
            // call removes at most one overlay.
            return;
        }
    }
}

// Returns null, without ever calling the block, when there is no window or the layout cannot be
// loaded. An earlier error overlay is removed first, so they do not pile up.
std::shared_ptr<OVAddCameraErrorView> OVAddCameraErrorView::showWithButtonBlock(
    std::function<void(int)> block) {
    registerLayouts();
    platform::Window* window = overlayWindow();
    if (!window) return nullptr;
    checkAlertOnWindow(window);
    auto overlay =
        platform::loadLastFromInterface<OVAddCameraErrorView>("OVAddCameraErrorView", nullptr);
    if (!overlay) return nullptr;
    // Set before the overlay becomes visible, so an early press already finds its receiver.
    overlay->buttonBlock_ = std::move(block);
    showOverlay(overlay, window);
    platform::View::animate(0.3, [overlay] { overlay->setAlpha(1); });
    return overlay;
}

void OVAddCameraErrorView::buttonPressed(platform::Button& sender) {
    // Keeps the overlay alive through the block, which may navigate or drop other references to
    // it.
    auto keep = sharedView();
    // The choice is acted on at once; the fade runs afterwards over whatever screen the block has
    // brought up.
    if (buttonBlock_) buttonBlock_(sender.tag());
    std::weak_ptr<platform::View> weak = keep;
    platform::View::animate(
        0.3, [keep] { keep->setAlpha(0); },
        [weak](bool) {
            if (auto v = weak.lock()) v->removeFromSuperview();
        });
}

void OVAddSuccessView::checkAlertOnWindow(platform::Window* window) {
    if (!window) return;
    for (const auto& v : window->subviews()) {
        // The type is checked as well as the tag, so an error overlay on the same window is left
        // alone.
        if (v->tag() == kOverlayTag && dynamic_cast<OVAddSuccessView*>(v.get())) {
            v->removeFromSuperview();
            return;
        }
    }
}

std::shared_ptr<OVAddSuccessView> OVAddSuccessView::showWithButtonBlock(
    std::function<void()> block) {
    registerLayouts();
    platform::Window* window = overlayWindow();
    if (!window) return nullptr;
    checkAlertOnWindow(window);
    auto overlay = platform::loadLastFromInterface<OVAddSuccessView>("OVAddSuccessView", nullptr);
    if (!overlay) return nullptr;
    overlay->block_ = std::move(block);
    showOverlay(overlay, window);
    platform::View::animate(0.3, [overlay] { overlay->setAlpha(1); });
    return overlay;
}

void OVAddSuccessView::buttonPressed() {
    // The overlay may lose its last other owner when it is removed below; this reference keeps the
    // object valid until the method returns.
    auto keep = sharedView();
    if (block_) block_();
    removeFromSuperview();
}

// ---- camera-added screen --------------------------------------------------------------

std::shared_ptr<OVAddCameraSuccessViewController>
OVAddCameraSuccessViewController::initWithDeviceInfo(std::shared_ptr<OVDeviceInfo> device) {
    return std::make_shared<OVAddCameraSuccessViewController>(std::move(device));
}

OVAddCameraSuccessViewController::OVAddCameraSuccessViewController(
    std::shared_ptr<OVDeviceInfo> device)
    : OVBaseAddCameraViewController("OVAddCameraSuccessViewController"),
      deviceInfo_(std::move(device)) {
    registerLayouts();
}

void OVAddCameraSuccessViewController::viewDidLoad() {
    OVBaseAddCameraViewController::viewDidLoad();
    if (o_.handImageView) {
        o_.handImageView->setAnimationImages({platform::Image::named("add_camera_hand_up"),
                                              platform::Image::named("add_camera_hand_down")});
        // One full cycle of the two pictures, so each shows for a quarter of a second. The
        // animation itself starts in viewDidAppear.
        o_.handImageView->setAnimationDuration(0.5);
    }
    auto weak = weakAs<OVAddCameraSuccessViewController>();
    wire(o_.nameButton, weak, &OVAddCameraSuccessViewController::setCameraTitle);
    wire(o_.doneButton, weak, &OVAddCameraSuccessViewController::backView);
}

void OVAddCameraSuccessViewController::viewDidAppear(bool animated) {
    OVBaseAddCameraViewController::viewDidAppear(animated);
    // Must be set before the blink starts, because each finished step checks it to decide whether
    // to go on.
    showAnimaiton_ = true;
    if (o_.handImageView) o_.handImageView->startAnimating();
    // Coming back from the naming screen finds the blink still going.
    if (!blinking_) blink();
}

void OVAddCameraSuccessViewController::viewDidDisappear(bool animated) {
    OVBaseAddCameraViewController::viewDidDisappear(animated);
    // Nobody sees the blink any more; it ends at its next step.
    showAnimaiton_ = false;
}

// A chain of half-second fades, each starting the next from its completion: alpha goes 1, 0.3, 1
// and so on. blinking_ marks a running chain so that viewDidAppear does not start a second one
// beside it.
void OVAddCameraSuccessViewController::blink() {
    auto light = o_.lightImageView;
    if (!light) return;
    blinking_ = true;
    auto weak = weakAs<OVAddCameraSuccessViewController>();
    platform::View::animate(
        0.5, [light] { light->setAlpha(light->alpha() == 1 ? 0.3 : 1); },
        [weak, light](bool) {
            auto s = weak.lock();
            if (s && s->showAnimaiton_) {
                s->blink();
                return;
            }
            // The chain ends here when the screen is hidden or gone. The light is left fully
            // visible, and clearing blinking_ lets the next appearance start a new chain.
            light->setAlpha(1);
            if (s) s->blinking_ = false;
        });
}

void OVAddCameraSuccessViewController::setCameraTitle() {
    if (auto* nav = navigationController()) {
        // Hands over the same device object, which the naming screen passes to the device manager
        // when saving.
        nav->pushViewController(OVAddCameraNameViewController::initWithDeviceInfo(deviceInfo_),
                                true);
    }
}

void OVAddCameraSuccessViewController::backView() {
    // Goes to the root of the stack and so skips the finished waiting screen beneath.
    popToFlowStart(*this);
}

// ---- naming screen --------------------------------------------------------------------

std::shared_ptr<OVAddCameraNameViewController> OVAddCameraNameViewController::initWithDeviceInfo(
    std::shared_ptr<OVDeviceInfo> device) {
    return std::make_shared<OVAddCameraNameViewController>(std::move(device));
}

OVAddCameraNameViewController::OVAddCameraNameViewController(std::shared_ptr<OVDeviceInfo> device)
    : OVBaseAddCameraViewController("OVAddCameraNameViewController"),
      deviceInfo_(std::move(device)) {
    registerLayouts();
}

void OVAddCameraNameViewController::viewDidLoad() {
    OVBaseAddCameraViewController::viewDidLoad();
    if (o_.textImageView && o_.textImageView->image()) {
        // The image is 11 by 44 points; caps of 5 at the sides and 4 at top and bottom leave one
        // column and 36 rows to stretch, so the border keeps its thickness.
        o_.textImageView->setImage(o_.textImageView->image()->resizable({4, 5, 4, 5}));
    }
    // The delegate is a weak reference, as the screen owns the field.
    if (o_.textField) o_.textField->setDelegate(weakAs<platform::TextFieldDelegate>());
    auto weak = weakAs<OVAddCameraNameViewController>();
    wire(step_.nextButton, weak, &OVAddCameraNameViewController::buttonPressed);
    wire(o_.backButton, weak, &OVAddCameraNameViewController::backView);
}

bool OVAddCameraNameViewController::textFieldShouldBeginEditing(platform::TextField& field) {
    // Only the untouched suggestion is cleared; a name the user has typed survives a second round
    // of editing.
    if (field.text() == kDefaultName) field.setText("");
    return true;
}

bool OVAddCameraNameViewController::textFieldShouldReturn(platform::TextField&) {
    // The keyboard's Done key saves just like the save button, with the same check for an empty
    // name.
    buttonPressed();
    return true;
}

void OVAddCameraNameViewController::buttonPressed() {
    showToast(0, "");
    // A missing field counts as an empty name and ends in the same message, so nothing is sent.
    const std::string name = o_.textField ? o_.textField->text() : std::string();
    if (name.empty()) {
        showToast(2, "摄像机名称不能为空");
        return;
    }
    auto weak = weakAs<OVAddCameraNameViewController>();
    OVMyDeviceManager::sharedMyDeviceManager().modifyDeviceInfo(
        deviceInfo_, name, std::string(),
        [weak](const platform::Dict&) {
            auto s = weak.lock();
            if (!s) return;
            s->showToast(2, "修改成功");
            // Leaves two seconds after a successful save, so the message can be read. The weak
            // reference is locked again then, since the user may have closed the screen meanwhile.
            // A failed save only shows its message and stays, so the user can try again.
            s->leaveLater_ = platform::mainQueue().after(2.0, [weak] {
                if (auto again = weak.lock()) again->backView();
            });
        },
        [weak](const std::string& message) {
            if (auto s = weak.lock()) s->showToast(2, message);
        });
}

void OVAddCameraNameViewController::backView() {
    // Skips the camera-added screen below and ends the flow at the root.
    popToFlowStart(*this);
}
