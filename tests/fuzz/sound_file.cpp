// Prompt sounds as the app finds them beside it: whatever file stands under a prompt's
// name (damaged, cut, replaced, joined from pieces) decodes to one whole sound of one or
// two channels at one rate, or is refused with a reason.

#include "platform/media/audio_player.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    fuzz::quietFfmpeg();
    const auto path = fuzz::writeScratch("prompt.mp3", data, size);
    platform::PcmSound sound;
    std::string error;
    if (platform::decodeSoundFile(path, sound, &error)) {
        if (sound.channels < 1 || sound.channels > 2 || sound.rate <= 0 || sound.samples.empty() ||
            sound.samples.size() % size_t(sound.channels) != 0) {
            __builtin_trap();
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
