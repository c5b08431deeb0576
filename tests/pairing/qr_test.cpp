#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zbar.h>

#include "app/pairing/ov_tool_qr_code.h"
#include "sim/pairing/wave_decoder.h"
#include "tests/pairing/payload_fields.h"
#include "tests/support/app_test.h"

namespace {

using platform::ImagePtr;

class PairingQRTest : public platform::testsupport::AppTest {};

bool dark(const ImagePtr& image, int x, int y) {
    const uint8_t* p =
        image->rgba().data() + (static_cast<size_t>(y) * image->pixelWidth() + x) * 4;
    EXPECT_EQ(p[3], 255);
    EXPECT_TRUE((p[0] == 0 && p[1] == 0 && p[2] == 0) ||
                (p[0] == 255 && p[1] == 255 && p[2] == 255));
    return p[0] == 0;
}

// The bounding box of the dark pixels: left, top, right, bottom (inclusive).
std::vector<int> darkBox(const ImagePtr& image) {
    int l = image->pixelWidth(), t = image->pixelHeight(), r = -1, b = -1;
    for (int y = 0; y < image->pixelHeight(); ++y)
        for (int x = 0; x < image->pixelWidth(); ++x)
            if (dark(image, x, y)) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    return {l, t, r, b};
}

std::optional<std::string> scan(const ImagePtr& image) {
    using namespace zbar;
    const int w = image->pixelWidth(), h = image->pixelHeight();
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = image->rgba()[4 * i];
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* zimage = zbar_image_create();
    zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage, static_cast<unsigned>(w), static_cast<unsigned>(h));
    zbar_image_set_data(zimage, gray.data(), gray.size(), nullptr);
    std::optional<std::string> text;
    if (zbar_scan_image(scanner, zimage) > 0) {
        const zbar_symbol_t* symbol = zbar_image_first_symbol(zimage);
        text = std::string(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    }
    zbar_image_destroy(zimage);
    zbar_image_scanner_destroy(scanner);
    return text;
}

// 44 Base64 characters (two cipher blocks): byte mode, version 3, 29 modules.
const std::string kShort = "q2Yv0b7cXw-3kP9_LmZr8tUe1aHs4NdQfG6jWoBi5VE=";

TEST_F(PairingQRTest, ModulesAndMarginsOfA200PointImage) {
    const ImagePtr image = OVToolQRCode::qrCodeImageForText(kShort, {200, 200});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 200);
    EXPECT_EQ(image->pixelHeight(), 200);
    EXPECT_EQ(image->scale(), 1);
    // 29 modules of 200 div 37 = 5 pixels: 145 pixels, 27 left and top, 28 right and bottom.
    EXPECT_EQ(darkBox(image), (std::vector<int>{27, 27, 171, 171}));
    // The finder pattern's top row: 7 dark modules, then the light separator.
    for (int x = 27; x < 27 + 35; ++x) EXPECT_TRUE(dark(image, x, 27)) << x;
    EXPECT_FALSE(dark(image, 62, 27));
    // Its second row: one dark module, five light, one dark.
    EXPECT_TRUE(dark(image, 31, 32));
    EXPECT_FALSE(dark(image, 32, 32));
    EXPECT_FALSE(dark(image, 56, 32));
    EXPECT_TRUE(dark(image, 57, 32));
    EXPECT_EQ(scan(image), kShort);
}

TEST_F(PairingQRTest, SizesAreTruncatedAndRaisedToTheSymbol) {
    struct Case {
        platform::Size size;
        int width, height, module;
    } cases[] = {
        {{10, 10}, 37, 37, 1},  // raised to N + 8
        {{0, 0}, 37, 37, 1},
        {{-50, 80}, 37, 80, 1},
        {{100.9, 300.7}, 100, 300, 2},  // module min(100, 300) div 37
    };
    for (const auto& c : cases) {
        const ImagePtr image = OVToolQRCode::qrCodeImageForText(kShort, c.size);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        const int side = 29 * c.module;
        const int left = (c.width - side) / 2, top = (c.height - side) / 2;
        EXPECT_EQ(darkBox(image), (std::vector<int>{left, top, left + side - 1, top + side - 1}))
            << c.size.width << "x" << c.size.height;
    }
}

// One segment whose mode follows the characters: the symbol size shows which mode was used.
TEST_F(PairingQRTest, ModeFollowsTheCharacters) {
    struct Case {
        std::string text;
        int modules;
    } cases[] = {
        {std::string(100, '7'), 29},  // numeric: version 3 holds 127 digits
        {std::string(100, 'K'), 33},  // alphanumeric: version 4 holds 114
        {std::string(100, 'k'), 37},  // byte: version 5 holds 106
        {std::string(99, '7') + "K", 33},
    };
    for (const auto& c : cases) {
        const ImagePtr image = OVToolQRCode::qrCodeImageForText(c.text, {1, 1});
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.modules + 8) << c.text;
        EXPECT_EQ(scan(OVToolQRCode::qrCodeImageForText(c.text, {300, 300})), c.text);
    }
}

TEST_F(PairingQRTest, TextsAndSizesThatGiveNoImage) {
    EXPECT_FALSE(OVToolQRCode::qrCodeImageForText("", {200, 200}));
    EXPECT_FALSE(OVToolQRCode::qrCodeImageForText("\xE4\xB8\xAD", {200, 200}));  // not ISO-8859-1
    EXPECT_FALSE(OVToolQRCode::qrCodeImageForText("\xC3", {200, 200}));
    EXPECT_FALSE(OVToolQRCode::qrCodeImageForText(std::string(3000, 'k'), {200, 200}));
    EXPECT_FALSE(OVToolQRCode::qrCodeImageForText(kShort, {1e9, 1e9}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(OVToolQRCode::qrCodeImageForText(kShort, {nan, 200}));
    EXPECT_TRUE(OVToolQRCode::qrCodeImageForText("caf\xC3\xA9", {50, 50}));  // Latin-1 bytes
}

TEST_F(PairingQRTest, ScannedCodeDecryptsToThePayload) {
    struct Case {
        std::string ssid, password, qid;
    } cases[] = {
        {"HomeNet", "password", "42"},
        {"Home;Net:5G", "p;a:ss", "2783460117"},
        {"\xE6\x88\x91\xE7\x9A\x84\xE5\xAE\xB6", "12345678", "7"},
        {std::string(30, 'S'), std::string(40, 'p'), std::string(12, '9')},
    };
    for (const auto& c : cases) {
        const ImagePtr image = OVToolQRCode::generateQRCodeImageSSID(c.ssid, c.password, 1433145600,
                                                                     c.qid, {300, 300});
        ASSERT_TRUE(image) << c.ssid;
        const auto text = scan(image);
        ASSERT_TRUE(text) << c.ssid;
        const auto plain = wavetest::decryptPayload(*text);
        ASSERT_TRUE(plain) << *text;
        expectPayloadFields(*plain, c.ssid, c.password, 1433145600, c.qid);
    }
}

}  // namespace
