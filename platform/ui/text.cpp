/*
 * Counts, slices and edits UTF-8 text by UTF-16 offsets, keeps attributes on ranges of such text,
 * and estimates how large it is when drawn. The loops walk the bytes through decodeAt(), which
 * steps on by at least one byte, so malformed input cannot stall them. Range functions settle
 * their range in clampRange() first and then turn its ends into byte positions. The installed
 * measurer is shared by the whole process: a mutex guards the pointer, while measuring itself runs
 * outside the lock.
 */
#include "platform/ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {

struct Decoded {
    char32_t cp;
    size_t bytes;
};

// One code point at `i`; a malformed sequence yields U+FFFD for its first byte only.
Decoded decodeAt(std::string_view s, size_t i) {
    // `i` must be below s.size(). Without the cast, bytes from 0x80 up would be negative where
    // char is signed and pass for ASCII below.
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    size_t need;
    char32_t cp;
    char32_t min;
    // The lead byte gives the number of continuation bytes, the top bits of the value and the
    // smallest value this length may encode. For C3 A9, need is 1 and cp starts at 0x03; the loop
    // makes it (0x03 << 6) | 0x29 = 0xE9.
    if ((b0 & 0xE0) == 0xC0) {
        need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    // The last byte needed is at i + need, so a sequence cut off by the end of the text stops
    // here, before the loop could read past it.
    if (i + need >= s.size()) return {0xFFFD, 1};
    for (size_t k = 1; k <= need; ++k) {
        auto bk = static_cast<unsigned char>(s[i + k]);
        if ((bk & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (bk & 0x3F);
    }
    // Refuses overlong forms, values beyond Unicode and surrogates: C0 80 decodes to 0, below its
    // minimum of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, need + 1};
}

// UTF-16 spends a surrogate pair from U+10000 up: U+1F600 counts 2, U+FFFD counts 1.
size_t unitsOf(char32_t cp) {
    return cp >= 0x10000 ? 2 : 1;
}

std::mutex measurerMutex;
// Use the returned reference only while holding measurerMutex.
std::shared_ptr<TextMeasurer>& installedMeasurer() {
    static std::shared_ptr<TextMeasurer> m;
    return m;
}

}  // namespace

std::string Color::describe() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.2f)", r8(), g8(), b8(), a);
    return buf;
}

std::string describeRect(const Rect& r) {
    char buf[128];
    // %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "(%g,%g,%g,%g)", r.x(), r.y(), r.width(), r.height());
    return buf;
}

namespace text {

size_t utf16Length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        auto d = decodeAt(s, i);
        n += unitsOf(d.cp);
        i += d.bytes;
    }
    return n;
}

size_t byteOffset(std::string_view s, size_t utf16Offset) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        auto d = decodeAt(s, i);
        size_t u = unitsOf(d.cp);
        // Stops at the character that would step over the offset. With U+1F600 between "a" and
        // "b", offset 2 falls inside the pair and gives byte 1; offset 3 gives byte 5.
        if (units + u > utf16Offset) return i;
        units += u;
        i += d.bytes;
    }
    return s.size();
}

TextRange clampRange(std::string_view s, TextRange range) {
    size_t total = utf16Length(s);
    size_t start = std::min(range.location, total);
    // Compares before adding, so a huge length meaning "to the end" cannot overflow start +
    // length.
    size_t end = range.length > total - start ? total : start + range.length;
    // Move onto character boundaries: start back, end forward.
    size_t units = 0;
    size_t newStart = start, newEnd = end;
    for (size_t i = 0; i < s.size();) {
        auto d = decodeAt(s, i);
        size_t u = unitsOf(d.cp);
        // With a pair on units 1 to 3, the range {2, 1} becomes {1, 2}. An empty range inside the
        // pair also grows to the whole character.
        if (start > units && start < units + u) newStart = units;
        if (end > units && end < units + u) newEnd = units + u;
        units += u;
        i += d.bytes;
    }
    return {newStart, newEnd - newStart};
}

std::string substring(std::string_view s, TextRange range) {
    auto r = clampRange(s, range);
    // Both ends are on character boundaries by now, so the byte offsets are exact and e is not
    // below b.
    size_t b = byteOffset(s, r.location);
    size_t e = byteOffset(s, r.end());
    return std::string(s.substr(b, e - b));
}

std::string prefix(std::string_view s, size_t units) {
    size_t count = 0;
    size_t i = 0;
    while (i < s.size()) {
        auto d = decodeAt(s, i);
        // A pair that only half fits is left out whole, so the result may be one unit shorter than
        // asked.
        if (count + unitsOf(d.cp) > units) break;
        count += unitsOf(d.cp);
        i += d.bytes;
    }
    return std::string(s.substr(0, i));
}

std::string replace(std::string_view s, TextRange range, std::string_view replacement) {
    auto r = clampRange(s, range);
    size_t b = byteOffset(s, r.location);
    size_t e = byteOffset(s, r.end());
    std::string out;
    out.reserve(s.size() - (e - b) + replacement.size());
    out.append(s.substr(0, b));
    out.append(replacement);
    out.append(s.substr(e));
    return out;
}

std::vector<std::string> characters(std::string_view s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        auto d = decodeAt(s, i);
        // Copies the source bytes, not the decoded value, so joining the pieces gives back the
        // text even where it is malformed.
        out.emplace_back(s.substr(i, d.bytes));
        i += d.bytes;
    }
    return out;
}

size_t unitsOfCharacterBefore(std::string_view s, size_t utf16Offset) {
    size_t units = 0;
    size_t last = 0;
    // Stops after the character that reaches the offset. An offset inside a pair reports the whole
    // pair, and one past the end reports the last character.
    for (size_t i = 0; i < s.size() && units < utf16Offset;) {
        auto d = decodeAt(s, i);
        last = unitsOf(d.cp);
        units += last;
        i += d.bytes;
    }
    return units == 0 ? 0 : last;
}

std::string trim(std::string_view s) {
    // Compares single bytes; this cannot split a character, since every byte of a multibyte
    // sequence is 0x80 or above.
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string oneLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const Decoded d = decodeAt(s, i);
        if (!isLineBreak(d.cp)) {
            out.append(s.substr(i, d.bytes));
            i += d.bytes;
            continue;
        }
        out.push_back(' ');
        i += d.bytes;
        if (d.cp == '\r' && i < s.size() && s[i] == '\n') ++i;
    }
    return out;
}

}  // namespace text

AttributedString::AttributedString(std::string text, TextAttributes whole)
    : text_(std::move(text)) {
    // Plain text gets no run, so it compares equal to text built without attributes.
    if (!(whole == TextAttributes{})) addAttributes({0, length()}, whole);
}

void AttributedString::addAttributes(TextRange range, const TextAttributes& attributes) {
    if (range.location > length()) return;
    auto r = text::clampRange(text_, range);
    // A range starting exactly at the end passes the check above but covers nothing, and is
    // dropped here.
    if (r.length == 0) return;
    runs_.push_back({r, attributes});
}

void AttributedString::addColor(TextRange range, const Color& color) {
    TextAttributes a;
    a.color = color;
    addAttributes(range, a);
}

void AttributedString::addUnderline(TextRange range) {
    TextAttributes a;
    a.underline = true;
    addAttributes(range, a);
}

TextAttributes AttributedString::attributesAt(size_t offset) const {
    TextAttributes out;
    for (const auto& run : runs_) {
        if (offset < run.range.location || offset >= run.range.end()) continue;
        const auto& a = run.attributes;
        if (a.color) out.color = a.color;
        if (a.font) out.font = a.font;
        if (a.background) out.background = a.background;
        // Underline has no unset state, so a later run can add one but not take it away; the
        // optional fields above are replaced only by runs that set them.
        out.underline = out.underline || a.underline;
    }
    return out;
}

// At 20 points a wide character takes 20, a Latin one 11, or 11.6 in bold.
double EstimatingTextMeasurer::characterWidth(char32_t c, const Font& font) {
    // CJK and other wide scripts take a full em; Latin text about half of one.
    bool wide = c >= 0x1100 && !(c >= 0x2000 && c < 0x2E80);
    return font.pointSize * (wide ? 1.0 : (font.bold ? 0.58 : 0.55));
}

double EstimatingTextMeasurer::lineHeight(const Font& font) const {
    return std::ceil(font.pointSize * 1.2);
}

Size EstimatingTextMeasurer::measure(std::string_view s, const Font& font, double maxWidth,
                                     int maxLines) const {
    double line = 0, widest = 0;
    int lines = s.empty() ? 0 : 1;
    for (size_t i = 0; i < s.size();) {
        auto d = decodeAt(s, i);
        i += d.bytes;
        if (d.cp == '\r' && i < s.size() && s[i] == '\n') ++i;  // one break
        const bool isBreak = text::isLineBreak(d.cp);
        // One line draws a break as a space.
        if (isBreak && maxLines == 1) d.cp = ' ';
        if (isBreak && maxLines != 1) {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
            continue;
        }
        double w = characterWidth(d.cp, font);
        // Breaks between any two characters, not at words. The line > 0 test keeps a character
        // wider than maxWidth from leaving an empty line before it. At 20 points and maxWidth 30,
        // five Latin letters make lines of 2, 2 and 1.
        if (maxWidth > 0 && line + w > maxWidth && line > 0 && maxLines != 1) {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
        }
        line += w;
    }
    widest = std::max(widest, line);
    if (maxWidth > 0) widest = std::min(widest, maxWidth);
    if (maxLines > 0) lines = std::min(lines, maxLines);
    return {std::ceil(widest), lines * lineHeight(font)};
}

Rect TextMeasurer::caretAt(std::string_view text, const Font& font, double maxWidth,
                           size_t index) const {
    const std::string before(text.substr(0, std::min(index, text.size())));
    const double line = lineHeight(font);
    // The last line of the text before the caret holds the caret.
    const size_t lastBreak = before.rfind('\n');
    const std::string lastPara =
        lastBreak == std::string::npos ? before : before.substr(lastBreak + 1);
    // The added space gives empty text the height of one line, and moves the caret to the next
    // line when the text exactly fills its own.
    const Size all = measure(before.empty() ? " " : before + " ", font, maxWidth, 0);
    const Size tail = measure(lastPara, font, 0, 1);
    // Treats wrapped lines as full: a paragraph 250 wide in lines of 100 puts the caret at 50.
    const double x = maxWidth > 0 ? std::fmod(tail.width, maxWidth) : tail.width;
    const double lines = std::max(1.0, std::round(all.height / line));
    return {x, (lines - 1) * line, 0, line};
}

const TextMeasurer& textMeasurer() {
    static EstimatingTextMeasurer fallback;
    std::lock_guard<std::mutex> lock(measurerMutex);
    auto& m = installedMeasurer();
    // The reference stays valid after the lock is released because setTextMeasurer() keeps
    // replaced measurers.
    if (m) return *m;
    return fallback;
}

void setTextMeasurer(std::shared_ptr<TextMeasurer> measurer) {
    std::lock_guard<std::mutex> lock(measurerMutex);
    // Callers hold references to the measurer they were given: a replaced one stays alive.
    static std::vector<std::shared_ptr<TextMeasurer>> retired;
    if (installedMeasurer()) retired.push_back(installedMeasurer());
    installedMeasurer() = std::move(measurer);
}

}  // namespace platform
