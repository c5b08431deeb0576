/*
 * Draws the nine-circle pattern grid and turns finger movement into a pattern number. The factory
 * builds the circles, the line layer above them and the two recognisers, and both recognisers feed
 * onGesture. A pan sample is looked up against the circle frames: a newly reached circle is lit,
 * its index stored and a fixed segment added, while a miss redraws the band from the last circle
 * to the finger. The index list decides the number, and the segment list decides what is painted.
 * The end of a gesture reports to the delegate first and then clears this shared state, so the
 * next drawing starts from nothing.
 */
#include "app/account/icpl_view.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/foundation/runloop.h"
#include "platform/ui/graphics.h"

using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

// A circle's tag: base + row step * row + column; the step exceeds any column.
constexpr int kTagBase = 1000;
constexpr int kRowStep = 10;
constexpr double kBorderWidth = 2;
constexpr double kEdge = 16;
constexpr double kTapEndDelay = 0.3;

const Color kYellow = Color::rgba(1.0, 232.0 / 255, 41.0 / 255, 1);
const Color kYellowTranslucent = Color::rgba(1.0, 232.0 / 255, 41.0 / 255, 0.4);

int tagFor(int row, int column) {
    return kTagBase + kRowStep * row + column;
}

}  // namespace

// ---- ICPLCircle ------------------------------------------------------------------------

ICPLCircle::ICPLCircle(double radius, double borderWidth)
    : platform::View(Rect(0, 0, 2 * (radius + borderWidth), 2 * (radius + borderWidth))),
      radius_(radius),
      borderWidth_(borderWidth) {
    setBackgroundColor(Color::clear());
}

void ICPLCircle::highlight() {
    selected_ = true;
    setNeedsDisplay();
}

void ICPLCircle::reset() {
    selected_ = false;
    setNeedsDisplay();
}

void ICPLCircle::drawRect(const Rect& rect) {
    platform::GraphicsContext* ctx = platform::currentGraphicsContext();
    if (!ctx) return;
    ctx->saveGState();
    ctx->setLineWidth(borderWidth_);
    // A stroke is centred on its path, so the ring is inset by the border width to keep it inside
    // the view. With radius 32 and border 2 the view is 68 wide and the ring 64, which is twice
    // the radius.
    const Rect ring(rect.x() + borderWidth_, rect.y() + borderWidth_,
                    rect.width() - 2 * borderWidth_, rect.height() - 2 * borderWidth_);
    if (selected_) {
        ctx->setStrokeColor(selectedBorderColor);
        ctx->strokeEllipseInRect(ring);
        ctx->setFillColor(highlightedColor);
        ctx->fillEllipseInRect(ring);
    } else {
        ctx->setStrokeColor(normalBorderColor);
        ctx->strokeEllipseInRect(ring);
    }
    ctx->restoreGState();
}

// ---- ICPLLineView ----------------------------------------------------------------------

ICPLLineView::ICPLLineView(const Rect& frame) : platform::View(frame) {
    setBackgroundColor(Color::clear());
}

void ICPLLineView::drawRect(const Rect&) {
    platform::GraphicsContext* ctx = platform::currentGraphicsContext();
    if (!ctx) return;
    ctx->saveGState();
    ctx->setFillColor(endColor);
    // The dot is painted after its segment, so it covers the line's start. It sits at `from`
    // alone: the circle reached last gets its dot once another segment starts there.
    for (const ICPLLine& line : pointsToDraw) {
        ctx->setStrokeColor(lineColor);
        ctx->setLineWidth(lineWidth);
        ctx->beginPath();
        ctx->moveTo(line.from.x, line.from.y);
        ctx->addLineTo(line.to.x, line.to.y);
        ctx->strokePath();
        ctx->setLineWidth(endBorderWidth);
        ctx->setStrokeColor(endBorderColor);
        const Rect dot(line.from.x - endRadius, line.from.y - endRadius, 2 * endRadius,
                       2 * endRadius);
        ctx->fillEllipseInRect(dot);
        // The border ellipse is grown by the border width on all sides: a dot of radius 10 is 20
        // wide and its border ellipse 22.
        ctx->strokeEllipseInRect(Rect(dot.x() - endBorderWidth, dot.y() - endBorderWidth,
                                      dot.width() + 2 * endBorderWidth,
                                      dot.height() + 2 * endBorderWidth));
    }
    ctx->restoreGState();
}

// ---- ICPLView --------------------------------------------------------------------------

ICPLView::ICPLView(const Rect& frame) : platform::View(frame) {}

std::shared_ptr<ICPLView> ICPLView::initWithFrame(const Rect& frame, double cellRadius,
                                                  std::weak_ptr<ICPLViewDelegate> delegate) {
    auto view = std::make_shared<ICPLView>(frame);
    view->setBackgroundColor(Color::clear());
    view->delegate_ = std::move(delegate);
    constexpr double eps = std::numeric_limits<float>::epsilon();
    // Too large or not positive gives the largest circle that fits the lock screen.
    const bool tooLarge = cellRadius - kMaximumRadius >= eps;
    // Writing the test as !(cellRadius > eps) also catches NaN, for which both comparisons are
    // false. So 40, 0, -5 and NaN all give 32, while 20 is kept.
    view->cellRadius_ = (tooLarge || !(cellRadius > eps)) ? kMaximumRadius : cellRadius;
    // The layout reads cellRadius_, so the radius has to be settled before this call.
    view->setupLayouts();
    view->addGestures();
    return view;
}

void ICPLView::setupLayouts() {
    const double w = frame().width();
    const double h = frame().height();
    const double r = cellRadius_;
    // Three circles share the width with four equal gaps: for w = 320 and r = 32 the gap is (320 -
    // 192) / 4 = 32, and the centres fall at x 64, 160 and 256.
    const double gap = (w - 6 * r) / 4;
    // Distance between the centres of two rows, leaving kEdge above the first and below the last.
    // For h = 320 and r = 32 it is 48 + 64 = 112, so the centres are at y 48, 160 and 272, and the
    // last circle ends at 304.
    const double rowStep = (h - 2 * kEdge - 6 * r) / 2 + 2 * r;
    for (int index = 0; index < 9; ++index) {
        const int row = index / 3;
        const int column = index % 3;
        auto circle = std::make_shared<ICPLCircle>(r, kBorderWidth);
        circle->normalBorderColor = Color::white();
        circle->selectedBorderColor = kYellow;
        circle->highlightedColor = kYellowTranslucent;
        circle->setCenter(Point{gap + r + column * (gap + 2 * r), kEdge + r + row * rowStep});
        // The tag is the sole link between a circle and its index; circleAtIndex and indexOfCircle
        // both depend on it. Index 5 is row 1, column 2 and gets tag 1012.
        circle->setTag(tagFor(row, column));
        addSubview(circle);
    }
    drawLines_.clear();
    finalLines_.clear();
    circleIndexesInOrder_.clear();
    // Added after the circles so that the segments are painted over them. It covers the whole
    // grid, hence interaction is switched off below.
    lineView_ = std::make_shared<ICPLLineView>(bounds());
    lineView_->lineWidth = 13;
    lineView_->lineColor = kYellowTranslucent;
    lineView_->endRadius = 10;
    lineView_->endBorderWidth = 1;
    lineView_->endBorderColor = Color::rgba(106.0 / 255, 159.0 / 255, 40.0 / 255, 1);
    lineView_->endColor = kYellow;
    lineView_->setUserInteractionEnabled(false);
    addSubview(lineView_);
    currentCircleIndex_ = -1;
    oldCircleIndex_ = -1;
}

void ICPLView::addGestures() {
    // The view owns the recognisers and they own this action, so a strong pointer here would form
    // a cycle and keep the grid alive for good.
    auto weak = weakAs<ICPLView>();
    auto action = [weak](platform::GestureRecognizer& g) {
        if (auto self = weak.lock()) self->onGesture(g);
    };
    pan_ = std::make_shared<platform::PanGestureRecognizer>(action);
    tap_ = std::make_shared<platform::TapGestureRecognizer>(action);
    addGestureRecognizer(pan_);
    addGestureRecognizer(tap_);
}

// Searches the subviews by tag. The pointer is borrowed from the view tree, and it is null for an
// index outside 0..8 or on a grid built without circles.
ICPLCircle* ICPLView::circleAtIndex(int index) const {
    if (index < 0 || index > 8) return nullptr;
    const int tag = tagFor(index / 3, index % 3);
    for (const auto& v : subviews()) {
        if (v->tag() != tag) continue;
        if (auto* circle = dynamic_cast<ICPLCircle*>(v.get())) return circle;
    }
    return nullptr;
}

int ICPLView::indexOfCircle(const platform::View* view) const {
    // The cast of a null pointer yields null, so a null view also ends here with -1.
    if (!dynamic_cast<const ICPLCircle*>(view) || view->superview() != this) return -1;
    const int offset = view->tag() - kTagBase;
    const int row = offset / kRowStep;
    const int column = offset % kRowStep;
    // Undoes tagFor: tag 1012 gives offset 12, row 1, column 2, index 5. Tag 1003 fails on column
    // 3. The sign needs its own test because offset -5 would truncate to row 0 and column -5,
    // which pass the upper limits.
    if (offset < 0 || row > 2 || column > 2) return -1;
    return 3 * row + column;
}

// A hit also moves currentCircleIndex_ and selectedCircle_ to that circle; on -1 both keep the
// last circle reached, from which the pan handler then draws its band. The test uses the square
// frame, so the corners outside the ring count as hits.
int ICPLView::indexOfCircleAtPoint(Point p) {
    for (const auto& v : subviews()) {
        auto* circle = dynamic_cast<ICPLCircle*>(v.get());
        if (!circle || !circle->frame().contains(p)) continue;
        const int index = indexOfCircle(circle);
        if (index < 0) continue;
        if (!circle->selected()) {
            circle->highlight();
        } else if (!allowClosedPattern) {
            // Reached too while the finger is still inside the circle it has just lit. With
            // allowClosedPattern set, a lit circle is returned again instead.
            return -1;
        }
        currentCircleIndex_ = index;
        selectedCircle_ = circle;
        return index;
    }
    return -1;
}

// Indexes 0, 4, 8, 7 become 1000 + 500 + 90 + 8 = 1598. No digit is 0, so a drawn pattern is never
// 0, and an empty list gives 0.
int64_t ICPLView::uniqueIdentifierForPattern() const {
    const size_t n = circleIndexesInOrder_.size();
    int64_t sum = 0;
    for (size_t k = 0; k < n; ++k) {
        const double term =
            double(circleIndexesInOrder_[k] + 1) * std::pow(10.0, double(n - 1 - k));
        sum += static_cast<int64_t>(term);
    }
    return sum;
}

// Sum and absolute difference ignore direction, so 0 to 1 and 1 to 0 both give 1234 + 4321 = 5555.
// The two factors have no common divisor and the sums stay below 17, so different pairs of grid
// indexes cannot share a key.
long ICPLView::uniqueIdentifierForLineFromPoint(int a, int b) {
    return std::labs(long(a) + b) * 1234 + std::labs(long(a) - b) * 4321;
}

Point ICPLView::centreOf(int index) const {
    ICPLCircle* circle = circleAtIndex(index);
    return circle ? circle->center() : Point{};
}

void ICPLView::onGesture(platform::GestureRecognizer& recognizer) {
    const Point p = recognizer.locationInView(this);
    if (dynamic_cast<platform::PanGestureRecognizer*>(&recognizer)) {
        if (recognizer.state() == platform::GestureState::Ended) {
            // A pan that joined no two circles is dropped without telling the delegate, even if it
            // lit one.
            if (!finalLines_.empty()) {
                endPattern();
            } else {
                reset();
            }
        } else {
            // A cancelled pan is one more sample: the drawing stays until a later end.
            handlePanAtPoint(p);
        }
        return;
    }
    if (!dynamic_cast<platform::TapGestureRecognizer*>(&recognizer)) return;
    const int index = indexOfCircleAtPoint(p);
    oldCircleIndex_ = currentCircleIndex_;
    if (index < 0) return;
    circleIndexesInOrder_.push_back(currentCircleIndex_);
    auto weak = weakAs<ICPLView>();
    // The tapped circle stays lit for 0.3 seconds before the pattern ends. On a fresh grid the
    // list then holds one circle, so the delegate hears kErrorTooFewCircles.
    platform::mainQueue().after(kTapEndDelay, [weak] {
        if (auto self = weak.lock()) self->endPattern();
    });
}

void ICPLView::handlePanAtPoint(Point p) {
    // Must come before the lookup, which overwrites currentCircleIndex_ on a hit; afterwards the
    // start of the new segment would be lost.
    oldCircleIndex_ = currentCircleIndex_;
    const int index = indexOfCircleAtPoint(p);
    if (index < 0) {
        if (oldCircleIndex_ == -1) return;
        // Starting again from the fixed segments drops the band of the previous sample, so one
        // band at most is shown.
        lineView_->pointsToDraw = finalLines_;
        lineView_->pointsToDraw.push_back(ICPLLine{centreOf(oldCircleIndex_), p, false});
        lineView_->setNeedsDisplay();
        return;
    }
    // Matters when allowClosedPattern is set: samples within one circle then keep returning its
    // index, and without this test each would add a digit.
    if (index == oldCircleIndex_) return;
    circleIndexesInOrder_.push_back(currentCircleIndex_);
    if (oldCircleIndex_ < 0 || !selectedCircle_) return;
    const long key = uniqueIdentifierForLineFromPoint(oldCircleIndex_, currentCircleIndex_);
    // The index has already been stored, so a segment retraced in a closed pattern still adds its
    // digit but is not painted twice.
    if (drawLines_.count(key)) return;
    finalLines_.push_back(ICPLLine{centreOf(oldCircleIndex_), selectedCircle_->center(), true});
    lineView_->pointsToDraw = finalLines_;
    lineView_->setNeedsDisplay();
    drawLines_[key] = true;
}

void ICPLView::endPattern() {
    // The delegate may take the grid off screen; it stays alive until the reset.
    auto keep = sharedView();
    if (auto d = delegate_.lock()) {
        if (circleIndexesInOrder_.size() < kMinimumCircles) {
            d->plViewError(*this, kErrorTooFewCircles);
        } else {
            d->plViewDidEndWithPattern(*this, uniqueIdentifierForPattern());
        }
    }
    // Comes after the delegate call because the number is computed from the list cleared here. It
    // also runs when the delegate is gone.
    reset();
}

void ICPLView::reset() {
    for (const auto& v : subviews()) {
        if (auto* circle = dynamic_cast<ICPLCircle*>(v.get())) circle->reset();
    }
    drawLines_.clear();
    finalLines_.clear();
    circleIndexesInOrder_.clear();
    // A grid made with the plain constructor has no line view.
    if (lineView_) {
        lineView_->pointsToDraw.clear();
        lineView_->setNeedsDisplay();
    }
    oldCircleIndex_ = -1;
    currentCircleIndex_ = -1;
    selectedCircle_ = nullptr;
}
