#pragma once

// The two kinds of layout rule the hand-built screens are made of, both equalities.

#include <memory>

#include "platform/ui/layout_constraint.h"

namespace ovlayout {

// a.aa == b.ba * multiplier + constant
inline std::shared_ptr<platform::LayoutConstraint> rule(const std::shared_ptr<platform::View>& a,
                                                        platform::LayoutAttribute aa,
                                                        const std::shared_ptr<platform::View>& b,
                                                        platform::LayoutAttribute ba,
                                                        double constant = 0,
                                                        double multiplier = 1) {
    return platform::LayoutConstraint::make(a, aa, platform::LayoutRelation::Equal, b, ba,
                                            multiplier, constant);
}

// a.aa == constant
inline std::shared_ptr<platform::LayoutConstraint> fixed(const std::shared_ptr<platform::View>& a,
                                                         platform::LayoutAttribute aa,
                                                         double constant) {
    return platform::LayoutConstraint::make(a, aa, platform::LayoutRelation::Equal, nullptr,
                                            platform::LayoutAttribute::NotAnAttribute, 1, constant);
}

}  // namespace ovlayout
