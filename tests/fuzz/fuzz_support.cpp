#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/fuzz/fuzz_input.h"

#include "platform/foundation/log.h"

#ifdef OKAVO_FUZZ_FFMPEG
extern "C" {
#include <libavutil/log.h>
}
#endif

namespace fuzz {

void quietConsole() {
    static const bool once = [] {
        platform::setConsoleSink([](const std::string&) {});
        return true;
    }();
    (void)once;
}

#ifdef OKAVO_FUZZ_FFMPEG
void quietFfmpeg() {
    static const bool once = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)once;
}
#endif

namespace {

struct Scratch {
    std::filesystem::path path;
    Scratch() {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base =
            access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
        std::string pattern = (base / "okavo-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::filesystem::path& scratchFolder() {
    static Scratch scratch;
    return scratch.path;
}

std::filesystem::path writeScratch(const std::string& name, const uint8_t* data, size_t size) {
    const auto path = scratchFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
    return path;
}

}  // namespace fuzz
