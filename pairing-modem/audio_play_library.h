#pragma once

// Front end of the sound-wave modem: a text becomes a string of octal digits (plain coding for
// printable 8-bit texts, wide coding for the rest) and then a WAV file through sw_text_to_wav.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class AudioPlayLibrary {
  public:
    // Remembers the path and writes the WAV there: 0 written, 1 text refused (digit string too
    // long, or a text the coding cannot carry), 101 no file. Whatever the result, no older file
    // of that name stays behind.
    static int createWav(std::string_view text, const std::string& path);
    // Digit string of the text, then the back end; its code.
    static int audioPlay(std::string_view text, const std::string& path);

    // UTF-8 text to digit string; no value when the text is not UTF-8 or cannot be coded.
    static std::optional<std::string> encodeAll(std::string_view text);
    // "1" + wide coding or "0" + plain coding. A plain-classified text with a unit from 128 to
    // 255 would give negative digits, so it gets no value.
    static std::optional<std::string> encodeOct7(std::u16string_view text);
    static bool containsNotAscii(std::u16string_view text);
    // No value when a unit lies outside tab and 30..127.
    static std::optional<std::string> encodeOct7PureAscii(std::u16string_view text);
    static std::string encodeOct7NotAscii(std::u16string_view text);

    static int transAsciiToInt(signed char c);
    static std::string octalToString(int value);
    static int getMask(int bits);
    static int transCharToInt(char c);
    static std::string hexStringFromByteEncode(std::u16string_view text);
    static std::string stringTohexString(std::string_view text);
    static std::string hexStringFromByte(std::string_view bytes);

    // The path of the last createWav call.
    static std::string lastPath();

    // Where the diagnostic line "file is not exist" goes; standard error until one is set.
    using LogSink = std::function<void(std::string_view line)>;
    static void setLogSink(LogSink sink);

    // Strict UTF-8 to UTF-16 units; no value for malformed input.
    static std::optional<std::u16string> utf16FromUtf8(std::string_view text);
};
