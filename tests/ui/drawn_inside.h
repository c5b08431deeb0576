#pragma once

// Titles a server may hand the app (any client can set them), and how to see on a rendered
// screen that one stays inside its label: every pixel outside the label's frame is as it is
// with a short title, and a title with line breaks reads as one line, as the same title
// with spaces does.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/image.h"

namespace platform::uitest {

struct OddTitle {
    const char* what;
    std::string text;
    std::string oneLine;  // how it reads on one line; empty: not compared
};

inline std::vector<OddTitle> oddTitles() {
    std::string lines, spaced;
    for (int i = 1; i <= 10; ++i) {
        const std::string line = "第" + std::to_string(i) + "行 Line";
        lines += (i > 1 ? "\n" : "") + line;
        spaced += (i > 1 ? " " : "") + line;
    }
    std::string breaks = "客厅\r\n二楼\u2028书房\u2029车库\r阳台";
    std::string breaksSpaced = "客厅 二楼 书房 车库 阳台";
    std::string plain;
    for (int i = 0; i < 30; ++i) plain += "Living room 客厅 ";
    // Letters under towers of combining marks, a wide ligature, signs from far scripts,
    // breaks and right-to-left text: 10,000 characters in all.
    const std::vector<std::string> odd = {
        "Z",          "\u0336", "\u0489",     "\u030E", "\u0353",     "\u0489", "\u0346", "\uFDFD",
        "\U0001242B", "\u0E47", "\u0E49",     "\n",     "\u05E9",     "\u200F", "\uA9C5", "\u1F8F",
        "\u0FD5",     "\u2028", "\U0001F469", "\u200D", "\U0001F4BB", "\u0301", "\u0301", "\u0301",
        "\u0301",     "\u0301", "\u0301",     "\u0301", "\u0301",     "\u0301"};
    std::string many;
    for (int i = 0; i < 10000; ++i) many += odd[size_t(i) % odd.size()];
    return {{"ten lines", lines, spaced},
            {"every kind of break", breaks, breaksSpaced},
            {"a long plain title", plain, ""},
            {"10,000 odd characters", many, ""}};
}

// Pixels of `after` that differ from `before` wholly outside every box of `allowed`
// (points).
inline int changedOutside(const Image& before, const Image& after,
                          const std::vector<Rect>& allowed) {
    if (before.pixelWidth() != after.pixelWidth() || before.pixelHeight() != after.pixelHeight())
        return -1;
    const double s = after.scale();
    int changed = 0;
    for (int y = 0; y < after.pixelHeight(); ++y) {
        for (int x = 0; x < after.pixelWidth(); ++x) {
            const Rect pixel{x / s, y / s, 1 / s, 1 / s};
            bool inside = false;
            for (const Rect& r : allowed) {
                // A pixel the frame's edge crosses is partly inside.
                inside = inside || (pixel.maxX() > r.minX() && pixel.minX() < r.maxX() &&
                                    pixel.maxY() > r.minY() && pixel.minY() < r.maxY());
            }
            if (!inside && !(before.pixelAt(x, y) == after.pixelAt(x, y))) ++changed;
        }
    }
    return changed;
}

// Pixels of `a` and `b` that differ inside `box` (points).
inline int changedInside(const Image& a, const Image& b, const Rect& box) {
    const double s = a.scale();
    int changed = 0;
    for (int y = int(box.minY() * s); y < int(box.maxY() * s); ++y) {
        for (int x = int(box.minX() * s); x < int(box.maxX() * s); ++x) {
            if (x < 0 || y < 0 || x >= a.pixelWidth() || y >= a.pixelHeight()) continue;
            if (!(a.pixelAt(x, y) == b.pixelAt(x, y))) ++changed;
        }
    }
    return changed;
}

// Shows each odd title through `shown`, which renders the screen with it; `frameNow` gives
// its label's frame there. Each title draws inside that frame (or the short title's), and
// nothing outside them and `alsoAllowed` changes; `eachFrame` (first frame, this one) checks
// more of where the label went.
template <class Shown, class FrameNow>
void expectOddTitlesWithin(Shown&& shown, FrameNow&& frameNow,
                           const std::vector<Rect>& alsoAllowed = {},
                           const std::function<void(const Rect&, const Rect&)>& eachFrame = {}) {
    const ImagePtr before = shown("客厅");
    ASSERT_TRUE(before);
    const Rect first = frameNow();
    for (const auto& t : oddTitles()) {
        SCOPED_TRACE(t.what);
        const ImagePtr after = shown(t.text);
        ASSERT_TRUE(after);
        const Rect frame = frameNow();
        if (eachFrame) eachFrame(first, frame);
        std::vector<Rect> allowed{first, frame};
        allowed.insert(allowed.end(), alsoAllowed.begin(), alsoAllowed.end());
        EXPECT_EQ(changedOutside(*before, *after, allowed), 0);
        EXPECT_GT(changedInside(*before, *after, frame), 0) << "drawn";
        if (!t.oneLine.empty()) {
            const ImagePtr spaced = shown(t.oneLine);
            ASSERT_TRUE(spaced);
            EXPECT_EQ(changedInside(*spaced, *after, frame), 0) << "its breaks read as spaces";
        }
    }
}

// The same for a label that keeps the frame the short title had.
template <class Shown>
void expectOddTitlesInside(Shown&& shown, const Rect& frame) {
    expectOddTitlesWithin(
        std::forward<Shown>(shown), [&] { return frame; }, {},
        [](const Rect& first, const Rect& now) { EXPECT_EQ(now, first); });
}

}  // namespace platform::uitest
