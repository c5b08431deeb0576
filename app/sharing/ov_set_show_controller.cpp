/*
 * Lets the user publish a camera by dragging its picture up the screen, which brings in a form for
 * name, place and agreement. The constructor registers a layout builder; the builder creates the
 * views and hands them over as o_, and viewDidLoad then fills the form, starts the hint and fits
 * the constants to the screen height. Drags go through moveCamreaIcon to moveView, which flips
 * state_ between down (hint) and up (form). saveClick writes the form into deviceInfo_ and sends
 * it to OVPublicDeviceManager; success closes the screen, and viewWillDisappear passes the camera
 * on.
 */
#include "app/sharing/ov_set_show_controller.h"

#include "app/foundation/ov_hook.h"
#include "app/model/ov_device_info.h"
#include "app/foundation/ov_app_kits.h"
#include "app/foundation/ov_app_windows.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/foundation/ov_layout_rules.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/foundation/string_helpers.h"
#include "app/sharing/ov_agreement_controller.h"
#include "app/sharing/ov_location_controller.h"
#include "app/sharing/ov_public_device_manager.h"
#include "app/sharing/ov_public_title.h"
#include "platform/foundation/log.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;
using A = platform::LayoutAttribute;

namespace {

// Seconds between two steps of the hint. A step is one point, so the gradients climb 40 points a
// second.
constexpr double kTick = 0.025;
// Height of one gradient picture and also the turning point in upAninamation. That test compares
// for equality after steps of 1, so this must stay a whole number.
constexpr double kGradientHeight = 64;
// The camera picture's distance to the bottom of the screen as the layout gives it.
constexpr double kCameraBottom = -30;
constexpr double kCameraSide = 100;

using ovlayout::fixed;
using ovlayout::rule;

std::shared_ptr<platform::Label> label(const std::string& text, double size) {
    auto l = std::make_shared<platform::Label>();
    l->setText(text);
    l->setFont(platform::Font::system(size));
    l->setTextAlignment(platform::TextAlignment::Center);
    l->setTextColor(Color::rgb255(102, 102, 102));
    return l;
}

std::shared_ptr<platform::TextField> field(const std::string& placeholder) {
    auto f = std::make_shared<platform::TextField>();
    f->setPlaceholder(placeholder);
    f->setFont(platform::Font::system(16));
    f->setBackgroundColor(Color::white());
    f->setBorderStyle(platform::TextBorderStyle::None);
    f->setContentVerticalAlignment(platform::ContentVerticalAlignment::Center);
    // Placeholder and text stand 10 points inside the white box on either side.
    for (bool left : {true, false}) {
        // The margin is as high as the fields in buildNameForm (36). It takes no touches itself,
        // so it does not act as a separate target inside the field.
        auto margin = std::make_shared<platform::View>(Rect(0, 0, 10, 36));
        margin->setUserInteractionEnabled(false);
        if (left) {
            f->setLeftView(margin);
            f->setLeftViewMode(platform::TextFieldViewMode::Always);
        } else {
            f->setRightView(margin);
            f->setRightViewMode(platform::TextFieldViewMode::Always);
        }
    }
    return f;
}

using Outlets = OVSetShowController::Outlets;
using ViewPtr = std::shared_ptr<platform::View>;

// The earth, the pull hint over it and the line near the bottom.
void buildEarthAndHint(Outlets& o, const ViewPtr& view, double w) {
    // The hint hangs together as a chain: hand under strip, upLab under hand, showLable under
    // upLab. Moving topCamerConstraint or changing hintHeight therefore shifts all that follows.
    // With the starting values the strip runs from 100 to 190, the hand from 194 to 234, and upLab
    // begins at 238.
    o.showEarth = std::make_shared<platform::ImageView>(platform::Image::named("findEarth"));
    view->addSubview(o.showEarth);
    o.topEarth = rule(o.showEarth, A::Top, view, A::Top, 74);
    rule(o.showEarth, A::CenterX, view, A::CenterX);
    o.showEarthWidth = fixed(o.showEarth, A::Width, 320);
    o.showEarthHeight = fixed(o.showEarth, A::Height, 320);

    o.hintStrip = std::make_shared<platform::View>();
    view->addSubview(o.hintStrip);
    o.topCamerConstraint = rule(o.hintStrip, A::Top, view, A::Top, 100);
    rule(o.hintStrip, A::CenterX, view, A::CenterX);
    fixed(o.hintStrip, A::Width, 30);
    o.hintHeight = fixed(o.hintStrip, A::Height, 90);
    // The two gradients are stacked, at 0 and 64, and together are taller than the 90-point strip.
    // What sticks out is hidden by the clipping that viewDidLoad turns on, and upAninamation moves
    // both.
    o.upperGradient = std::make_shared<platform::ImageView>(Rect(0, 0, 30, kGradientHeight));
    o.lowerGradient =
        std::make_shared<platform::ImageView>(Rect(0, kGradientHeight, 30, kGradientHeight));
    for (const auto& g : {o.upperGradient, o.lowerGradient}) {
        g->setImage(platform::Image::named("pubGradient"));
        g->setBackgroundColor(Color::rgb255(0, 174, 255, 0.3));
        o.hintStrip->addSubview(g);
    }
    o.handImage = std::make_shared<platform::ImageView>(platform::Image::named("pubHand"));
    view->addSubview(o.handImage);
    rule(o.handImage, A::Top, o.hintStrip, A::Bottom, 4);
    rule(o.handImage, A::CenterX, view, A::CenterX);
    fixed(o.handImage, A::Width, 40);
    fixed(o.handImage, A::Height, 40);
    o.upLab = label("向上拖动摄像机", 28);
    view->addSubview(o.upLab);
    o.upBottomConstraint = rule(o.upLab, A::Top, o.handImage, A::Bottom, 4);
    rule(o.upLab, A::CenterX, view, A::CenterX);
    o.showLable = label("让大家都能看到您的摄像机", 12);
    view->addSubview(o.showLable);
    rule(o.showLable, A::Top, o.upLab, A::Bottom, 6);
    rule(o.showLable, A::CenterX, view, A::CenterX);
    o.showxian = std::make_shared<platform::ImageView>();
    o.showxian->setBackgroundColor(Color::rgb255(204, 204, 204));
    view->addSubview(o.showxian);
    // The view comes first in this rule, so a positive constant lifts the line off the bottom
    // edge. The camera's rule is the other way round and needs a negative constant for the same
    // effect; keep the signs apart when changing either.
    o.bottomConstraint = rule(view, A::Bottom, o.showxian, A::Bottom, 15);
    rule(o.showxian, A::CenterX, view, A::CenterX);
    fixed(o.showxian, A::Width, w - 40);
    fixed(o.showxian, A::Height, 1);
}

void buildCamera(Outlets& o, const ViewPtr& view, double w, double h) {
    // Where the camera sits before any layout pass: the screen reads it.
    o.showCamera = std::make_shared<platform::ImageView>(
        Rect((w - kCameraSide) / 2, h + kCameraBottom - kCameraSide, kCameraSide, kCameraSide));
    o.showCamera->setImage(platform::Image::named("pubCamera"));
    o.showCamera->setBackgroundColor(Color::rgb255(60, 60, 60));
    view->addSubview(o.showCamera);
    // moveView and the keyboard handlers move the picture through this constant, while a drag sets
    // the frame directly. The form's top is tied to the picture's bottom, so a change here carries
    // the form along.
    o.bottomCarmerConstraint = rule(o.showCamera, A::Bottom, view, A::Bottom, kCameraBottom);
    rule(o.showCamera, A::CenterX, view, A::CenterX);
    o.showCarmerWidth = fixed(o.showCamera, A::Width, kCameraSide);
    o.showCarmerHeight = fixed(o.showCamera, A::Height, kCameraSide);
}

// The name, the address and the agreement under the camera.
void buildNameForm(Outlets& o, const ViewPtr& view, double w) {
    o.nameView = std::make_shared<platform::View>();
    o.nameView->setAlpha(0);
    view->addSubview(o.nameView);
    // 720 points under the camera keeps the form below the screen while the picture is down.
    // moveView sets 0 to bring it right under the picture and 720 to send it away again.
    o.name2showEarth = rule(o.nameView, A::Top, o.showCamera, A::Bottom, 720);
    rule(o.nameView, A::Left, view, A::Left);
    fixed(o.nameView, A::Width, w);
    o.nameViewHeight = fixed(o.nameView, A::Height, 150);
    const auto& nv = o.nameView;
    o.qiLable = label("公开我的摄像机", 20);
    nv->addSubview(o.qiLable);
    rule(o.qiLable, A::Top, nv, A::Top);
    rule(o.qiLable, A::CenterX, nv, A::CenterX);
    o.qiHeightConstraint = fixed(o.qiLable, A::Height, 24);
    o.caremaName = field("给摄像机起个名字");
    nv->addSubview(o.caremaName);
    o.titleIconTopConstraint = rule(o.caremaName, A::Top, o.qiLable, A::Bottom, 10);
    rule(o.caremaName, A::Left, nv, A::Left, 20);
    fixed(o.caremaName, A::Width, w - 76);
    fixed(o.caremaName, A::Height, 36);
    auto line = std::make_shared<platform::View>();
    line->setBackgroundColor(Color::rgb255(204, 204, 204));
    nv->addSubview(line);
    o.twoLineConstraint = rule(line, A::Top, nv, A::Top, 80);
    rule(line, A::Left, nv, A::Left, 20);
    fixed(line, A::Width, w - 40);
    fixed(line, A::Height, 0.5);
    o.addressFiled = field("摄像机的位置");
    nv->addSubview(o.addressFiled);
    o.adressTopConstraint = rule(o.addressFiled, A::Top, nv, A::Top, 76);
    rule(o.addressFiled, A::Left, nv, A::Left, 20);
    fixed(o.addressFiled, A::Width, w - 76);
    fixed(o.addressFiled, A::Height, 36);
    // The address is picked, not typed: a button covers its field.
    o.addressBtn = std::make_shared<platform::Button>();
    // Added after the field so that it lies on top and gets the touches; it is tied to the field's
    // top and left edge and follows when adressTopConstraint changes.
    nv->addSubview(o.addressBtn);
    rule(o.addressBtn, A::Top, o.addressFiled, A::Top);
    rule(o.addressBtn, A::Left, o.addressFiled, A::Left);
    fixed(o.addressBtn, A::Width, w - 76);
    fixed(o.addressBtn, A::Height, 36);
    o.locationBtn = std::make_shared<platform::Button>();
    o.locationBtn->setImage(platform::Image::named("earth_blue"));
    nv->addSubview(o.locationBtn);
    rule(o.locationBtn, A::Top, o.addressFiled, A::Top);
    // Ends level with the separator line: 20 + (w - 76) + 4 + 36 gives w - 20.
    rule(o.locationBtn, A::Left, o.addressFiled, A::Right, 4);
    fixed(o.locationBtn, A::Width, 36);
    fixed(o.locationBtn, A::Height, 36);
    o.checkBtn = std::make_shared<platform::Button>();
    // The box starts with the ticked picture and the save button starts enabled. checkClick
    // changes both together and counts on this starting state.
    o.checkBtn->setImage(platform::Image::named("agreenSelect"));
    nv->addSubview(o.checkBtn);
    o.threeTopConstraint = rule(o.checkBtn, A::Top, nv, A::Top, 118);
    rule(o.checkBtn, A::Left, nv, A::Left, 20);
    fixed(o.checkBtn, A::Width, 22);
    fixed(o.checkBtn, A::Height, 22);
    o.agreenBtn = std::make_shared<platform::Button>();
    o.agreenBtn->titleLabel()->setFont(platform::Font::system(13));
    nv->addSubview(o.agreenBtn);
    rule(o.agreenBtn, A::Top, o.checkBtn, A::Top);
    rule(o.agreenBtn, A::Left, o.checkBtn, A::Right, 6);
    fixed(o.agreenBtn, A::Width, 110);
    fixed(o.agreenBtn, A::Height, 22);
}

void buildSaveArea(Outlets& o, const ViewPtr& view, double w) {
    o.saveView = std::make_shared<platform::View>();
    o.saveView->setAlpha(0);
    view->addSubview(o.saveView);
    // Here too the view comes first, so -900 puts the save area 900 points below the bottom edge.
    // moveView sets 0 to lay it flush with the edge.
    o.queding2superview = rule(view, A::Bottom, o.saveView, A::Bottom, -900);
    rule(o.saveView, A::Left, view, A::Left);
    fixed(o.saveView, A::Width, w);
    o.saveBtn = std::make_shared<platform::Button>();
    o.saveBtn->setTitle("确定", platform::ControlStateNormal);
    o.saveBtn->setBackgroundColor(Color::rgb255(0, 174, 255));
    o.saveView->addSubview(o.saveBtn);
    rule(o.saveBtn, A::Top, o.saveView, A::Top);
    rule(o.saveBtn, A::Left, o.saveView, A::Left, 20);
    fixed(o.saveBtn, A::Width, w - 40);
    o.saveBtnHeightConstraint = fixed(o.saveBtn, A::Height, 46);
    fixed(o.saveView, A::Height, 76);
}

void connectActions(OVSetShowController* screen, const Outlets& o) {
    // The screen owns the views and the views own these actions, so a strong reference would form
    // a cycle and keep the screen alive. sharedAs needs the screen to be held by a shared_ptr
    // already, which is why the wiring happens when the view is built and not in the constructor.
    std::weak_ptr<OVSetShowController> weak = screen->sharedAs<OVSetShowController>();
    auto send = [weak](void (OVSetShowController::*action)()) {
        return [weak, action] {
            if (auto s = weak.lock()) ((*s).*action)();
        };
    };
    // Takes the sender, unlike the actions below, because checkClick changes the picture of the
    // button that was pressed.
    o.checkBtn->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control& sender) {
        auto s = weak.lock();
        auto* b = dynamic_cast<platform::Button*>(&sender);
        if (s && b) s->checkClick(*b);
    });
    o.agreenBtn->addAction(platform::ControlEventTouchUpInside,
                           send(&OVSetShowController::agreenClick));
    o.locationBtn->addAction(platform::ControlEventTouchUpInside,
                             send(&OVSetShowController::locationClick));
    o.addressBtn->addAction(platform::ControlEventTouchUpInside,
                            send(&OVSetShowController::locationClick));
    o.saveBtn->addAction(platform::ControlEventTouchUpInside,
                         send(&OVSetShowController::saveClick));
    o.caremaName->addAction(platform::ControlEventEditingChanged,
                            send(&OVSetShowController::textFieldDidChange));
}

// The layout at its own size: the hint (strip, hand, texts, line) above the camera that
// rests near the bottom over the earth; the form under the camera and the save area at the
// bottom, both pushed off screen until the camera is pulled up.
void registerLayout() {
    static std::once_flag once;
    // Each new screen calls registerLayout, but the builder has to be registered just once per
    // process. It keeps no state between runs: bounds and outlets are made afresh for each view it
    // builds.
    std::call_once(once, [] {
        platform::registerInterface("OVSetShowController", [](platform::Object* owner) {
            const Rect bounds = platform::Screen::bounds();
            const double w = bounds.width(), h = bounds.height();
            auto view = std::make_shared<platform::View>(bounds);
            OVSetShowController::Outlets o;
            // The order matters: buildNameForm ties its top to o.showCamera, so the camera has to
            // exist by then. The camera is also added after the earth and so is drawn over it.
            buildEarthAndHint(o, view, w);
            buildCamera(o, view, w, h);
            buildNameForm(o, view, w);
            buildSaveArea(o, view, w);
            // An owner of another type still gets the view, but without actions and outlets. For
            // this screen the outlets are handed over once all builders have filled them, since
            // viewDidLoad reads them through o_.
            if (auto* screen = dynamic_cast<OVSetShowController*>(owner)) {
                connectActions(screen, o);
                screen->setView(view);
                screen->setOutlets(o);
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

// add, set and scale skip a constraint that is not there, so the code for a screen height can name
// its constraints without testing each one. add and scale work on the present constant, and
// running them twice changes it twice; set can be repeated without harm.
void add(const OVSetShowController::Constraint& c, double delta) {
    if (c) c->setConstant(c->constant() + delta);
}
void set(const OVSetShowController::Constraint& c, double value) {
    if (c) c->setConstant(value);
}
void scale(const OVSetShowController::Constraint& c, double factor) {
    if (c) c->setConstant(c->constant() * factor);
}
void alpha(std::initializer_list<platform::View*> views, double a) {
    for (auto* v : views) {
        if (v) v->setAlpha(a);
    }
}

// One hook shared by all screens of this type, created on first use. It therefore outlives the
// single screen, and whoever sets it need not know which screen will publish.
OVHook<OVSetShowController::PublishHandOver>& publishHandOver() {
    static OVHook<OVSetShowController::PublishHandOver> handOver;
    return handOver;
}

}  // namespace

// The screen has to be made through a shared_ptr: viewDidLoad, startHint and saveClick ask it for
// weak references to itself.
std::shared_ptr<OVSetShowController> OVSetShowController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVSetShowController>(nibName);
}

OVSetShowController::OVSetShowController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    // Registered before the view is first loaded, so that the builder can be found under its name
    // by then.
    registerLayout();
    // Systems before 7 get 20 points taken off the vertical positions. The back button then sits
    // at 0 instead of 20, and at height 568 the middle of the band is 203 instead of 223.
    dValue_ = platform::Screen::systemVersionAtLeast(7) ? 0 : 20;
}

OVSetShowController::~OVSetShowController() {
    // Stops what could still call in: the repeating timer, the position updates, and the delegates
    // of map and search. The last two exist just when a place had to be looked up.
    timer_.invalidate();
    if (mapView_) {
        mapView_->setShowsUserLocation(false);
        mapView_->setDelegate({});
    }
    if (mapSearch_) mapSearch_->setDelegate({});
}

void OVSetShowController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    std::weak_ptr<OVSetShowController> weak = sharedAs<OVSetShowController>();
    if (o_.caremaName) o_.caremaName->setDelegate(weakAs<platform::TextFieldDelegate>());
    view()->setBackgroundColor(Color::rgb255(239, 240, 247));

    auto back = std::make_shared<platform::Button>();
    back->setFrame(Rect(0, 20 - dValue_, 45, 44));
    back->setImage(platform::Image::named("back_bar_black"));
    back->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto s = weak.lock()) s->backview();
    });
    view()->addSubview(back);

    if (o_.caremaName && deviceInfo_) o_.caremaName->setText(deviceInfo_->title().value_or(""));
    const auto location = deviceInfo_ ? deviceInfo_->location() : std::nullopt;
    // A camera that already has a place shows it and no map is created. Otherwise the map view
    // serves as a source for the position; it has an empty frame and is not added to the screen.
    if (location && !location->empty()) {
        if (o_.addressFiled) o_.addressFiled->setText(*location);
    } else {
        mapView_ = std::make_shared<platform::MapView>(Rect{});
        mapView_->setUserTrackingMode(platform::UserTrackingMode::None);
        mapView_->setDelegate(weakAs<platform::MapViewDelegate>());
        // Set before the position is switched on, because mapViewDidUpdateUserLocation drops
        // updates that come while locating_ is false.
        locating_ = true;
        mapView_->setShowsUserLocation(true);
    }
    // The observer is kept in a member, as are the two for the keyboard, and refers to the screen
    // weakly, so a notification that comes after the screen has gone does nothing.
    locationObserver_ = platform::NotificationCenter::shared().observe(
        kNotificationLocationDidSelectedName, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->setLocationName(n);
        });
    if (o_.hintStrip) o_.hintStrip->setClipsToBounds(true);
    startHint();
    upAninamation();

    if (o_.showCamera) {
        auto pan = std::make_shared<platform::PanGestureRecognizer>(
            [weak](platform::GestureRecognizer& g) {
                auto s = weak.lock();
                auto* p = dynamic_cast<platform::PanGestureRecognizer*>(&g);
                if (s && p) s->moveCamreaIcon(*p);
            });
        o_.showCamera->addGestureRecognizer(pan);
        o_.showCamera->setUserInteractionEnabled(true);
    }
    if (o_.agreenBtn) {
        o_.agreenBtn->setTitle("摄像机开放协议", platform::ControlStateNormal);
        o_.agreenBtn->setTitleColor(Color::rgb255(0, 174, 255), platform::ControlStateNormal);
    }
    auto tap =
        std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
            if (auto s = weak.lock()) s->cancelEdit();
        });
    // Without this the tap that closes the keyboard would also take the touch away from the
    // buttons lying on the view.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);

    auto& center = platform::NotificationCenter::shared();
    keyboardShown_ = center.observe(platform::kKeyboardWillShowNotification,
                                    [weak](const platform::Notification& n) {
                                        if (auto s = weak.lock()) s->keyboardWillShow(n);
                                    });
    keyboardHidden_ = center.observe(platform::kKeyboardWillHideNotification,
                                     [weak](const platform::Notification& n) {
                                         if (auto s = weak.lock()) s->keyboardWillHide(n);
                                     });
    setFrameByiPhoneVersion();
}

// Fits the constants from the layout to the screen height and sets the drag band, its middle and
// the resting places in geometry_. Run it once per loaded view: many steps are relative, so a
// second run at 568 would shrink the camera from 100 to 87 and then to about 76.
void OVSetShowController::setFrameByiPhoneVersion() {
    const double h = platform::Screen::bounds().height();
    const double d = dValue_;
    const Outlets& o = o_;
    // Earth and camera grow or shrink by the same factor and stay square. 1 / 1.15 turns 320 and
    // 100 into about 278 and 87; 1.104 turns them into about 353 and 110.
    auto sizes = [&](double factor) {
        for (const auto& c :
             {o.showEarthHeight, o.showEarthWidth, o.showCarmerWidth, o.showCarmerHeight})
            scale(c, factor);
    };
    // Spreads the form on the taller screens, and the numbers belong together. The title becomes
    // 36 high, the name field runs from 66 to 102, the line lies at 104, the address from 110 to
    // 146 and the tick box from 154 to 176, inside a form of 186. Changing one of them means
    // checking the rows after it.
    auto formRows = [&] {
        add(o.qiHeightConstraint, 12);
        add(o.twoLineConstraint, 24);
        add(o.titleIconTopConstraint, 20);
        add(o.adressTopConstraint, 34);
        add(o.threeTopConstraint, 36);
        add(o.nameViewHeight, 36);
        set(o.saveBtnHeightConstraint, 56);
        for (const auto& f : {o.caremaName, o.addressFiled}) {
            if (f) f->setFont(platform::Font::system(18));
        }
        if (o.qiLable) o.qiLable->setFont(platform::Font::system(24));
    };
    if (h < 568) {
        showCarmeraMinY_ = 92 - d;
        showCarmeraMaxY_ = 254 - d;
        moveCenterY_ = 150 - d;
        sizes(1 / 1.15);
        set(o.topCamerConstraint, 36 - d);
        set(o.hintHeight, 35);
        set(o.bottomConstraint, 15);
        // The first two values are the camera's bottom constant when up and when down. The other
        // four are for the keyboard: earth and camera while it shows, then both once it is gone.
        // Showing it lifts earth and camera by the same 88 points here (36 to -52, -184 to -272),
        // so they stay together.
        geometry_ = {-184, -20, -52, -272, 36, -184};
    } else if (h == 568) {
        showCarmeraMinY_ = 129 - d;
        showCarmeraMaxY_ = 338 - d;
        moveCenterY_ = 223 - d;
        sizes(1 / 1.15);
        add(o.topCamerConstraint, -d);
        set(o.hintHeight, 90);
        geometry_ = {-230, -20, 4, -300, 74, -230};
    } else if (h == 667) {
        showCarmeraMinY_ = 140 - d;
        // Reads the frame that buildCamera gave the picture. On a 667-point screen that is 667 -
        // 30 - 100 = 537, so the lower limit becomes 505, less dValue_. The constant changed below
        // must not have been laid out yet, or the limit would come out different.
        showCarmeraMaxY_ = (o.showCamera ? o.showCamera->frame().origin.y : 0) - 32 - d;
        moveCenterY_ = 260 - d;
        add(o.bottomConstraint, 10);
        add(o.bottomCarmerConstraint, -20);
        formRows();
        geometry_ = {-290, -50, 30, -334, 74, -290};
    } else if (h == 736) {
        showCarmeraMinY_ = 152 - d;
        showCarmeraMaxY_ = 412 - d;
        moveCenterY_ = 282 - d;
        sizes(1.104);
        add(o.topCamerConstraint, 10);
        set(o.hintHeight, 100);
        // Plus lifts the line and minus lifts the camera, as their rules are written in opposite
        // directions.
        add(o.bottomConstraint, 20);
        add(o.bottomCarmerConstraint, -30);
        formRows();
        set(o.upBottomConstraint, 10);
        if (o.showLable) o.showLable->setFont(platform::Font::system(14));
        if (o.upLab) o.upLab->setFont(platform::Font::system(33));
        // Without keyboard values both keyboard handlers leave earth and camera where they are.
        geometry_ = {-304, -50, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    } else {
        // Heights the layout was not drawn for: the 667-point geometry in proportion, so
        // the picture still follows the finger and comes to rest on screen.
        const double k = h / 667;
        // At a height of 812, for example, k is about 1.217: the upper limit becomes about 170,
        // the middle about 317 and the raised camera's constant about -353. The form keeps the
        // rows of the layout, as formRows is not called here.
        showCarmeraMinY_ = 140 * k - d;
        showCarmeraMaxY_ = (o.showCamera ? o.showCamera->frame().origin.y : 0) - 32 - d;
        moveCenterY_ = 260 * k - d;
        geometry_ = {-290 * k, -20, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    }
}

bool OVSetShowController::hintRunning() const {
    return timerHeld_ && timer_.isValid();
}

// Begins the climbing gradients. The timer holds the screen weakly, so it does not keep a closed
// screen alive. A second call while the hint is held changes nothing, which lets
// restartHintWithAlpha call it freely.
void OVSetShowController::startHint() {
    if (timerHeld_) return;  // a stopped timer is cleared, so one held still runs
    std::weak_ptr<OVSetShowController> weak = sharedAs<OVSetShowController>();
    timer_ = platform::mainQueue().scheduleRepeating(kTick, [weak] {
        if (auto s = weak.lock()) s->upAninamation();
    });
    timerHeld_ = true;
}

void OVSetShowController::stopHint() {
    // Timer and flag are cleared together. With timerHeld_ left true, startHint would return early
    // and the hint would not run again.
    timer_.invalidate();
    timerHeld_ = false;
}

// Moves both gradients up one point. One that would reach -64 is put at 64 instead, so its
// positions run from 64 down to -63: 128 steps, or 3.2 seconds a round. Starting 64 apart, they
// wrap at different times and follow each other through the strip.
void OVSetShowController::upAninamation() {
    if (!o_.upperGradient || !o_.lowerGradient) return;
    auto step = [](const std::shared_ptr<platform::ImageView>& g) {
        double y = g->frame().origin.y - 1;
        if (y == -kGradientHeight) y = kGradientHeight;
        return y;
    };
    const double upper = step(o_.upperGradient), lower = step(o_.lowerGradient);
    auto upperView = o_.upperGradient, lowerView = o_.lowerGradient;
    // The new positions are worked out before the animation. Its block refers to local variables,
    // so it has to run before this method returns.
    platform::View::animate(kTick, [&] {
        Rect a = upperView->frame(), b = lowerView->frame();
        a.origin.y = upper;
        b.origin.y = lower;
        upperView->setFrame(a);
        lowerView->setFrame(b);
    });
}

void OVSetShowController::backview() {
    view()->endEditing(true);
    dismissViewController(true);
}

void OVSetShowController::cancelEdit() {
    view()->endEditing(true);
}

void OVSetShowController::checkClick(platform::Button& sender) {
    // The state of the box is the parity of this count. Counting from 0, the first click makes 1,
    // which unticks the box and disables saving; the second makes 2 and brings both back.
    ++clickCount_;
    const bool unticked = clickCount_ % 2 == 1;
    sender.setImage(platform::Image::named(unticked ? "agreeNoSelect" : "agreenSelect"));
    if (o_.saveBtn) o_.saveBtn->setEnabled(!unticked);
}

void OVSetShowController::presentModally(std::shared_ptr<platform::ViewController> root) {
    presentViewController(std::make_shared<OVNavigationController>(std::move(root)), true);
}

void OVSetShowController::agreenClick() {
    presentModally(OVAgreementController::initWithNibName());
}

void OVSetShowController::locationClick() {
    // Closes the keyboard before the place screen comes up. No result is returned here: the field
    // is filled by setLocationName when kNotificationLocationDidSelectedName arrives.
    view()->endEditing(true);
    presentModally(OVLocationController::initWithNibName());
}

void OVSetShowController::setLocationName(const platform::Notification& n) {
    const platform::Value& name = n.userInfo["name"];
    if (!name.isText() || !o_.addressFiled) return;
    // kNoLocationName stands for no place and empties the field, so that this label is not
    // published as an address. A notification whose name is not text has already been dropped
    // above.
    o_.addressFiled->setText(name.text() == kNoLocationName ? std::string() : name.text());
}

void OVSetShowController::textFieldDidChange() {
    auto f = o_.caremaName;
    // Cuts the name while it is typed. 17 characters of weight 2 make 34 and are cut to 16, where
    // the built text reaches 32. A text of 31 plus one such character weighs 33 and comes through
    // whole. What remains is below the limit that saveClick tests.
    if (!f || OVPublicTitle::lenghtWithString(f->text()) < 32) return;
    f->setText(OVPublicTitle::arrayToString(StringToWords::words(f->text())));
}

void OVSetShowController::textViewEditChanged() {
    auto f = o_.caremaName;
    if (!f || f->markedTextRange()) return;
    if (platform::text::utf16Length(f->text()) > 32)
        f->setText(platform::text::prefix(f->text(), 32));
}

// Checks the name, copies the form into the camera record and asks the manager to publish it. An
// empty name and one weighing 34 or more, such as 17 characters of weight 2, stop here with a
// message and leave the record untouched.
void OVSetShowController::saveClick() {
    const std::string title = o_.caremaName ? o_.caremaName->text() : std::string();
    const double offset = platform::Screen::bounds().height() == 480 ? 160 : 200;
    if (title.empty()) {
        showHUDAddedTo(view(), "名称不能为空", offset);
        return;
    }
    if (OVPublicTitle::lenghtWithString(title) >= OVPublicTitle::kRefusedLength) {
        showHUDAddedTo(view(), "保存失败，名称长度不合法", offset);
        return;
    }
    if (!deviceInfo_) return;
    // Written before the call because the manager takes the public name and place from the record
    // itself.
    deviceInfo_->setTitlePub(title);
    deviceInfo_->setLocationPub(o_.addressFiled ? o_.addressFiled->text() : std::string());
    std::weak_ptr<OVSetShowController> weak = sharedAs<OVSetShowController>();
    OVPublicDeviceManager::sharedPublicDeviceManager().publicMyDeviceWithDeviceInfo(
        deviceInfo_, 0,
        [weak](const std::string&) {
            auto self = weak.lock();
            if (!self || !self->onScreen()) return;
            // Must be set before the dismissal: viewWillDisappear reads it to tell a finished
            // publish from a plain close. It also makes onScreen false, so a later answer does
            // nothing.
            self->dissmissState_ = true;
            self->dismissViewController(true);
        },
        [weak](const std::string& message) {
            auto self = weak.lock();
            if (!self || !self->onScreen()) return;
            self->showToast(2, message);
        });
}

bool OVSetShowController::onScreen() const {
    // Closed by the back button, or already closing after a publish: answers are late.
    return isViewLoaded() && presentingViewController() && !dissmissState_;
}

void OVSetShowController::viewWillDisappear(bool animated) {
    OVBaseViewController::viewWillDisappear(animated);
    // The screen can also disappear through the back button, with nothing published. The hand-over
    // runs just after a successful publish, and an unset hook is skipped.
    if (!dissmissState_) return;
    if (auto handOver = publishHandOver().get()) handOver(deviceInfo_);
}

void OVSetShowController::setPublishHandOver(PublishHandOver handOver) {
    publishHandOver().set(std::move(handOver));
}

void OVSetShowController::moveCamreaIcon(platform::PanGestureRecognizer& pan) {
    auto camera = o_.showCamera;
    if (!camera) return;
    switch (pan.state()) {
        case platform::GestureState::Began:
            // The translation counts from the start of the gesture, so the starting top is kept
            // and added to it on each change.
            orignY_ = camera->frame().origin.y;
            // A hint restart still pending from the last release would run under the form.
            secondAnimation_.cancel();
            stopHint();
            alpha({o_.hintStrip.get(), o_.upLab.get(), o_.showLable.get(), o_.showxian.get(),
                   o_.handImage.get()},
                  0);
            break;
        case platform::GestureState::Changed: {
            // moveY_ follows the finger even outside the band, where the picture stays at its last
            // place. At 568 points the band goes from above 129 to 338: a finger at 100 no longer
            // moves the picture, but moveView still judges by 100, which is above the middle of
            // 223.
            moveY_ = orignY_ + pan.translationInView(view()).y;
            // While the raised picture is dragged the form fades almost out; moveView then brings
            // it back fully or hides it.
            if (state_) alpha({o_.saveView.get(), o_.nameView.get()}, 0.1);
            if (moveY_ > showCarmeraMinY_ && moveY_ <= showCarmeraMaxY_) {
                Rect f = camera->frame();
                f.origin.y = moveY_;
                camera->setFrame(f);
            }
            break;
        }
        case platform::GestureState::Ended:
            moveView();
            break;
        default:
            break;
    }
}

// Brings the hint back after the picture has settled low. Cancelling first leaves at most one
// restart pending. The longer delay, 0.35, goes with the half-second way down, where moveView
// fades the texts in itself; the shorter, 0.15, follows the quarter-second return and includes the
// texts.
void OVSetShowController::restartHintWithAlpha(bool withLabels) {
    std::weak_ptr<OVSetShowController> weak = sharedAs<OVSetShowController>();
    secondAnimation_.cancel();
    secondAnimation_ = platform::mainQueue().after(withLabels ? 0.15 : 0.35, [weak, withLabels] {
        auto s = weak.lock();
        if (!s) return;
        platform::View::animate(0.5, [&] {
            s->startHint();
            alpha({s->o_.hintStrip.get(), s->o_.handImage.get()}, 1);
            if (withLabels)
                alpha({s->o_.upLab.get(), s->o_.showLable.get(), s->o_.showxian.get()}, 1);
        });
    });
}

// Decides at the end of a drag where the picture goes, from state_ and the finger's last position.
// If the finger stayed on the side the picture came from, it slides back and state_ is kept;
// otherwise the picture changes sides. At exactly the middle it changes sides from either
// direction.
void OVSetShowController::moveView() {
    auto camera = o_.showCamera;
    platform::consolef("middle of the band: %.1f, picture %s", moveCenterY_,
                       state_ ? "up" : "down");
    auto top = [&](double y) {
        Rect f = camera->frame();
        f.origin.y = y;
        camera->setFrame(f);
    };
    // Raised and released above the middle: the picture returns to the upper limit by its frame
    // alone. No constants change, since the constraints already describe the raised layout.
    if (state_ && moveY_ < moveCenterY_) {
        platform::View::animate(0.25, [&] {
            alpha({o_.saveView.get(), o_.nameView.get()}, 1);
            top(showCarmeraMinY_);
        });
    } else if (state_) {
        // Settles outstanding layout first, so that the animation covers just the constants
        // changed inside it. The layout call within the block is what makes those changes move
        // gradually; without it they would take effect at the next pass. The way up below does the
        // same.
        view()->layoutIfNeeded();
        state_ = false;
        platform::View::animate(0.5, [&] {
            alpha({o_.showxian.get(), o_.upLab.get(), o_.showLable.get()}, 1);
            alpha({o_.nameView.get(), o_.saveView.get()}, 0);
            set(o_.bottomCarmerConstraint, geometry_.down);
            set(o_.queding2superview, -900);
            set(o_.name2showEarth, 720);
            view()->layoutIfNeeded();
        });
        restartHintWithAlpha(false);
    } else if (moveY_ > moveCenterY_) {
        platform::View::animate(0.25, [&] {
            alpha({o_.saveView.get(), o_.nameView.get()}, 0);
            top(showCarmeraMaxY_);
        });
        restartHintWithAlpha(true);
    } else {
        view()->layoutIfNeeded();
        // From here drags are judged as coming from above. The hint stays stopped, as no restart
        // is asked for in this branch.
        state_ = true;
        platform::View::animate(0.5, [&] {
            alpha({o_.nameView.get(), o_.saveView.get()}, 1);
            alpha({o_.handImage.get(), o_.upLab.get(), o_.showLable.get(), o_.showxian.get()}, 0);
            set(o_.bottomCarmerConstraint, geometry_.up);
            set(o_.name2showEarth, 0);
            set(o_.queding2superview, 0);
            view()->layoutIfNeeded();
        });
    }
}

void OVSetShowController::keyboardWillShow(const platform::Notification& n) {
    // The picture cannot be dragged while the keyboard is up, so a drag and the keyboard animation
    // do not both move it. keyboardWillHide allows dragging again.
    if (o_.showCamera) o_.showCamera->setUserInteractionEnabled(false);
    view()->layoutIfNeeded();
    // Runs as long as the keyboard's own animation when the notification gives a duration,
    // otherwise a quarter of a second.
    const double duration =
        n.userInfo["duration"].isNumber() ? n.userInfo["duration"].doubleValue() : 0.25;
    platform::View::animate(duration, [&] {
        // Makes room for the form, which hangs on the camera's bottom. At 568 points the earth
        // goes from 74 to 4 and the camera's constant from -230 to -300, both up by 70.
        if (geometry_.kbShownEarth) set(o_.topEarth, *geometry_.kbShownEarth);
        if (geometry_.kbShownCamera) set(o_.bottomCarmerConstraint, *geometry_.kbShownCamera);
        platform::consolef("topEarth: %.1f", o_.topEarth ? o_.topEarth->constant() : 0.0);
        view()->layoutIfNeeded();
    });
}

void OVSetShowController::keyboardWillHide(const platform::Notification& n) {
    if (o_.showCamera) o_.showCamera->setUserInteractionEnabled(true);
    view()->layoutIfNeeded();
    const double duration =
        n.userInfo["duration"].isNumber() ? n.userInfo["duration"].doubleValue() : 0.25;
    platform::View::animate(duration, [&] {
        if (geometry_.kbHiddenEarth) set(o_.topEarth, *geometry_.kbHiddenEarth);
        // The value is the same as the raised position in geometry_, for instance -230 at 568
        // points: the picture goes back to where moveView had put it.
        if (geometry_.kbHiddenCamera) set(o_.bottomCarmerConstraint, *geometry_.kbHiddenCamera);
        view()->layoutIfNeeded();
    });
}

platform::MapSearch& OVSetShowController::mapSearch() {
    // Made when first needed, so a camera that already has a place creates no search.
    if (!mapSearch_) {
        mapSearch_ = std::make_shared<platform::MapSearch>(MapServiceKit::shared().apiKey());
        mapSearch_->setDelegate(weakAs<platform::MapSearchDelegate>());
    }
    return *mapSearch_;
}

void OVSetShowController::mapViewDidUpdateUserLocation(platform::MapView& map,
                                                       platform::UserLocation& location,
                                                       bool updatingLocation) {
    // Updates that carry no new position are passed over and the wait goes on. The first usable
    // one clears locating_, so a single address search is sent and the position is switched off
    // again.
    if (!updatingLocation || !locating_ || !location.location()) return;
    locating_ = false;
    platform::consolef("position: %f, %f", location.location()->latitude,
                       location.location()->longitude);
    searchReGeocode(*location.location());
    map.setShowsUserLocation(false);
}

void OVSetShowController::searchReGeocode(platform::Coordinate location) {
    platform::ReGeocodeRequest request;
    request.location = location;
    mapSearch().reGeocodeSearch(request);
}

void OVSetShowController::onReGeocodeSearchDone(platform::MapSearch&,
                                                const platform::ReGeocodeRequest&,
                                                const platform::ReGeocodeResponse& response) {
    // No address found: the field keeps what it shows.
    if (response.formattedAddress.empty() || !o_.addressFiled) return;
    const std::string& address = response.formattedAddress;
    // Keeps the part before the first colon: "A:B" becomes "A". Without a colon find gives npos,
    // and substr then returns the whole address.
    o_.addressFiled->setText(address.substr(0, address.find(':')));
}
