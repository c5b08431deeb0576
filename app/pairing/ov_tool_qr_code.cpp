#include "app/pairing/ov_tool_qr_code.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "app/store/aes_on_openssl.h"
#include "pairing-modem/audio_play_library.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace {

constexpr int kQuietZone = 4;

std::string formatPayload(std::string_view ssid, std::string_view password, int64_t timestamp,
                          std::string_view qid) {
    std::string text = "WIFI:S:";
    text += ssid;
    text += ";P:";
    text += password;
    text += ";TS:";
    text += std::to_string(timestamp);
    text += ";Q:";
    text += qid;
    text += ";;";
    return text;
}

std::string encryptedPayload(std::string_view ssid, std::string_view password, int64_t timestamp,
                             std::string_view qid) {
    const std::string payload = formatPayload(ssid, password, timestamp, qid);
    return AESonOpenSSL::aesEncrypt(std::string_view(payload)).value_or(std::string());
}

QRencodeMode modeFor(const std::string& bytes) {
    static constexpr std::string_view kAlphanumeric =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    bool numeric = true, alphanumeric = true;
    for (char c : bytes) {
        if (c < '0' || c > '9') numeric = false;
        if (kAlphanumeric.find(c) == std::string_view::npos) alphanumeric = false;
    }
    if (numeric) return QR_MODE_NUM;
    if (alphanumeric) return QR_MODE_AN;
    return QR_MODE_8;
}

// The text's characters as ISO-8859-1 bytes; none for a character beyond U+00FF or bad UTF-8.
std::optional<std::string> latin1FromUtf8(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            out += static_cast<char>(((b & 0x1F) << 6) | (text[i + 1] & 0x3F));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Requested points to pixels: truncated; nothing below zero.
int pixelsFor(double points) {
    if (!(points > 0)) return 0;
    return static_cast<int>(points);
}

struct QRcodeDeleter {
    void operator()(QRcode* c) const { QRcode_free(c); }
};
struct QRinputDeleter {
    void operator()(QRinput* i) const { QRinput_free(i); }
};

}  // namespace

std::string OVToolQRCode::payloadText(std::string_view ssid, std::string_view password,
                                      int64_t timestamp, std::string_view qid) {
    return formatPayload(ssid, password, timestamp, qid);
}

std::filesystem::path OVToolQRCode::soundWavePath(std::string_view ssid) {
    std::string caches = platform::AppHome::caches().string();
    while (caches.size() > 1 && caches.back() == '/') caches.pop_back();
    return caches + platform::safePathComponent(ssid) + ".wav";
}

platform::ImagePtr OVToolQRCode::qrCodeImageForText(std::string_view text, platform::Size size) {
    // Bounds first: a symbol is at most 177 + 8 modules, and no view asks for more than this.
    if (!(size.width <= platform::Image::kMaxSide) || !(size.height <= platform::Image::kMaxSide))
        return nullptr;
    const auto bytes = latin1FromUtf8(text);
    if (!bytes || bytes->empty()) return nullptr;

    std::unique_ptr<QRinput, QRinputDeleter> input(QRinput_new2(0, QR_ECLEVEL_L));
    if (!input) return nullptr;
    if (QRinput_append(input.get(), modeFor(*bytes), static_cast<int>(bytes->size()),
                       reinterpret_cast<const unsigned char*>(bytes->data())) != 0)
        return nullptr;
    std::unique_ptr<QRcode, QRcodeDeleter> code(QRcode_encodeInput(input.get()));
    if (!code) return nullptr;

    const int n = code->width;
    const int full = n + 2 * kQuietZone;
    const int width = std::max(pixelsFor(size.width), full);
    const int height = std::max(pixelsFor(size.height), full);
    if (static_cast<int64_t>(width) * height > platform::Image::kMaxPixels) return nullptr;
    const int module = std::min(width / full, height / full);
    const int left = (width - n * module) / 2;
    const int top = (height - n * module) / 2;

    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 255);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (!(code->data[y * n + x] & 1)) continue;
            for (int dy = 0; dy < module; ++dy) {
                uint8_t* row =
                    rgba.data() +
                    (static_cast<size_t>(top + y * module + dy) * width + left + x * module) * 4;
                for (int dx = 0; dx < module; ++dx) {
                    row[dx * 4 + 0] = row[dx * 4 + 1] = row[dx * 4 + 2] = 0;
                }
            }
        }
    }
    return platform::Image::fromRgba(width, height, std::move(rgba), 1);
}

platform::ImagePtr OVToolQRCode::generateQRCodeImageSSID(std::string_view ssid,
                                                         std::string_view password,
                                                         int64_t timestamp, std::string_view qid,
                                                         platform::Size size) {
    // The payload line keeps its form; the password stays out of the log.
    platform::console(formatPayload(ssid, "<redacted>", timestamp, qid));
    const std::string encrypted = encryptedPayload(ssid, password, timestamp, qid);
    if (encrypted.empty()) return nullptr;
    return qrCodeImageForText(encrypted, size);
}

void OVToolQRCode::generateSoundWaveSSID(std::string_view ssid, std::string_view password,
                                         int64_t timestamp, std::string_view qid) {
    static std::once_flag logSink;
    std::call_once(logSink, [] {
        AudioPlayLibrary::setLogSink([](std::string_view line) { platform::console(line); });
    });

    const std::string encrypted = encryptedPayload(ssid, password, timestamp, qid);
    const std::filesystem::path path = soundWavePath(ssid);
    std::error_code ec;
    std::filesystem::create_directories(platform::AppHome::caches(), ec);
    if (encrypted.empty()) {
        std::filesystem::remove(path, ec);  // never leave an older payload to be played
        return;
    }
    // The modem's code is not looked at here: a missing file is what the player reports.
    AudioPlayLibrary::createWav(encrypted, path.string());
}
