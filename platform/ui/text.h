#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform {

// A range of UTF-16 code units, the unit in which the screens count text.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const TextRange&) const = default;
    size_t end() const { return location + length; }
};

namespace text {

// Texts are UTF-8. An invalid byte counts as one unit (it stands for U+FFFD).
size_t utf16Length(std::string_view utf8);
// Byte offset of a UTF-16 offset; an offset inside a surrogate pair moves back to the
// start of its character, an offset past the end gives the text's size.
size_t byteOffset(std::string_view utf8, size_t utf16Offset);
// The range clamped to the text, with both ends moved onto character boundaries (the
// start back, the end forward) so a pair is never split.
TextRange clampRange(std::string_view utf8, TextRange range);
std::string substring(std::string_view utf8, TextRange range);
// At most `units` UTF-16 units from the front, never splitting a character.
std::string prefix(std::string_view utf8, size_t units);
std::string replace(std::string_view utf8, TextRange range, std::string_view replacement);
// The code points of the text as separate UTF-8 strings (one per keystroke).
std::vector<std::string> characters(std::string_view utf8);
// UTF-16 length of the character that ends at `utf16Offset` (0 at the start).
size_t unitsOfCharacterBefore(std::string_view utf8, size_t utf16Offset);
std::string trim(std::string_view s);
// The characters that end a line or paragraph: LF, VT, FF, CR (CR LF is one break), NEL and
// the line and paragraph separators.
constexpr bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
// The text on one line: each line break (CR LF as one) becomes a space.
std::string oneLine(std::string_view utf8);

}  // namespace text

struct TextAttributes {
    std::optional<Color> color;
    std::optional<Font> font;
    bool underline = false;
    std::optional<Color> background;
    bool operator==(const TextAttributes&) const = default;
};

// Text with attributes on UTF-16 ranges. Ranges outside the text are clamped to it;
// a range that starts past the end is dropped.
class AttributedString {
  public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes whole = {});

    const std::string& string() const { return text_; }
    size_t length() const { return text::utf16Length(text_); }
    const std::vector<Run>& runs() const { return runs_; }

    // Later runs win where they overlap earlier ones.
    void addAttributes(TextRange range, const TextAttributes& attributes);
    void addColor(TextRange range, const Color& color);
    void addUnderline(TextRange range);
    // The merged attributes at one UTF-16 offset.
    TextAttributes attributesAt(size_t utf16Offset) const;
    bool operator==(const AttributedString&) const = default;

  private:
    std::string text_;
    std::vector<Run> runs_;
};

// How big a text is when drawn. The default estimates from the font size; the drawing
// layer installs one that measures with real fonts.
class TextMeasurer {
  public:
    virtual ~TextMeasurer() = default;
    // Size of the text wrapped at maxWidth (<= 0: no wrapping), at most maxLines lines
    // (0: any number).
    virtual Size measure(std::string_view text, const Font& font, double maxWidth,
                         int maxLines) const = 0;
    virtual double lineHeight(const Font& font) const = 0;
    // Where a caret before byte `index` of `text` stands when the text is drawn in lines
    // `maxWidth` wide (<= 0: unbounded), words wrapped: its x, the top of its line and the
    // line's height (no width).
    virtual Rect caretAt(std::string_view text, const Font& font, double maxWidth,
                         size_t index) const;
};

class EstimatingTextMeasurer : public TextMeasurer {
  public:
    Size measure(std::string_view text, const Font& font, double maxWidth,
                 int maxLines) const override;
    double lineHeight(const Font& font) const override;
    static double characterWidth(char32_t c, const Font& font);
};

const TextMeasurer& textMeasurer();
// Installs a measurer; null restores the estimating one.
void setTextMeasurer(std::shared_ptr<TextMeasurer> measurer);

}  // namespace platform
