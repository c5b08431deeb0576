// Clips read back from the album: whatever file stands under a clip's name is either
// a movie with a length and a picture size or sound, or is refused with a reason.

#include <cmath>

#include "platform/media/movie_player.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    const auto path = fuzz::writeScratch("clip.mp4", data, size);
    std::string error;
    if (auto info = platform::probeMovie(path, &error)) {
        if (!(info->duration > 0) || !std::isfinite(info->duration) ||
            (!info->hasVideo && !info->hasAudio) || info->naturalSize.width < 0 ||
            info->naturalSize.height < 0) {
            __builtin_trap();
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
