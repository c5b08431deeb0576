/*
 * Weighs a camera name and cuts it to size: the text is split into characters, codePoint finds
 * those in the heavier range, and arrayToString weighs its growing result with lenghtWithString.
 */
#include "app/sharing/ov_public_title.h"

#include "app/foundation/string_helpers.h"
#include "platform/ui/text.h"

namespace OVPublicTitle {

namespace {

// Decodes one well-formed UTF-8 character; 0 for anything else (words() already turned
// bad bytes into U+FFFD).
char32_t codePoint(std::string_view c) {
    // Three-byte forms are enough, as U+4E00 to U+9FA5 has no other: 中 (E4 B8 AD) gives 0x4E2D.
    if (c.size() == 3 && (uint8_t(c[0]) & 0xF0) == 0xE0) {
        return char32_t(uint8_t(c[0]) & 0x0F) << 12 | char32_t(uint8_t(c[1]) & 0x3F) << 6 |
               char32_t(uint8_t(c[2]) & 0x3F);
    }
    return 0;
}

}  // namespace

size_t lenghtWithString(std::string_view text) {
    size_t counted = 0;
    for (const std::string& c : StringToWords::words(text)) {
        const char32_t cp = codePoint(c);
        if (cp >= 0x4E00 && cp <= 0x9FA5) ++counted;
    }
    return platform::text::utf16Length(text) + counted;
}

std::string arrayToString(const std::vector<std::string>& characters) {
    std::string built;
    for (const std::string& c : characters) {
        // A result weighing 31 still takes a character of weight 2 and ends at 33, just under
        // kRefusedLength.
        if (lenghtWithString(built) > 31) break;
        built += c;
    }
    return built;
}

}  // namespace OVPublicTitle
