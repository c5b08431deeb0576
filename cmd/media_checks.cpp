#include "cmd/media_checks.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
// In C++ its C functions live in namespace zbar.
#include <zbar.h>

#include "platform/foundation/paths.h"
#include "platform/ui/image.h"

namespace okavo {

namespace {

template <class T>
std::optional<T> fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::optional<ClipInfo> probeClip(const std::filesystem::path& path, std::string* error) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return fail<ClipInfo>(error, "cannot open " + path.string());
    }
    ClipInfo info;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* codec = format->streams[i]->codecpar;
            if (codec->codec_type == AVMEDIA_TYPE_VIDEO && info.videoCodec.empty()) {
                info.videoCodec = avcodec_get_name(codec->codec_id);
                info.width = codec->width;
                info.height = codec->height;
            } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO && info.audioCodec.empty()) {
                info.audioCodec = avcodec_get_name(codec->codec_id);
                info.sampleRate = codec->sample_rate;
            }
        }
        if (format->duration > 0) info.seconds = format->duration / double(AV_TIME_BASE);
    }
    avformat_close_input(&format);
    if (info.videoCodec.empty()) return fail<ClipInfo>(error, path.string() + " has no video");
    return info;
}

std::optional<std::string> readQrCode(const std::filesystem::path& path, std::string* error) {
    using namespace zbar;
    platform::ImagePtr image = platform::Image::fromFile(path);
    if (!image) return fail<std::string>(error, "cannot decode " + path.string());
    const int w = image->pixelWidth();
    const int h = image->pixelHeight();
    const std::vector<uint8_t>& rgba = image->rgba();
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < grey.size(); ++i) {
        const uint8_t* px = &rgba[i * 4];
        grey[i] = static_cast<uint8_t>((px[0] * 299 + px[1] * 587 + px[2] * 114) / 1000);
    }
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* z = zbar_image_create();
    zbar_image_set_format(z, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(z, static_cast<unsigned>(w), static_cast<unsigned>(h));
    zbar_image_set_data(z, grey.data(), grey.size(), nullptr);
    std::optional<std::string> text;
    if (zbar_scan_image(scanner, z) > 0) {
        const zbar_symbol_t* symbol = zbar_image_first_symbol(z);
        if (symbol) {
            text = std::string(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
        }
    }
    zbar_image_destroy(z);
    zbar_image_scanner_destroy(scanner);
    if (!text) return fail<std::string>(error, "no QR code found in " + path.string());
    return text;
}

std::optional<WavInfo> probeWav(const std::filesystem::path& path, std::string* error) {
    std::optional<std::vector<uint8_t>> bytes = platform::readFileBytes(path);
    if (!bytes) return fail<WavInfo>(error, "cannot read " + path.string());
    const std::vector<uint8_t>& b = *bytes;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        return fail<WavInfo>(error, path.string() + " is no WAV file");
    }
    WavInfo info;
    bool format = false;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = le32(&b[at + 4]);
        const uint8_t* body = &b[at + 8];
        const size_t left = b.size() - at - 8;
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16 && left >= 16) {
            format = le16(body) == 1;  // PCM
            info.channels = le16(body + 2);
            info.sampleRate = static_cast<int>(le32(body + 4));
            info.bitsPerSample = le16(body + 14);
        } else if (std::memcmp(&b[at], "data", 4) == 0 && format) {
            const size_t frameBytes = static_cast<size_t>(info.channels) * info.bitsPerSample / 8;
            const size_t data = std::min<size_t>(size, left);
            if (frameBytes > 0 && info.sampleRate > 0) {
                info.seconds = static_cast<double>(data / frameBytes) / info.sampleRate;
            }
            return info;
        }
        at += 8 + size + (size & 1);
    }
    return fail<WavInfo>(error, path.string() + " holds no PCM sound");
}

}  // namespace okavo
