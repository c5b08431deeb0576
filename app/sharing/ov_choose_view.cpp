/*
 * Builds the two-button bar from the sizes of its pictures and repaints it when a side is picked.
 * A touch-down tells the delegate first and then calls showSide, which changes icons, title
 * colours and highlight together. highlightOrigin_ is set once at creation and is the highlight's
 * resting place on the left, from which every later position is worked out.
 */
#include "app/sharing/ov_choose_view.h"

#include <algorithm>

#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

using platform::Color;
using platform::Image;
using platform::Rect;

namespace {

const Color kChosenGrey = Color::rgb255(67, 67, 67);

void styleButton(platform::Button& b, const std::string& title, const char* icon, Color color) {
    b.setTitle(title);
    b.setImage(Image::named(icon));
    b.setTitleColor(color);
    b.titleLabel()->setFont(platform::Font::system(14));
    // Opposite insets move the icon 3.5 to the left and the title 3.5 to the right, which opens a
    // gap of 7 while the pair stays centred.
    b.setImageEdgeInsets(platform::EdgeInsets{0, -3.5, 0, 3.5});
    b.setTitleEdgeInsets(platform::EdgeInsets{0, 3.5, 0, -3.5});
}

}  // namespace

std::shared_ptr<OVChooseView> OVChooseView::initWithOrigin(platform::Point origin,
                                                           const std::string& leftTitle,
                                                           const std::string& rightTitle) {
    auto view = std::make_shared<OVChooseView>();
    auto background = Image::named("tap01");
    auto highlight = Image::named("tap02");
    // The whole layout follows from these two sizes, so fixed ones stand in when a picture cannot
    // be loaded.
    const platform::Size bgSize = background ? background->size() : platform::Size{200, 34};
    const platform::Size hlSize = highlight ? highlight->size() : platform::Size{100, 30};
    view->setFrame(Rect{origin, bgSize});
    view->setImage(background);
    view->setUserInteractionEnabled(true);

    auto chooser = std::make_shared<platform::ImageView>(highlight);
    // The highlight lies inside the chooser, whose left button starts at its own x 0: the
    // chooser's origin in the bar says nothing about its inside.
    const double shift = platform::Screen::bounds().size.height == 736 ? 17 : 6;
    // Centred vertically: with the fallback sizes (34 - 30) / 2 gives 2, the same y as the
    // buttons.
    view->highlightOrigin_ = {shift, (bgSize.height - hlSize.height) / 2};
    chooser->setFrame(Rect{view->highlightOrigin_, hlSize});
    // Added before the buttons, so the highlight is drawn beneath their icons and titles.
    view->addSubview(chooser);
    view->chooseImageView_ = chooser;

    auto left = std::make_shared<platform::Button>();
    left->setFrame(Rect{0, 2, hlSize.width, hlSize.height});
    left->setSelected(true);
    styleButton(*left, leftTitle, "find_time", kChosenGrey);
    auto right = std::make_shared<platform::Button>();
    right->setFrame(Rect{bgSize.width - hlSize.width - 6, 2, hlSize.width + 8, hlSize.height});
    styleButton(*right, rightTitle, "find_fire_sel", Color::white());
    // The view holds the buttons, so a strong pointer in their handlers would keep the view alive
    // for good.
    std::weak_ptr<OVChooseView> weak = view;
    left->addTarget(platform::ControlEventTouchDown, [weak](platform::Control&) {
        if (auto v = weak.lock()) v->btnLefttap();
    });
    right->addTarget(platform::ControlEventTouchDown, [weak](platform::Control&) {
        if (auto v = weak.lock()) v->btnRigthtap();
    });
    view->addSubview(left);
    view->addSubview(right);
    view->leftTap_ = left;
    view->rightTap_ = right;
    return view;
}

void OVChooseView::btnLefttap() {
    if (auto d = delegate()) d->ChooseView(*this, 0);
    showSide(0, true);
}

void OVChooseView::btnRigthtap() {
    if (auto d = delegate()) d->ChooseView(*this, 1);
    showSide(1, true);
}

void OVChooseView::defaultState() {
    auto left = leftTap_.lock(), right = rightTap_.lock();
    auto chooser = chooseImageView_.lock();
    if (!left || !right || !chooser) return;
    left->setTitleColor(kChosenGrey);
    right->setTitleColor(Color::white());
    chooser->setFrame(Rect{highlightOrigin_, chooser->frame().size});
}

// Any side other than 1 is shown as the left one.
void OVChooseView::showSide(int32_t side, bool animated) {
    auto left = leftTap_.lock(), right = rightTap_.lock();
    auto chooser = chooseImageView_.lock();
    if (!left || !right || !chooser) return;
    auto apply = [&] {
        const bool hot = side == 1;
        // The "_sel" pictures belong to the side that is not chosen, next to its white title.
        left->setImage(Image::named(hot ? "find_time_sel" : "find_time"));
        right->setImage(Image::named(hot ? "find_fire" : "find_fire_sel"));
        left->setTitleColor(hot ? Color::white() : kChosenGrey);
        right->setTitleColor(hot ? kChosenGrey : Color::white());
        platform::Point at = highlightOrigin_;
        if (hot) {
            // The larger start on tall screens plus the buttons' distance would run past
            // the chooser's right edge: stop at it.
            at.x += right->frame().origin.x - left->frame().origin.x;
            // With the fallback sizes the buttons are 94 apart and the limit is 200 - 100 = 100. A
            // start of 6 gives exactly 100, while a start of 17 would give 111 and is cut to 100.
            at.x = std::min(at.x, bounds().width() - chooser->frame().width());
        }
        chooser->setFrame(Rect{at, chooser->frame().size});
    };
    if (animated) {
        // The lambda borrows this function's locals by reference, so it must have run by the time
        // showSide returns.
        platform::View::animate(0.25, apply);
    } else {
        apply();
    }
}
