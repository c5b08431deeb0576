/*
 * Fits a step's outlets to the screen size once, when its view loads, moves the title bar in on
 * each appearance, and opens a help sheet in a separate window. The step outlets have to be set
 * before viewDidLoad(), because the sizes are applied there; an absent outlet is skipped. An open
 * sheet is held by the controller's guideView_ and by the process-wide holder.
 * dismissUserGuideView() clears both, the first through the delegate call and the second directly.
 * None of this state is locked, so it belongs on the UI thread.
 */
#include "app/pairing/ov_base_add_camera_view_controller.h"

#include "platform/foundation/reset.h"
#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_input.h"

using platform::Color;
using platform::Rect;

namespace pairingscreen {

bool isWiderThan320() {
    return platform::Screen::bounds().width() > 320;
}

// Both sides have to match exactly, in this order: a mode of 1136 by 640 does not count as 640 by
// 1136.
bool isPixelMode(double width, double height) {
    const auto mode = platform::Screen::currentModeSize();
    return mode.width == width && mode.height == height;
}

}  // namespace pairingscreen

// ---- OVUserGuideView ------------------------------------------------------------------

OVUserGuideViewHolder& OVUserGuideViewHolder::shareInstance() {
    // The initializer runs once, so the reset hook is registered once too. The hook looks the
    // holder up when it runs, because the object does not exist yet while the hook is being
    // registered. The holder is never deleted and so stays valid during program exit.
    static OVUserGuideViewHolder* holder = [] {
        platform::registerResetHook("OVUserGuideViewHolder", [] {
            // A copy of the pointer, as the dismissal clears the holder while the sheet is still
            // in use.
            if (auto sheet = OVUserGuideViewHolder::shareInstance().guideView()) {
                sheet->dismissUserGuideView(false);
            }
            OVUserGuideViewHolder::shareInstance().setGuideView(nullptr);
        });
        return new OVUserGuideViewHolder();
    }();
    return *holder;
}

OVUserGuideView::OVUserGuideView(const Rect& frame) : platform::View(frame) {}

OVUserGuideView::~OVUserGuideView() {
    dropWindow();
}

// The title and content are set before the sheet is shown, because the labels copy them while the
// window is built. Storing the sheet in the holder replaces an earlier one; if that was its last
// reference, its destructor takes its window down.
std::shared_ptr<OVUserGuideView> OVUserGuideView::showUserGuideView(const Rect& frame,
                                                                    const std::string& title,
                                                                    const std::string& content) {
    auto sheet = std::make_shared<OVUserGuideView>(frame);
    sheet->setTitle(title);
    sheet->setContent(content);
    sheet->showUserGuideView(true);
    OVUserGuideViewHolder::shareInstance().setGuideView(sheet);
    return sheet;
}

// Builds a fresh window on each call; the argument has no effect. The sheet has to be owned by a
// shared_ptr already, since the tap handler gets its weak pointer from sharedView().
void OVUserGuideView::showUserGuideView(bool) {
    const Rect screen = platform::Screen::bounds();
    const double width = bounds().width();
    const bool tall640 = pairingscreen::isPixelMode(640, 1136);
    const bool narrow640 = platform::Screen::currentModeSize().width == 640;

    auto backdrop = std::make_shared<platform::View>(screen);
    backdrop->setBackgroundColor(Color::black());
    backdrop->setAlpha(0.85);

    // On a 640 by 1136 screen the title starts at 70 and the text at 110, elsewhere at 60 and 100,
    // so both move down together by 10.
    auto label =
        std::make_shared<platform::Label>(Rect(0, narrow640 && tall640 ? 70 : 60, width, 44));
    label->setText(title_);
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setBackgroundColor(Color::clear());
    label->setTextColor(Color::white());
    label->setFont(platform::Font::system(20));

    auto text = std::make_shared<platform::TextView>(
        Rect(40, narrow640 && tall640 ? 110 : 100, width - 80, 300));
    text->setText(content_);
    text->setBackgroundColor(Color::clear());
    text->setFont({"Arial", 14, false});
    text->setTextColor(Color::white());
    text->setTextAlignment(platform::TextAlignment::Left);
    text->setEditable(false);

    // Showing the sheet a second time would otherwise leave the earlier window on screen with
    // nothing here pointing to it.
    dropWindow();
    guideWindow_ = std::make_shared<platform::Window>(screen);
    guideWindow_->addSubview(backdrop);
    guideWindow_->addSubview(label);
    guideWindow_->addSubview(text);
    guideWindow_->makeKeyAndVisible();
    // The sheet owns the window, which holds the recognizer and its handler. A strong pointer in
    // the handler would close that circle and keep the sheet alive.
    std::weak_ptr<OVUserGuideView> weak = std::dynamic_pointer_cast<OVUserGuideView>(sharedView());
    guideWindow_->addGestureRecognizer(
        std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
            if (auto s = weak.lock()) s->hideWindow();
        }));
}

void OVUserGuideView::dismissUserGuideView(bool animated) {
    // The holder may own the last reference; keep the sheet until it is done.
    auto keep = std::dynamic_pointer_cast<OVUserGuideView>(sharedView());
    // The delegate is told first, while the window is still there. The controller drops its own
    // reference in this call.
    if (auto d = delegate_.lock()) d->userGuideViewWillDismiss(*this);
    if (animated && guideWindow_) {
        // Weak pointers, so that a running animation keeps neither the window nor the sheet alive.
        std::weak_ptr<platform::Window> window = guideWindow_;
        std::weak_ptr<OVUserGuideView> weak = keep;
        platform::View::animate(
            0.5,
            [window] {
                if (auto w = window.lock()) w->setAlpha(0);
            },
            [weak, window](bool) {
                auto s = weak.lock();
                auto w = window.lock();
                // A sheet shown again meanwhile has a new window.
                if (w && (!s || s->guideWindow_ == w)) {
                    w->setHidden(true);
                    if (s) s->guideWindow_.reset();
                }
            });
    } else {
        dropWindow();
    }
    auto& holder = OVUserGuideViewHolder::shareInstance();
    // If another sheet has taken the place in the holder meanwhile, it stays there.
    if (holder.guideView() == keep) holder.setGuideView(nullptr);
}

// Used when the sheet is destroyed, shown again or dismissed without animation; with no window it
// changes nothing.
void OVUserGuideView::dropWindow() {
    // The application keeps shown windows; hiding lets the window go.
    if (guideWindow_) guideWindow_->setHidden(true);
    guideWindow_.reset();
}

// ---- OVBaseAddCameraViewController ----------------------------------------------------

OVBaseAddCameraViewController::OVBaseAddCameraViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {}

OVBaseAddCameraViewController::~OVBaseAddCameraViewController() = default;

void OVBaseAddCameraViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    // The underline covers the whole text, so an empty hint is left as it is.
    if (auto& tip = step_.tipLabel; tip && !tip->text().empty()) {
        platform::AttributedString underlined(tip->text());
        underlined.addUnderline({0, underlined.length()});
        tip->setAttributedText(std::move(underlined));
    }
    if (pairingscreen::isWiderThan320()) {
        for (auto* c : {step_.leftLayoutNextButton.get(), step_.rightLayoutNextButton.get(),
                        step_.bottomLayoutNextButton.get()}) {
            if (c) c->setConstant(20);
        }
    }
    // Has to follow the general case above, because it replaces the bottom margin of 20 with 36;
    // the side margins keep their 20.
    if (pairingscreen::isPixelMode(1242, 2208)) {
        if (step_.bottomLayoutNextButton) step_.bottomLayoutNextButton->setConstant(36);
        if (step_.nextButtonHeightLayout) step_.nextButtonHeightLayout->setConstant(55);
    }
    if (!platform::Screen::systemVersionAtLeast(7.0) && step_.backConstraint) {
        step_.backConstraint->setConstant(8);
    }
    if (auto& next = step_.nextButton) {
        for (unsigned state :
             {unsigned(platform::ControlStateNormal), unsigned(platform::ControlStateHighlighted),
              unsigned(platform::ControlStateDisabled)}) {
            // A state without a picture of its own is skipped. The insets keep the borders of the
            // picture unstretched when the button is wider than the picture.
            if (auto image = next->backgroundImage(state)) {
                next->setBackgroundImage(image->resizable({1, 5, 5, 5}), state);
            }
        }
    }
}

void OVBaseAddCameraViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    navigationItem().setHidesBackButton(true);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
    // The tag gives the side. With a view 375 wide the title starts at -375 the first time, and at
    // +375 once viewDidAppear() has set the tag to 1, as when the user comes back from a later
    // step.
    if (step_.titleViewConstraint) {
        step_.titleViewConstraint->setConstant(view()->bounds().width() * animationTag_);
    }
    // Puts the start position into effect now; without it, viewDidAppear() would have no settled
    // position to animate from.
    view()->layoutIfNeeded();
}

void OVBaseAddCameraViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    // A pushed screen joins its stack only after its will-appear step here.
    if (auto* nav = navigationController(); nav && !nav->isNavigationBarHidden()) {
        nav->setNavigationBarHidden(true);
    }
    if (step_.titleView) step_.titleView->setNeedsLayout();
    auto weak = weakAs<OVBaseAddCameraViewController>();
    platform::View::animate(0.3, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->step_.titleViewConstraint) self->step_.titleViewConstraint->setConstant(0);
        self->view()->layoutIfNeeded();
        // Set with the first slide, so later appearances of this same screen come from the other
        // side.
        self->animationTag_ = 1;
    });
}

void OVBaseAddCameraViewController::viewWillDisappear(bool animated) {
    OVBaseViewController::viewWillDisappear(animated);
    // Undoes the hiding done on appearance, so a screen that does not hide the bar itself finds it
    // visible.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
}

void OVBaseAddCameraViewController::showUserGuide(const std::string& title,
                                                  const std::string& content) {
    guideView_ = OVUserGuideView::showUserGuideView(platform::Screen::bounds(), title, content);
    // The sheet keeps the delegate weakly, so the controller's guideView_ and this link do not
    // keep each other alive.
    guideView_->setDelegate(weakAs<OVUserGuideViewDelegate>());
}

void OVBaseAddCameraViewController::dismissGuide(bool animated) {
    // The local copy matters: userGuideViewWillDismiss() resets guideView_ while the sheet's
    // method is still running.
    if (auto sheet = guideView_) sheet->dismissUserGuideView(animated);
}

void OVBaseAddCameraViewController::userGuideViewWillDismiss(OVUserGuideView&) {
    guideView_.reset();
}
