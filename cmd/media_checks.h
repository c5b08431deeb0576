#pragma once

// Reads back the files the main road wrote, so it only reports what is really there: the
// clip's streams and length, the snapshot's picture, the QR code's text and the sound
// file's format.

#include <filesystem>
#include <optional>
#include <string>

namespace okavo {

struct ClipInfo {
    std::string videoCodec;  // "h264"
    int width = 0;
    int height = 0;
    std::string audioCodec;  // "aac"
    int sampleRate = 0;
    double seconds = 0;
};

// None, with the reason, when the file is no readable MP4 with a video stream.
std::optional<ClipInfo> probeClip(const std::filesystem::path& path, std::string* error);

// The text of the first QR symbol in the picture file; none when there is none.
std::optional<std::string> readQrCode(const std::filesystem::path& path, std::string* error);

struct WavInfo {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    double seconds = 0;
};

// None when the file is no PCM WAV.
std::optional<WavInfo> probeWav(const std::filesystem::path& path, std::string* error);

}  // namespace okavo
