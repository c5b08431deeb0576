// Clips read back from the album, as the player loads and plays them: whatever file stands
// under a clip's name is either a movie with a length and a picture size or sound, or is
// refused with a reason; its sound decodes or is refused with a reason; and its pictures
// come in time order, each a picture of a size the app draws, also after a seek back.

#include <cmath>

#include "platform/media/audio_player.h"
#include "platform/media/movie_decoder.h"
#include "platform/media/movie_player.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

bool sane(const platform::ImagePtr& picture) {
    // A picture that does not convert shows as nothing; one that does is within bounds.
    if (!picture) return true;
    const int w = picture->pixelWidth(), h = picture->pixelHeight();
    return w > 0 && h > 0 && w <= platform::Image::kMaxSide && h <= platform::Image::kMaxSide &&
           int64_t(w) * h <= platform::Image::kMaxPixels &&
           picture->rgba().size() == size_t(w) * size_t(h) * 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    fuzz::quietFfmpeg();
    const auto path = fuzz::writeScratch("clip.mp4", data, size);
    std::string error;
    const auto info = platform::probeMovie(path, &error);
    if (info) {
        if (!(info->duration > 0) || !std::isfinite(info->duration) ||
            (!info->hasVideo && !info->hasAudio) || info->naturalSize.width < 0 ||
            info->naturalSize.height < 0) {
            __builtin_trap();
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    if (info && info->hasAudio) {
        platform::PcmSound sound;
        std::string soundError;
        if (platform::decodeSoundFile(path, sound, &soundError)) {
            if (sound.channels < 1 || sound.channels > 2 || sound.rate <= 0 ||
                sound.samples.empty() || sound.samples.size() % size_t(sound.channels) != 0) {
                __builtin_trap();
            }
        } else if (soundError.empty()) {
            __builtin_trap();
        }
    }
    // The album's posters open the decoder whatever the probe said.
    std::string decodeError;
    auto decoder = platform::MovieDecoder::open(path, &decodeError);
    if (!decoder) {
        if (decodeError.empty()) __builtin_trap();
        return 0;
    }
    // Opened, the first picture waits; each step takes what is due, and what comes next is
    // due later. At most 64 steps and one largest picture's worth of pixels: a damaged file
    // may claim pictures without end, each of the largest size (seconds apiece here).
    if (!decoder->nextTime()) __builtin_trap();
    double last = -1;
    int64_t pixels = 0;
    for (int i = 0; i < 64 && pixels < platform::Image::kMaxPixels; ++i) {
        const auto next = decoder->nextTime();
        if (!next) break;
        if (!std::isfinite(*next) || *next < 0 || *next <= last) __builtin_trap();
        if (!decoder->advanceTo(*next)) __builtin_trap();
        const auto shown = decoder->shownTime();
        if (!shown || *shown < *next) __builtin_trap();
        last = *shown;
        const auto picture = decoder->picture();
        if (!sane(picture)) __builtin_trap();
        if (picture) pixels += int64_t(picture->pixelWidth()) * picture->pixelHeight();
    }
    if (decoder->seek(0)) {
        decoder->advanceTo(decoder->nextTime().value_or(0));
        if (!sane(decoder->picture())) __builtin_trap();
    }
    return 0;
}
