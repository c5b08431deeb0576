// The pairing sound's text coding: any text (an SSID, a password) to its digit string, and
// digit strings of any content to the modem's symbols and samples.

#include "pairing-modem/audio_play_library.h"
#include "pairing-modem/sound_wave.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const bool synthesize = in.takeBool();
    const std::string text = in.restText();
    auto digits = AudioPlayLibrary::encodeAll(text);
    if (digits) {
        for (char c : *digits) {
            if (c < '0' || c > '7') __builtin_trap();
        }
    }
    if (auto units = AudioPlayLibrary::utf16FromUtf8(text))
        AudioPlayLibrary::hexStringFromByteEncode(*units);
    AudioPlayLibrary::stringTohexString(text);
    // Samples are costly; only some inputs make them, from the coded text or the raw one.
    if (synthesize) {
        std::vector<uint8_t> pcm;
        const std::string& d = digits ? *digits : text;
        sw_encode_pcm(d.data(), d.size(), false, pcm);
    }
    return 0;
}
