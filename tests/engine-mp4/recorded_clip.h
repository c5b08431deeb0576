// A clip as the shipped recorder writes it, for the players and the album to read.
#pragma once

#include <filesystem>

namespace mp4test {

// `frames` pictures of the camera stream (320 x 240, 25 a second) with its 440 Hz tone,
// written by MP4Recorder to `path`; false when the clip could not be made.
bool recordClip(const std::filesystem::path& path, int frames);

}  // namespace mp4test
