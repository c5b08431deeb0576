#pragma once

// How a label's text reads on a rendered screen, taken in as an eye does: the lines of ink in
// the label's box and how much ink they hold, beside the same text drawn alone with room to
// spare, in the app's own fonts. A text cut to fewer lines, or ended early with "…", shows
// fewer lines or less ink than the whole text.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/ui/basic_views.h"
#include "platform/ui/graphics.h"
#include "platform/ui/image.h"
#include "platform/ui/render.h"
#include "tests/ui/title_reading.h"

namespace platform::uitest {

struct TextSeen {
    int lines = 0;  // bands of rows with ink, set apart by rows without
    int ink = 0;    // pixels that stand out from the ground
    Color ground;   // the colour most of the box shows
};

inline std::ostream& operator<<(std::ostream& os, const TextSeen& t) {
    return os << t.lines << " line(s), " << t.ink << " pixels of ink";
}

// `box` in points of the picture; the ground is the colour most of the box shows.
inline TextSeen seeText(const Image& picture, const Rect& box) {
    const double s = picture.scale();
    const int x0 = std::max(0, int(std::floor(box.minX() * s)));
    const int y0 = std::max(0, int(std::floor(box.minY() * s)));
    const int x1 = std::min(picture.pixelWidth(), int(std::ceil(box.maxX() * s)));
    const int y1 = std::min(picture.pixelHeight(), int(std::ceil(box.maxY() * s)));
    std::map<std::tuple<int, int, int>, int> counts;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Color c = picture.pixelAt(x, y);
            ++counts[{c.r8(), c.g8(), c.b8()}];
        }
    }
    TextSeen seen;
    if (counts.empty()) return seen;
    const auto& [gr, gg, gb] =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    const Color ground = Color::rgb255(gr, gg, gb);
    seen.ground = ground;
    bool inLine = false;
    for (int y = y0; y < y1; ++y) {
        int row = 0;
        for (int x = x0; x < x1; ++x) row += contrastOf(picture.pixelAt(x, y), ground) > 1.3;
        seen.ink += row;
        if (row > 0 && !inLine) ++seen.lines;
        inLine = row > 0;
    }
    return seen;
}

// The label's text drawn alone, whole: a label of its font, colour, alignment and width with
// any number of lines and room above and below, on `ground`, at `scale`.
inline TextSeen wholeText(const Label& label, const Color& ground, double scale) {
    const FontTextMeasurer fonts;
    const double width = label.bounds().width();
    const double line = fonts.lineHeight(label.font());
    const double height = fonts.measure(label.text(), label.font(), width, 0).height + 4 * line;
    auto alone = std::make_shared<Label>(Rect(0, 0, width, height));
    alone->setBackgroundColor(ground);
    alone->setFont(label.font());
    alone->setTextColor(label.textColor());
    alone->setTextAlignment(label.textAlignment());
    alone->setNumberOfLines(0);
    alone->setAttributedText(label.attributedText());
    const ImagePtr picture = renderView(*alone, scale);
    if (!picture) return {};
    return seeText(*picture, alone->bounds());
}

// The label, as `screen` shows it (a picture of the window the label is in), reads its whole
// text: as many lines as the text drawn alone, and as much ink.
inline void expectReadsWhole(const Image& screen, const Label& label) {
    SCOPED_TRACE(label.text());
    const TextSeen seen = seeText(screen, label.convertRect(label.bounds(), nullptr));
    const TextSeen whole = wholeText(label, seen.ground, screen.scale());
    EXPECT_GT(whole.ink, 0);
    EXPECT_EQ(seen.lines, whole.lines) << "seen " << seen << ", whole " << whole;
    EXPECT_NEAR(seen.ink, whole.ink, whole.ink * 0.1) << "seen " << seen << ", whole " << whole;
}

}  // namespace platform::uitest
