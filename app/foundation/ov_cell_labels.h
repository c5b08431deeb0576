#pragma once

// The plain text label of the hand-built cells and their headers.

#include <memory>

#include "platform/ui/basic_views.h"

namespace ovcell {

// System font of `size` in `color`, on a clear background so the cell's own colour shows.
inline std::shared_ptr<platform::Label> label(double size, const platform::Color& color) {
    auto label = std::make_shared<platform::Label>();
    label->setFont(platform::Font::system(size));
    label->setTextColor(color);
    label->setBackgroundColor(platform::Color::clear());
    return label;
}

}  // namespace ovcell
