#include "recorded_clip.h"

#include "engine/decoder/MP4Recorder.h"
#include "mp4_support.h"

namespace mp4test {

bool recordClip(const std::filesystem::path& path, int frames) {
    StreamOptions options;
    options.videoFrames = frames;
    const std::vector<Packet> stream = cameraStream(options);
    if (stream.empty()) return false;
    MP4Recorder recorder([](long, long) {});
    if (!recorder.open(3, path.c_str())) return false;
    for (const Packet& p : stream) recorder.pushPacket(p.view());
    return recorder.stop();
}

}  // namespace mp4test
