#include "platform/ui/layout_constraint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"

namespace platform {

namespace {

bool horizontal(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Right:
        case LayoutAttribute::Leading:
        case LayoutAttribute::Trailing:
        case LayoutAttribute::Width:
        case LayoutAttribute::CenterX:
            return true;
        default:
            return false;
    }
}

// Leading and trailing are left and right (the app's languages run left to right).
LayoutAttribute normalised(LayoutAttribute a) {
    if (a == LayoutAttribute::Leading) return LayoutAttribute::Left;
    if (a == LayoutAttribute::Trailing) return LayoutAttribute::Right;
    return a;
}

double valueOf(const Rect& r, LayoutAttribute a) {
    switch (normalised(a)) {
        case LayoutAttribute::Left:
            return r.minX();
        case LayoutAttribute::Right:
            return r.maxX();
        case LayoutAttribute::Top:
            return r.minY();
        case LayoutAttribute::Bottom:
            return r.maxY();
        case LayoutAttribute::Width:
            return r.width();
        case LayoutAttribute::Height:
            return r.height();
        case LayoutAttribute::CenterX:
            return r.midX();
        case LayoutAttribute::CenterY:
            return r.midY();
        default:
            return 0;
    }
}

const char* nameOf(LayoutAttribute a) {
    static const char* names[] = {"none",     "left",  "right",  "top",     "bottom", "leading",
                                  "trailing", "width", "height", "centerX", "centerY"};
    return names[int(a)];
}

View* commonAncestor(View* a, View* b) {
    if (!b) return a;
    for (View* v = a; v; v = v->superview()) {
        if (b->isDescendantOf(v)) return v;
    }
    return nullptr;
}

// What the rules ask of one axis of one view.
struct Axis {
    std::optional<double> lead, trail, center, size;
    std::optional<double> minSize, maxSize;
    // size = ratio.first * (other axis's size) + ratio.second
    std::optional<std::pair<double, double>> ratio;
};

void setSlot(Axis& axis, LayoutAttribute a, double v, LayoutRelation rel) {
    a = normalised(a);
    bool isSize = a == LayoutAttribute::Width || a == LayoutAttribute::Height;
    if (rel != LayoutRelation::Equal) {
        // Inequalities only bound sizes here; positions take the equal rules.
        if (!isSize) return;
        if (rel == LayoutRelation::GreaterThanOrEqual) axis.minSize = v;
        if (rel == LayoutRelation::LessThanOrEqual) axis.maxSize = v;
        return;
    }
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Top:
            axis.lead = v;
            break;
        case LayoutAttribute::Right:
        case LayoutAttribute::Bottom:
            axis.trail = v;
            break;
        case LayoutAttribute::CenterX:
        case LayoutAttribute::CenterY:
            axis.center = v;
            break;
        default:
            axis.size = v;
    }
}

// Where `other` is, in `superview`'s bounds coordinates (placed frames come first).
Rect rectIn(View& superview, View* other, const std::map<View*, Rect>& placed) {
    if (other == &superview) return superview.bounds();
    auto it = placed.find(other);
    if (it != placed.end()) return it->second;
    if (other->superview() == &superview) return other->frame();
    if (!other->superview()) return other->frame();
    return other->superview()->convertRect(other->frame(), &superview);
}

void solveAxis(const Axis& ax, double intrinsic, double& pos, double& size) {
    std::optional<double> s = ax.size;
    if (ax.lead && ax.trail) {
        pos = *ax.lead;
        size = *ax.trail - *ax.lead;
    } else {
        if (!s && ax.lead && ax.center) s = 2 * (*ax.center - *ax.lead);
        if (!s && ax.trail && ax.center) s = 2 * (*ax.trail - *ax.center);
        size = s ? *s : intrinsic;
        if (ax.minSize) size = std::max(size, *ax.minSize);
        if (ax.maxSize) size = std::min(size, *ax.maxSize);
        if (ax.lead) {
            pos = *ax.lead;
        } else if (ax.trail) {
            pos = *ax.trail - size;
        } else if (ax.center) {
            pos = *ax.center - size / 2;
        }
    }
    size = std::max(0.0, size);
}

}  // namespace

// ---- LayoutConstraint -----------------------------------------------------------------

LayoutConstraint::LayoutConstraint(const std::shared_ptr<View>& first,
                                   LayoutAttribute firstAttribute, LayoutRelation relation,
                                   const std::shared_ptr<View>& second,
                                   LayoutAttribute secondAttribute, double multiplier,
                                   double constant)
    : first_(first),
      second_(second),
      firstAttribute_(firstAttribute),
      secondAttribute_(second ? secondAttribute : LayoutAttribute::NotAnAttribute),
      relation_(relation),
      multiplier_(multiplier),
      constant_(constant) {}

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& first,
                                                         LayoutAttribute firstAttribute,
                                                         LayoutRelation relation,
                                                         const std::shared_ptr<View>& second,
                                                         LayoutAttribute secondAttribute,
                                                         double multiplier, double constant) {
    auto c = std::make_shared<LayoutConstraint>(first, firstAttribute, relation, second,
                                                secondAttribute, multiplier, constant);
    c->setActive(true);
    return c;
}

void LayoutConstraint::setConstant(double constant) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (constant_ == constant) return;
    constant_ = constant;
    invalidate();
}

void LayoutConstraint::invalidate() const {
    for (const auto& weak : {first_, second_}) {
        auto v = weak.lock();
        if (!v) continue;
        if (View* s = v->superview()) s->setNeedsLayout();
        v->setNeedsLayout();
    }
}

void LayoutConstraint::setActive(bool active) {
    auto self = std::static_pointer_cast<LayoutConstraint>(shared_from_this());
    if (!active) {
        if (auto on = installedOn_.lock()) on->removeConstraint(this);
        return;
    }
    if (isActive()) return;
    auto first = first_.lock();
    if (!first) return;
    auto second = second_.lock();
    View* host = commonAncestor(first.get(), second.get());
    // Views not yet in one tree: the first view keeps the rule until they are.
    if (!host) host = first.get();
    host->addConstraint(self);
}

std::string LayoutConstraint::describe() const {
    char buf[160];
    auto f = first_.lock();
    auto s = second_.lock();
    std::snprintf(buf, sizeof buf, "%s.%s %s %s%s%s * %g + %g", f ? f->className().c_str() : "?",
                  nameOf(firstAttribute_),
                  relation_ == LayoutRelation::Equal                ? "=="
                  : relation_ == LayoutRelation::GreaterThanOrEqual ? ">="
                                                                    : "<=",
                  s ? s->className().c_str() : "", s ? "." : "", s ? nameOf(secondAttribute_) : "",
                  multiplier_, constant_);
    std::string out = buf;
    if (!identifier_.empty()) out = identifier_ + ": " + out;
    return out;
}

// ---- View's side ----------------------------------------------------------------------

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
    if (!constraint) return;
    if (auto old = constraint->installedOn_.lock()) {
        if (old.get() == this) return;
        old->removeConstraint(constraint.get());
    }
    constraint->installedOn_ = weak_from_this().lock() ? sharedView() : nullptr;
    constraints_.push_back(constraint);
    constraint->invalidate();
}

void View::removeConstraint(const LayoutConstraint* constraint) {
    auto it = std::find_if(constraints_.begin(), constraints_.end(),
                           [&](const auto& c) { return c.get() == constraint; });
    if (it == constraints_.end()) return;
    auto keep = *it;
    constraints_.erase(it);
    keep->installedOn_.reset();
    keep->invalidate();
}

// ---- helpers --------------------------------------------------------------------------

namespace layout {

std::shared_ptr<LayoutConstraint> pin(const std::shared_ptr<View>& view, LayoutAttribute edge,
                                      const std::shared_ptr<View>& other, LayoutAttribute otherEdge,
                                      double constant) {
    return LayoutConstraint::make(view, edge, LayoutRelation::Equal, other, otherEdge, 1, constant);
}

std::vector<std::shared_ptr<LayoutConstraint>> pinEdges(const std::shared_ptr<View>& view,
                                                        const std::shared_ptr<View>& other,
                                                        EdgeInsets in) {
    return {pin(view, LayoutAttribute::Left, other, LayoutAttribute::Left, in.left),
            pin(view, LayoutAttribute::Right, other, LayoutAttribute::Right, -in.right),
            pin(view, LayoutAttribute::Top, other, LayoutAttribute::Top, in.top),
            pin(view, LayoutAttribute::Bottom, other, LayoutAttribute::Bottom, -in.bottom)};
}

std::shared_ptr<LayoutConstraint> pinSize(const std::shared_ptr<View>& view,
                                          LayoutAttribute dimension, double constant) {
    return LayoutConstraint::make(view, dimension, LayoutRelation::Equal, nullptr,
                                  LayoutAttribute::NotAnAttribute, 1, constant);
}

std::optional<Size> intrinsicSize(const View& view, double widthLimit) {
    double limit = widthLimit > 0 ? widthLimit : 1e6;
    if (dynamic_cast<const Label*>(&view) || dynamic_cast<const ImageView*>(&view) ||
        dynamic_cast<const Button*>(&view) || dynamic_cast<const Switch*>(&view)) {
        return view.sizeThatFits({limit, 1e6});
    }
    return std::nullopt;
}

}  // namespace layout

// ---- the pass -------------------------------------------------------------------------

void applyLayoutConstraints(View& superview) {
    // The rules that can place a subview of this view: those installed here, on the
    // subviews themselves, and on the ancestors.
    std::vector<std::shared_ptr<LayoutConstraint>> rules;
    for (View* v = &superview; v; v = v->superview()) {
        rules.insert(rules.end(), v->constraints().begin(), v->constraints().end());
    }
    for (const auto& sub : superview.subviews()) {
        rules.insert(rules.end(), sub->constraints().begin(), sub->constraints().end());
    }
    if (rules.empty()) return;
    std::stable_sort(rules.begin(), rules.end(),
                     [](const auto& a, const auto& b) { return a->priority() < b->priority(); });

    std::map<View*, Rect> placed;
    // Two rounds, so a view placed against a sibling placed later still lands right.
    for (int round = 0; round < 2; ++round) {
        for (const auto& sub : superview.subviews()) {
            View* v = sub.get();
            Axis ax[2];  // 0 horizontal, 1 vertical
            bool any = false;
            for (const auto& c : rules) {
                auto first = c->firstItem();
                auto second = c->secondItem();
                if (!first) continue;
                LayoutAttribute a1 = c->firstAttribute(), a2 = c->secondAttribute();
                double m = c->multiplier(), k = c->constant();
                if (first.get() == v && second.get() == v) {
                    // Aspect rule: one size of the view from the other.
                    bool widthFirst = normalised(a1) == LayoutAttribute::Width;
                    if (horizontal(a1) != horizontal(a2)) {
                        ax[widthFirst ? 0 : 1].ratio = std::make_pair(m, k);
                        any = true;
                    }
                    continue;
                }
                // A view is never placed by the views inside it.
                if (first.get() == v && second && second->isDescendantOf(v)) continue;
                if (second.get() == v && first->isDescendantOf(v)) continue;
                if (first.get() == v) {
                    double target = k;
                    if (second) {
                        if (second->superview() != &superview && second.get() != &superview &&
                            !second->superview()) {
                            continue;
                        }
                        target = m * valueOf(rectIn(superview, second.get(), placed), a2) + k;
                    }
                    setSlot(ax[horizontal(a1) ? 0 : 1], a1, target, c->relation());
                    any = true;
                } else if (second.get() == v && m != 0 &&
                           (first.get() == &superview || superview.isDescendantOf(first.get()))) {
                    // superview.a1 = m * v.a2 + k, read backwards. A rule that starts from
                    // a sibling places that sibling, not this view.
                    double otherValue = valueOf(rectIn(superview, first.get(), placed), a1);
                    LayoutRelation rel = c->relation();
                    if (rel != LayoutRelation::Equal && m < 0) {
                        rel = rel == LayoutRelation::LessThanOrEqual
                                  ? LayoutRelation::GreaterThanOrEqual
                                  : LayoutRelation::LessThanOrEqual;
                    }
                    if (rel == LayoutRelation::LessThanOrEqual) {
                        rel = LayoutRelation::GreaterThanOrEqual;
                    } else if (rel == LayoutRelation::GreaterThanOrEqual) {
                        rel = LayoutRelation::LessThanOrEqual;
                    }
                    setSlot(ax[horizontal(a2) ? 0 : 1], a2, (otherValue - k) / m, rel);
                    any = true;
                }
            }
            if (!any) continue;
            Rect cur = placed.count(v) ? placed[v] : v->frame();
            double x = cur.x(), y = cur.y(), w = cur.width(), h = cur.height();
            auto natural = layout::intrinsicSize(*v, 0);
            if (ax[0].ratio && !ax[0].size && !(ax[0].lead && ax[0].trail)) {
                // Width from height: solve the vertical axis first.
                solveAxis(ax[1], natural ? natural->height : h, y, h);
                ax[0].size = ax[0].ratio->first * h + ax[0].ratio->second;
                solveAxis(ax[0], natural ? natural->width : w, x, w);
            } else {
                solveAxis(ax[0], natural ? natural->width : w, x, w);
                if (ax[1].ratio && !ax[1].size)
                    ax[1].size = ax[1].ratio->first * w + ax[1].ratio->second;
                double naturalHeight = h;
                if (auto fit = layout::intrinsicSize(*v, w)) naturalHeight = fit->height;
                solveAxis(ax[1], naturalHeight, y, h);
            }
            placed[v] = Rect(x, y, w, h);
        }
    }
    for (auto& [v, r] : placed) {
        if (!(v->frame() == r)) v->setFrame(r);
    }
}

}  // namespace platform
