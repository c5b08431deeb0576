#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace platform {

enum class LayoutAttribute {
    NotAnAttribute,
    Left,
    Right,
    Top,
    Bottom,
    Leading,
    Trailing,
    Width,
    Height,
    CenterX,
    CenterY
};

enum class LayoutRelation { LessThanOrEqual, Equal, GreaterThanOrEqual };

// One rule of the layout: first.attribute (relation) multiplier * second.attribute +
// constant; without a second item the rule sets a size or a position to the constant.
// The constant is the part screens change; a change lays out the views it places at the
// next layout pass. The constraint refers to its views weakly.
class LayoutConstraint : public Object {
  public:
    LayoutConstraint(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                     LayoutRelation relation, const std::shared_ptr<View>& second,
                     LayoutAttribute secondAttribute, double multiplier, double constant);

    // Made and installed on the nearest common ancestor of its views (the view itself
    // for a rule of one view).
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& first,
                                                  LayoutAttribute firstAttribute,
                                                  LayoutRelation relation,
                                                  const std::shared_ptr<View>& second,
                                                  LayoutAttribute secondAttribute,
                                                  double multiplier = 1, double constant = 0);

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    LayoutRelation relation() const { return relation_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    void setConstant(double constant);
    double priority() const { return priority_; }
    void setPriority(double p) { priority_ = p; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }

    // Installed on a view of the tree (taking part in layout passes).
    bool isActive() const { return !installedOn_.expired(); }
    void setActive(bool active);

    // Asks for a layout pass of the views this rule places.
    void invalidate() const;
    std::string describe() const;

  private:
    friend class View;
    std::weak_ptr<View> first_, second_;
    LayoutAttribute firstAttribute_, secondAttribute_;
    LayoutRelation relation_;
    double multiplier_;
    double constant_;
    double priority_ = 1000;
    std::string identifier_;
    std::weak_ptr<View> installedOn_;
};

namespace layout {

// view.edge = other.otherEdge + constant, installed.
std::shared_ptr<LayoutConstraint> pin(const std::shared_ptr<View>& view, LayoutAttribute edge,
                                      const std::shared_ptr<View>& other, LayoutAttribute otherEdge,
                                      double constant = 0);
// Left, right, top and bottom to `other`'s, inset by `insets` (positive insets move the
// edges inwards), in that order.
std::vector<std::shared_ptr<LayoutConstraint>> pinEdges(const std::shared_ptr<View>& view,
                                                        const std::shared_ptr<View>& other,
                                                        EdgeInsets insets = {});
// A fixed width or height.
std::shared_ptr<LayoutConstraint> pinSize(const std::shared_ptr<View>& view,
                                          LayoutAttribute dimension, double constant);
// The size a view would take on its own (labels, images, buttons); none for others.
std::optional<Size> intrinsicSize(const View& view, double widthLimit);

}  // namespace layout

// Sets the frames of `superview`'s subviews that constraints place. Called by the layout
// pass; safe to call directly.
void applyLayoutConstraints(View& superview);

}  // namespace platform
