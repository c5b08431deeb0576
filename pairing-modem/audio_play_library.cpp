#include "pairing-modem/audio_play_library.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "pairing-modem/sound_wave.h"

namespace {

std::mutex g_mutex;
std::string g_lastPath;
AudioPlayLibrary::LogSink g_logSink;

constexpr char kHex[] = "0123456789ABCDEF";

void writeLog(std::string_view line) {
    AudioPlayLibrary::LogSink sink;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        sink = g_logSink;
    }
    if (sink) {
        sink(line);
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

// One byte as two capital hex digits.
std::string byteHex(unsigned byte) {
    std::string digits;
    if (byte >= 16) digits += kHex[byte >> 4];
    digits += kHex[byte & 15];
    return AudioPlayLibrary::stringTohexString(digits);
}

bool validPath(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

int playDigits(const std::string& digits, const std::string& path) {
    if (!validPath(path)) return SW_NO_FILE;
    return sw_text_to_wav(digits.c_str(), path.c_str());
}

}  // namespace

int AudioPlayLibrary::createWav(std::string_view text, const std::string& path) {
    // Whatever happens below, the player must not find an older payload under this name.
    if (validPath(path)) ::unlink(path.c_str());

    const auto digits = encodeAll(text);
    if (!digits) return SW_TOO_LONG;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lastPath = path;
    }
    const int rc = playDigits(*digits, path);
    if (rc == SW_OK) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            writeLog("file is not exist");
            return SW_NO_FILE;
        }
    }
    return rc;
}

int AudioPlayLibrary::audioPlay(std::string_view text, const std::string& path) {
    const auto digits = encodeAll(text);
    if (!digits) return SW_TOO_LONG;
    return playDigits(*digits, path);
}

std::optional<std::string> AudioPlayLibrary::encodeAll(std::string_view text) {
    const auto units = utf16FromUtf8(text);
    if (!units) return std::nullopt;
    return encodeOct7(*units);
}

std::optional<std::string> AudioPlayLibrary::encodeOct7(std::u16string_view text) {
    if (containsNotAscii(text)) return "1" + encodeOct7NotAscii(text);
    auto plain = encodeOct7PureAscii(text);
    if (!plain) return std::nullopt;
    return "0" + *plain;
}

bool AudioPlayLibrary::containsNotAscii(std::u16string_view text) {
    for (char16_t u : text)
        if (u > 255 || (u <= 31 && u != 9)) return true;
    return false;
}

std::optional<std::string> AudioPlayLibrary::encodeOct7PureAscii(std::u16string_view text) {
    std::string out;
    out.reserve((text.size() + 2) / 3 * 7);
    for (size_t i = 0; i < text.size(); i += 3) {
        int group[3] = {0, 0, 0};
        for (size_t j = 0; j < 3 && i + j < text.size(); ++j) {
            const char16_t u = text[i + j];
            // Units above 127 would turn negative as signed characters.
            if (u > 127) return std::nullopt;
            const int t = transAsciiToInt(static_cast<signed char>(u));
            if (t < 0) return std::nullopt;
            group[j] = t;
        }
        const std::string octal = octalToString(10000 * group[0] + 100 * group[1] + group[2]);
        out.append(7 - std::min<size_t>(7, octal.size()), '0');
        out += octal;
    }
    return out;
}

std::string AudioPlayLibrary::encodeOct7NotAscii(std::u16string_view text) {
    const std::string hex = hexStringFromByteEncode(text);
    std::string out;
    out.reserve(hex.size() * 4 / 3 + 1);
    unsigned bits = 0;
    int count = 0;
    for (char c : hex) {
        bits = (bits << 4) | static_cast<unsigned>(transCharToInt(c));
        count += 4;
        while (count >= 3) {
            count -= 3;
            out += static_cast<char>('0' + ((bits >> count) & 7));
        }
        bits &= static_cast<unsigned>(getMask(count));
    }
    if (count > 0) out += static_cast<char>('0' + ((bits & getMask(count)) << (3 - count)));
    return out;
}

int AudioPlayLibrary::transAsciiToInt(signed char c) {
    return c == 9 ? 1 : c - 30;
}

std::string AudioPlayLibrary::octalToString(int value) {
    if (value < 0) return "-" + octalToString(-value);
    if (value < 8) return std::to_string(value);
    std::string out;
    for (; value > 0; value /= 8) out.insert(out.begin(), static_cast<char>('0' + value % 8));
    return out;
}

int AudioPlayLibrary::getMask(int bits) {
    switch (bits) {
        case 1:
            return 1;
        case 2:
            return 3;
        case 3:
            return 7;
        default:
            return 0;
    }
}

int AudioPlayLibrary::transCharToInt(char c) {
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

std::string AudioPlayLibrary::hexStringFromByteEncode(std::u16string_view text) {
    std::string out;
    std::string group;
    int groupUnits = 0;
    auto closeGroup = [&] {
        if (groupUnits == 0) return;
        out += kHex[16 - groupUnits];
        out += group;
        group.clear();
        groupUnits = 0;
    };
    for (char16_t u : text) {
        if (u < 128) {
            closeGroup();
            if (u >= 16) out += kHex[u >> 4];
            out += kHex[u & 15];
            continue;
        }
        group += byteHex(static_cast<unsigned>(u >> 8));
        group += byteHex(static_cast<unsigned>(u & 0xFF));
        if (++groupUnits == 8) closeGroup();
    }
    closeGroup();
    return out;
}

std::string AudioPlayLibrary::stringTohexString(std::string_view text) {
    if (text.size() == 1) return "0" + std::string(text);
    return std::string(text);
}

std::string AudioPlayLibrary::hexStringFromByte(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string AudioPlayLibrary::lastPath() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lastPath;
}

void AudioPlayLibrary::setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_logSink = std::move(sink);
}

std::optional<std::u16string> AudioPlayLibrary::utf16FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t cp;
        size_t extra;
        if (b0 < 0x80) {
            cp = b0;
            extra = 0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            cp = b0 & 0x1F;
            extra = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            cp = b0 & 0x0F;
            extra = 2;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            cp = b0 & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        if (text.size() - i <= extra) return std::nullopt;
        for (size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    return out;
}
