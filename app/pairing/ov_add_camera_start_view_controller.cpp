/*
 * Builds and runs the opening steps of adding a camera: the entry screen, the green-light check
 * and the reset step, each pushing the next on the same navigation stack. The layouts are made in
 * code and registered under names. A layout function gets the loading screen as its owner and, if
 * the type fits, hands it the view and the outlets that viewDidLoad then styles and wires. Two
 * user defaults carry state between the screens: "isFromExchangeWiFi" selects the entry layout,
 * and "playSound" is set by the entry screen, read by the green-light step, and read and cleared
 * by the reset step.
 */
#include "app/foundation/ov_screen_hook.h"
#include "app/pairing/ov_add_camera_start_view_controller.h"

#include <mutex>

#include "app/foundation/ov_audio_utils.h"
#include "app/foundation/ov_layout_rules.h"
#include "app/pairing/ov_add_wifi_view_controller.h"
#include "app/pairing/step_layout.h"
#include "app/service/ov_monster_error.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using ovlayout::fixed;
using ovlayout::rule;
using pairingscreen::contentLabel;
using pairingscreen::makeStepLayout;
using pairingscreen::wire;
using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

// Only read here; it has to be set before the entry screen is created, because the layout is
// chosen at that moment.
constexpr const char* kFromExchangeWiFi = "isFromExchangeWiFi";
constexpr const char* kPlaySound = "playSound";

// Read afresh on each call, so the answer follows the stored setting and not the state at launch.
bool fromExchangeWiFi() {
    return platform::UserDefaults::standard().boolForKey(kFromExchangeWiFi);
}

// A function-local static is built on first use, so the opener can be installed early without
// depending on the initialization order of other files.
OVScreenHook<>& buyHook() {
    static OVScreenHook<> hook("OVBuyCameraController");
    return hook;
}

// The entry screen's two layouts differ in wording and in the shop button.
std::vector<std::shared_ptr<platform::Object>> startLayout(platform::Object* owner, bool buy) {
    auto s = makeStepLayout(buy ? "添加摄像机" : "重新配置WiFi", "", "", false);
    const double w = s.view->bounds().width();
    // The outlets are gathered in a local first and moved into the screen at the end, so the
    // screen receives them complete.
    OVAddCameraStartViewController::Outlets o;
    o.backButton = s.backButton;
    o.setLabel = contentLabel(Rect(36, 100, w - 72, 40), buy ? "添加新摄像机" : "更换WiFi", 28);
    o.topLabel = contentLabel(Rect(36, 150, w - 72, 30), "请准备好摄像机和电源", 20);
    o.contentLabel =
        contentLabel(Rect(36, 190, w - 72, 120),
                     buy ? "接通摄像机电源，等待摄像机指示灯闪烁后，点击下方按钮开始添加。"
                         : "摄像机将连接新的WiFi网络，请接通摄像机电源后点击下方按钮开始。",
                     15);
    // Held to one line only until viewDidLoad lifts the limit.
    o.contentLabel->setNumberOfLines(1);
    for (const auto& l : {o.setLabel, o.topLabel, o.contentLabel}) s.view->addSubview(l);
    o.topLayout =
        rule(o.setLabel, LayoutAttribute::Top, s.outlets.titleView, LayoutAttribute::Bottom, 36);
    o.leftLayoutContent =
        rule(o.contentLabel, LayoutAttribute::Left, s.view, LayoutAttribute::Left, 20);
    // Written from the view to the label, so a positive constant is an inward margin on the right
    // as well: view right = label right + 20. That lets viewDidLoad give both sides the same
    // positive value.
    o.rightLayoutContent =
        rule(s.view, LayoutAttribute::Right, o.contentLabel, LayoutAttribute::Right, 20);
    rule(o.contentLabel, LayoutAttribute::Top, o.topLabel, LayoutAttribute::Bottom, 10);
    fixed(o.contentLabel, LayoutAttribute::Height, 120);

    o.nextControl =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(30, 340, w - 60, 44));
    o.nextControl->setBackgroundImage(
        platform::Image::filled({11, 44}, pairingscreen::kPairingBlue));
    o.buttonLabel = contentLabel(Rect(0, 0, w - 60, 44), "开始添加", 18);
    o.buttonLabel->setTextColor(Color::white());
    // The label covers the whole button. With interaction off, touches pass through it to
    // nextControl; otherwise the label could swallow them.
    o.buttonLabel->setUserInteractionEnabled(false);
    o.nextControl->addSubview(o.buttonLabel);
    s.view->addSubview(o.nextControl);
    // In the Wi-Fi change layout buyButton and aspectRateButton stay null, so code that touches
    // them must check first.
    if (buy) {
        o.buyButton = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                         Rect(30, 400, w - 60, 44));
        o.buyButton->setTitle("还没有摄像机？去购买");
        o.buyButton->setTitleColor(pairingscreen::kPairingBlue);
        o.buyButton->setBackgroundImage(platform::Image::filled({11, 44}, Color::white(0.95)));
        o.buyButton->setBackgroundImage(platform::Image::filled({11, 44}, Color::white(0.85)),
                                        platform::ControlStateHighlighted);
        s.view->addSubview(o.buyButton);
        // Ties the height to the button's own width: at w = 375 the button is 315 wide and 44
        // high, at w = 320 it is 260 wide and about 36 high.
        o.aspectRateButton = rule(o.buyButton, LayoutAttribute::Height, o.buyButton,
                                  LayoutAttribute::Width, 0, 44.0 / 315);
    }
    // An owner of another type, or none, still gets the view back, but no outlets are set. The
    // move of o must stay the last use of it.
    if (auto* screen = dynamic_cast<OVAddCameraStartViewController*>(owner)) {
        screen->setView(s.view);
        screen->setStepOutlets(s.outlets);
        screen->setOutlets(std::move(o));
    }
    return {s.view};
}

// Same pattern as startLayout. The light is a sibling of the camera picture, not its child, and is
// placed over it by constraints alone.
std::vector<std::shared_ptr<platform::Object>> greenLightLayout(platform::Object* owner) {
    auto s = makeStepLayout("添加摄像机", "绿灯在闪烁", "绿灯没有闪烁？");
    const double w = s.view->bounds().width();
    OVAddCameraViewController::Outlets o;
    o.backButton = s.backButton;
    o.helpButton = s.helpButton;
    s.view->addSubview(contentLabel(Rect(20, 84, w - 40, 50), "请确认摄像机的绿灯在闪烁", 18));
    o.cameraImageView = std::make_shared<platform::ImageView>(Rect((w - 160) / 2, 150, 160, 265));
    o.cameraImageView->setBackgroundColor(Color::rgb255(220, 224, 230));
    o.lightImageView = std::make_shared<platform::ImageView>(Rect((w - 12) / 2, 0, 12, 12));
    o.lightImageView->setBackgroundColor(Color::rgb255(40, 200, 90));
    // Half of the 12-point side, which turns the square into a round lamp.
    o.lightImageView->layer().cornerRadius = 6;
    s.view->addSubview(o.cameraImageView);
    s.view->addSubview(o.lightImageView);
    // Centres the light on the picture for now. The constraint is kept as an outlet because
    // viewDidAppear moves the light up once the picture has its real height.
    o.lightConstraint = rule(o.lightImageView, LayoutAttribute::CenterY, o.cameraImageView,
                             LayoutAttribute::CenterY, 0);
    rule(o.lightImageView, LayoutAttribute::CenterX, o.cameraImageView, LayoutAttribute::CenterX);
    fixed(o.lightImageView, LayoutAttribute::Width, 12);
    fixed(o.lightImageView, LayoutAttribute::Height, 12);
    if (auto* screen = dynamic_cast<OVAddCameraViewController*>(owner)) {
        screen->setView(s.view);
        screen->setStepOutlets(s.outlets);
        screen->setOutlets(std::move(o));
    }
    return {s.view};
}

// The picture has no outlet, since nothing changes it later; the view keeps it alive as a subview.
std::vector<std::shared_ptr<platform::Object>> resetLayout(platform::Object* owner) {
    auto s = makeStepLayout("添加摄像机", "听到了提示音", "没有听到提示音？");
    const double w = s.view->bounds().width();
    s.view->addSubview(contentLabel(Rect(20, 84, w - 40, 80),
                                    "用针按住摄像机背面的复位键，直到听到摄像机发出提示音", 17));
    auto picture = std::make_shared<platform::ImageView>(Rect((w - 160) / 2, 180, 160, 200));
    picture->setBackgroundColor(Color::rgb255(220, 224, 230));
    s.view->addSubview(picture);
    if (auto* screen = dynamic_cast<OVAddNewCameraViewController*>(owner)) {
        screen->setView(s.view);
        screen->setStepOutlets(s.outlets);
        screen->setOutlets({s.backButton, s.helpButton});
    }
    return {s.view};
}

// Both the factories and the constructors call this, so the names are known before a view is
// loaded whichever way a screen is made. The once flag makes the repeated calls cheap and
// registers each layout a single time.
void registerLayouts() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Two names lead to the same screen class; only the buy argument differs, and it decides
        // wording and shop button.
        platform::registerInterface("OVAddCameraStartViewController", [](platform::Object* owner) {
            return startLayout(owner, false);
        });
        platform::registerInterface("OVAddCameraBuyController", [](platform::Object* owner) {
            return startLayout(owner, true);
        });
        platform::registerInterface("OVAddCameraViewController", greenLightLayout);
        platform::registerInterface("OVAddNewCameraViewController", resetLayout);
    });
}

// Does nothing when the screen is not in a navigation controller or there is no next screen, so
// callers may pass an empty result straight on.
void pushOn(platform::ViewController& from, std::shared_ptr<platform::ViewController> next,
            bool animated) {
    if (auto* nav = from.navigationController(); nav && next) {
        nav->pushViewController(std::move(next), animated);
    }
}

}  // namespace

std::shared_ptr<platform::ViewController> addCameraScreen() {
    return OVAddCameraStartViewController::initWithNibName("OVAddCameraStartViewController");
}

// ---- entry screen ---------------------------------------------------------------------

std::shared_ptr<OVAddCameraStartViewController> OVAddCameraStartViewController::initWithNibName(
    const std::string&) {
    registerLayouts();
    // The choice is made once, here. Changing the setting later does not rebuild an entry screen
    // that already exists.
    return std::make_shared<OVAddCameraStartViewController>(
        fromExchangeWiFi() ? "OVAddCameraStartViewController" : "OVAddCameraBuyController");
}

OVAddCameraStartViewController::OVAddCameraStartViewController(std::string layout)
    : OVBaseAddCameraViewController(std::move(layout)) {
    // Repeated here because the constructor is public and can be used without initWithNibName.
    registerLayouts();
}

void OVAddCameraStartViewController::setBuyScreenOpener(std::function<Screen()> opener) {
    buyHook().set(std::move(opener));
}

platform::StatusBarStyle OVAddCameraStartViewController::preferredStatusBarStyle() const {
    return fromExchangeWiFi() ? platform::StatusBarStyle::LightContent
                              : platform::StatusBarStyle::Default;
}

void OVAddCameraStartViewController::viewDidLoad() {
    OVBaseAddCameraViewController::viewDidLoad();
    // Zero means no line limit, so the instruction can wrap; at one line it would be cut off.
    if (o_.contentLabel) o_.contentLabel->setNumberOfLines(0);
    // Wider screens get larger type and margins. At a width of 375 the instruction is 375 - 36 -
    // 36 = 303 points wide. Each outlet is checked because a layout may not have supplied it.
    if (pairingscreen::isWiderThan320()) {
        if (o_.leftLayoutContent) o_.leftLayoutContent->setConstant(36);
        if (o_.rightLayoutContent) o_.rightLayoutContent->setConstant(36);
        if (o_.setLabel) o_.setLabel->setFont(platform::Font::system(32));
        if (o_.topLabel) o_.topLabel->setFont(platform::Font::system(24));
        if (o_.contentLabel) o_.contentLabel->setFont(platform::Font::system(17));
        if (o_.buttonLabel) o_.buttonLabel->setFont(platform::Font::system(20));
        if (o_.topLayout) o_.topLayout->setConstant(40);
    }
    if (o_.buyButton) {
        // Both states need the treatment, as each has its own image. The images are 11 points
        // wide, so end caps of 5 leave one middle column to stretch, and the ends keep their shape
        // at any button width.
        for (unsigned state : {unsigned(platform::ControlStateNormal),
                               unsigned(platform::ControlStateHighlighted)}) {
            if (auto image = o_.buyButton->backgroundImage(state)) {
                o_.buyButton->setBackgroundImage(image->resizable({1, 5, 1, 5}), state);
            }
        }
    }
    // Arms the spoken prompts for this pass through the flow. It happens when the view loads, not
    // on each appearance, so stepping back to this screen does not arm them again.
    platform::UserDefaults::standard().setBool(true, kPlaySound);
    // The buttons belong to the screen, so a handler holding it strongly would form a cycle and
    // the screen would never be freed.
    auto weak = weakAs<OVAddCameraStartViewController>();
    wire(o_.nextControl, weak, &OVAddCameraStartViewController::nextStep);
    wire(o_.buyButton, weak, &OVAddCameraStartViewController::buyButtonPressed);
    wire(o_.backButton, weak, &OVAddCameraStartViewController::backViewAction);
}

void OVAddCameraStartViewController::nextStep() {
    pushOn(*this, OVAddCameraViewController::initWithNibName("OVAddCameraViewController"), false);
}

void OVAddCameraStartViewController::buyButtonPressed() {
    // The shop page comes from the installed opener; if that gives no screen, pushOn ignores the
    // press.
    pushOn(*this, buyHook().open(), true);
}

void OVAddCameraStartViewController::backViewAction() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// ---- green-light step -----------------------------------------------------------------

std::shared_ptr<OVAddCameraViewController> OVAddCameraViewController::initWithNibName(
    const std::string& nibName) {
    registerLayouts();
    return std::make_shared<OVAddCameraViewController>(nibName);
}

OVAddCameraViewController::OVAddCameraViewController(std::string nibName)
    : OVBaseAddCameraViewController(std::move(nibName)) {
    registerLayouts();
}

void OVAddCameraViewController::viewDidLoad() {
    OVBaseAddCameraViewController::viewDidLoad();
    // The flag is read but left set, because the reset step still needs it. A user who goes back
    // from here to the entry screen and on again hears this prompt again; once the reset step has
    // been reached, both prompts stay silent.
    if (platform::UserDefaults::standard().boolForKey(kPlaySound)) {
        OVAudioUtils::playerSound("greed.mp3", {});
    }
    auto weak = weakAs<OVAddCameraViewController>();
    // Each tick flips the light, so one full blink takes a second. The timer is a member and holds
    // the screen weakly, so it does not keep the screen alive.
    lightTimer_ = platform::mainQueue().scheduleRepeating(0.5, [weak] {
        if (auto s = weak.lock()) s->lightAnimation();
    });
    wire(step_.nextButton, weak, &OVAddCameraViewController::nextBtn);
    wire(o_.backButton, weak, &OVAddCameraViewController::backview);
    wire(o_.helpButton, weak, &OVAddCameraViewController::showUserGuide);
}

void OVAddCameraViewController::viewDidAppear(bool animated) {
    OVBaseAddCameraViewController::viewDidAppear(animated);
    if (o_.lightConstraint && o_.cameraImageView) {
        // Done on appearance because the picture's laid-out height is needed. The lamp sits 40
        // points above the centre of a 265-point picture, and the offset scales with it: a height
        // of 530 gives -80.
        o_.lightConstraint->setConstant(o_.cameraImageView->bounds().height() * -40 / 265);
    }
}

void OVAddCameraViewController::lightAnimation() {
    if (o_.lightImageView) o_.lightImageView->setHidden(!o_.lightImageView->isHidden());
}

void OVAddCameraViewController::nextBtn() {
    // The prompt stops before the push. The next screen starts its own prompt when its view loads,
    // and a stop after that could cut it off.
    OVAudioUtils::playerStop();
    pushOn(*this, OVAddNewCameraViewController::initWithNibName("OVAddNewCameraViewController"),
           false);
}

void OVAddCameraViewController::backview() {
    OVAudioUtils::playerStop();
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void OVAddCameraViewController::showUserGuide() {
    // The class name is required: this method without arguments hides the base method of the same
    // name that takes the title and the text.
    OVBaseAddCameraViewController::showUserGuide(
        OVLocalized("user guide for no green light"),
        OVLocalized("content for user guide of no green light"));
}

// ---- reset-sound step -----------------------------------------------------------------

std::shared_ptr<OVAddNewCameraViewController> OVAddNewCameraViewController::initWithNibName(
    const std::string& nibName) {
    registerLayouts();
    // Unlike the entry screen, this step passes on the name it is given, so a caller can ask for
    // another registered layout.
    return std::make_shared<OVAddNewCameraViewController>(nibName);
}

OVAddNewCameraViewController::OVAddNewCameraViewController(std::string nibName)
    : OVBaseAddCameraViewController(std::move(nibName)) {
    registerLayouts();
}

void OVAddNewCameraViewController::viewDidLoad() {
    OVBaseAddCameraViewController::viewDidLoad();
    auto& defaults = platform::UserDefaults::standard();
    if (defaults.boolForKey(kPlaySound)) {
        OVAudioUtils::playerSound("reset.mp3", {});
        // Clears the flag after the last prompt of the flow. Going back and forward creates a new
        // reset screen, which then finds the flag off and stays silent until the entry screen is
        // loaded anew.
        defaults.setBool(false, kPlaySound);
    }
    auto weak = weakAs<OVAddNewCameraViewController>();
    wire(step_.nextButton, weak, &OVAddNewCameraViewController::next);
    wire(o_.backButton, weak, &OVAddNewCameraViewController::backview);
    wire(o_.helpButton, weak, &OVAddNewCameraViewController::showUserGuide);
}

void OVAddNewCameraViewController::next() {
    // Silences the reset prompt first, so that it does not run on over the Wi-Fi screen.
    OVAudioUtils::playerStop();
    pushOn(*this, OVAddWIFIViewController::initWithAddStyle(), false);
}

void OVAddNewCameraViewController::backview() {
    OVAudioUtils::playerStop();
    // Returns to the green-light screen that is still on the stack; its view is already loaded, so
    // its prompt does not start again.
    if (auto* nav = navigationController()) nav->popViewController(false);
}

void OVAddNewCameraViewController::showUserGuide() {
    OVBaseAddCameraViewController::showUserGuide(OVLocalized("user guide for no sound"),
                                                 OVLocalized("content for user guide of no sound"));
}
