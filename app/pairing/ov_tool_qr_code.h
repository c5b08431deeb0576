#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

// The pairing payload, "WIFI:S:%@;P:%@;TS:%lld;Q:%@;;" encrypted with the text cipher, handed to
// a new camera as a QR code or as a sound-wave WAV file. Stateless; called on the main thread.
class OVToolQRCode {
  public:
    // The payload as a QR code image of the size in points (scale 1), black on white; null when
    // no symbol could be made.
    static platform::ImagePtr generateQRCodeImageSSID(std::string_view ssid,
                                                      std::string_view password, int64_t timestamp,
                                                      std::string_view qid, platform::Size size);

    // Writes the payload as a WAV file at soundWavePath(ssid). A payload too long for the modem
    // leaves no file there, which the player finds out.
    static void generateSoundWaveSSID(std::string_view ssid, std::string_view password,
                                      int64_t timestamp, std::string_view qid);

    // The plain payload text; values go in unchanged.
    static std::string payloadText(std::string_view ssid, std::string_view password,
                                   int64_t timestamp, std::string_view qid);

    // Where the sound of a network is written and played from: the caches folder's path directly
    // followed by the network name (made safe for a file name) and ".wav", so the file sits
    // beside the caches folder. The send screen finds the file through this too.
    static std::filesystem::path soundWavePath(std::string_view ssid);

    // Renders `text` as a QR symbol (level L, one segment in the mode its characters allow, the
    // smallest version) into a bitmap of the size in pixels, raised to the symbol plus its quiet
    // zone. Null when the text cannot be encoded or the size is absurd.
    static platform::ImagePtr qrCodeImageForText(std::string_view text, platform::Size size);
};
