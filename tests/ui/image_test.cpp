#include <cstring>
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/foundation/paths.h"
#include "platform/ui/image.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "tests/ui/told_apart.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

class ImageTest : public UiTest {};

// A picture whose pixels all differ, so a mix-up of rows or channels shows.
ImagePtr gradient(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / std::max(1, w - 1));
            p[1] = uint8_t(y * 255 / std::max(1, h - 1));
            p[2] = uint8_t((x + y) * 7);
            p[3] = 255;
        }
    }
    return Image::fromRgba(w, h, std::move(px));
}

void putLe16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
}
void putLe32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A BMP with a 40-byte header; `pixels` are the rows as stored (with their padding).
std::vector<uint8_t> bmp(int32_t w, int32_t h, uint16_t bpp, const std::vector<uint8_t>& palette,
                         const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> b = {'B', 'M'};
    uint32_t offset = 14 + 40 + uint32_t(palette.size());
    putLe32(b, offset + uint32_t(pixels.size()));
    putLe32(b, 0);
    putLe32(b, offset);
    putLe32(b, 40);
    putLe32(b, uint32_t(w));
    putLe32(b, uint32_t(h));
    putLe16(b, 1);
    putLe16(b, bpp);
    putLe32(b, 0);
    putLe32(b, uint32_t(pixels.size()));
    putLe32(b, 2835), putLe32(b, 2835);
    putLe32(b, uint32_t(palette.size() / 4));
    putLe32(b, 0);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

std::vector<uint8_t> rgbaOf(const Image& img) {
    return img.rgba();
}

TEST_F(ImageTest, PngRoundTripKeepsEveryPixel) {
    auto img = gradient(40, 30);
    auto bytes = img->encodePng();
    ASSERT_FALSE(bytes.empty());
    auto back = Image::decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 40);
    EXPECT_EQ(back->pixelHeight(), 30);
    EXPECT_EQ(rgbaOf(*back), rgbaOf(*img));
}

TEST_F(ImageTest, JpegRoundTripKeepsSizeAndColours) {
    auto img = Image::filled({24, 16}, Color::rgb255(200, 40, 90));
    auto bytes = img->encodeJpeg(0.95);
    ASSERT_GT(bytes.size(), 100u);
    auto back = Image::decode(bytes, 2);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 24);
    EXPECT_EQ(back->pixelHeight(), 16);
    EXPECT_EQ(back->scale(), 2);
    EXPECT_EQ(back->size(), (Size{12, 8}));
    Color c = back->pixelAt(12, 8);
    EXPECT_NEAR(c.r8(), 200, 4);
    EXPECT_NEAR(c.g8(), 40, 4);
    EXPECT_NEAR(c.b8(), 90, 4);
}

TEST_F(ImageTest, FilesAreDecodedByContentNotByName) {
    auto png = gradient(8, 8)->encodePng();
    auto jpeg = gradient(8, 8)->encodeJpeg();
    ASSERT_TRUE(writeFileAtomically(home() / "photo.jpg", png));
    ASSERT_TRUE(writeFileAtomically(home() / "photo.png", jpeg));
    ASSERT_TRUE(writeFileAtomically(home() / "noext", png));
    EXPECT_TRUE(Image::fromFile(home() / "photo.jpg"));
    EXPECT_TRUE(Image::fromFile(home() / "photo.png"));
    EXPECT_TRUE(Image::fromFile(home() / "noext"));
    EXPECT_FALSE(Image::fromFile(home() / "missing.png"));
    EXPECT_EQ(Image::sniff(png.data(), png.size()), ImageFormat::Png);
    EXPECT_EQ(Image::sniff(jpeg.data(), jpeg.size()), ImageFormat::Jpeg);
}

TEST_F(ImageTest, CorruptJpegGivesNoImage) {
    auto good = gradient(64, 48)->encodeJpeg(0.8);
    ASSERT_TRUE(Image::decode(good));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated in the middle", {good.begin(), good.begin() + good.size() / 2}});
    cases.push_back({"header only", {good.begin(), good.begin() + 20}});
    cases.push_back({"start marker only", {0xFF, 0xD8, 0xFF}});
    {
        auto b = good;
        // Scribble over the entropy-coded data behind the headers.
        for (size_t i = b.size() / 2; i < b.size() / 2 + 64; ++i) b[i] = 0xFF;
        cases.push_back({"scribbled data", b});
    }
    {
        std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0};
        for (int i = 0; i < 500; ++i) b.push_back(uint8_t(i * 37 + 11));
        cases.push_back({"garbage after the start marker", b});
    }
    for (const auto& c : cases) {
        EXPECT_FALSE(Image::decode(c.bytes)) << c.name;
        EXPECT_FALSE(Image::lastDecodeError().empty()) << c.name;
    }
}

TEST_F(ImageTest, OversizedPicturesAreRefusedBeforeDecoding) {
    // A real JPEG whose frame header claims 60000 x 60000 pixels.
    auto jpeg = gradient(16, 16)->encodeJpeg();
    bool patched = false;
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0xEA, jpeg[i + 6] = 0x60;  // height
            jpeg[i + 7] = 0xEA, jpeg[i + 8] = 0x60;  // width
            patched = true;
            break;
        }
    }
    ASSERT_TRUE(patched);
    EXPECT_FALSE(Image::decode(jpeg));
    EXPECT_NE(Image::lastDecodeError().find("too large"), std::string::npos);

    // A PNG whose header (with a valid checksum) claims 20000 x 20000.
    auto png = gradient(16, 16)->encodePng();
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    put32(16, 20000);
    put32(20, 20000);
    put32(29, uint32_t(crc32(0, &png[12], 17)));
    EXPECT_FALSE(Image::decode(png));
    EXPECT_NE(Image::lastDecodeError().find("too large"), std::string::npos);

    // A BMP that claims more pixels than it carries.
    EXPECT_FALSE(Image::decode(bmp(5000, 5000, 24, {}, std::vector<uint8_t>(64))));
}

TEST_F(ImageTest, BmpVariantsDecode) {
    // 24-bit, bottom-up, 3 x 2 with row padding: bottom row blue, top row red.
    std::vector<uint8_t> rows24;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            if (y == 0)
                rows24.insert(rows24.end(), {255, 0, 0});  // B G R: blue
            else
                rows24.insert(rows24.end(), {0, 0, 255});  // red
        }
        rows24.insert(rows24.end(), 3, 0);  // pad to 12 bytes
    }
    // 32-bit, top-down (negative height), fourth byte all zero: shown opaque.
    std::vector<uint8_t> rows32 = {0, 255, 0, 0, 10, 20, 30, 0};
    // 8-bit palette, 2 x 1: indexes 1 and 0.
    std::vector<uint8_t> palette = {0, 0, 0, 0, 255, 255, 255, 0};
    std::vector<uint8_t> rows8 = {1, 0, 0, 0};

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int w, h;
        Color topLeft, bottomRight;
    };
    std::vector<Case> cases = {
        {"24-bit bottom-up", bmp(3, 2, 24, {}, rows24), 3, 2, Color::rgb255(255, 0, 0),
         Color::rgb255(0, 0, 255)},
        {"32-bit top-down", bmp(2, -1, 32, {}, rows32), 2, 1, Color::rgb255(0, 255, 0),
         Color::rgb255(30, 20, 10)},
        {"8-bit palette", bmp(2, 1, 8, palette, rows8), 2, 1, Color::rgb255(255, 255, 255),
         Color::rgb255(0, 0, 0)},
    };
    // 32-bit bit fields with a full 32-bit red mask (masks follow the 40-byte header; the
    // compression field sits at byte 30): the top half of the range is mid red.
    auto fields = bmp(2, 1, 32, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
                      {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF});
    fields[30] = 3;
    cases.push_back(
        {"32-bit full mask", fields, 2, 1, Color::rgb255(128, 0, 0), Color::rgb255(255, 0, 0)});
    for (const auto& c : cases) {
        auto img = Image::decode(c.file);
        ASSERT_TRUE(img) << c.name << ": " << Image::lastDecodeError();
        EXPECT_EQ(img->pixelWidth(), c.w) << c.name;
        EXPECT_EQ(img->pixelHeight(), c.h) << c.name;
        EXPECT_EQ(img->pixelAt(0, 0), c.topLeft) << c.name;
        EXPECT_EQ(img->pixelAt(c.w - 1, c.h - 1), c.bottomRight) << c.name;
    }
    // Cut short, or a palette index beyond the palette: refused.
    auto shortFile = bmp(3, 2, 24, {}, rows24);
    shortFile.resize(shortFile.size() - 5);
    EXPECT_FALSE(Image::decode(shortFile));
    EXPECT_FALSE(Image::decode(bmp(2, 1, 8, palette, {7, 0, 0, 0})));
}

TEST_F(ImageTest, ScalingGivesExactlyTheAskedSize) {
    auto img = gradient(100, 100);
    auto scaled = img->scaledTo(121, 68);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelWidth(), 121);
    EXPECT_EQ(scaled->pixelHeight(), 68);
    EXPECT_EQ(scaled->scale(), 1);
    // Corners keep their colours (stretched, not cropped).
    EXPECT_NEAR(scaled->pixelAt(120, 67).r8(), 255, 3);
    EXPECT_NEAR(scaled->pixelAt(120, 67).g8(), 255, 3);
    EXPECT_NEAR(scaled->pixelAt(0, 0).r8(), 0, 3);
    // Shrinking averages: a 2 x 2 checker becomes its mean.
    auto checker =
        Image::fromRgba(2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255});
    auto one = checker->scaledTo(1, 1);
    EXPECT_NEAR(one->pixelAt(0, 0).r8(), 128, 1);
    EXPECT_FALSE(img->scaledTo(0, 10));
}

TEST_F(ImageTest, CroppingCutsPixelsAndClipsToTheBitmap) {
    auto img = gradient(200, 200);
    // A rectangle of (10, 10, 50, 50) points on a screen of scale 2.
    auto cut = img->cropped({20, 20, 100, 100});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->pixelWidth(), 100);
    EXPECT_EQ(cut->scale(), 1);
    EXPECT_EQ(cut->pixelAt(0, 0), img->pixelAt(20, 20));
    EXPECT_EQ(cut->pixelAt(99, 99), img->pixelAt(119, 119));
    auto edge = img->cropped({150, 190, 100, 100});
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->pixelWidth(), 50);
    EXPECT_EQ(edge->pixelHeight(), 10);
    EXPECT_FALSE(img->cropped({300, 0, 10, 10}));
    EXPECT_FALSE(img->cropped({0, 0, 0, 10}));
}

TEST_F(ImageTest, BoxBlurAveragesWithTheEdgeExtended) {
    // One row 0, 0, 255: with a box of 3 the rows above and below repeat the row, and the
    // last pixel repeats itself to the right.
    auto row = Image::fromRgba(3, 1, {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255});
    auto blurred = row->boxBlurred(3);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->pixelAt(0, 0).r8(), 0);    // (0 + 0 + 0) / 3
    EXPECT_EQ(blurred->pixelAt(1, 0).r8(), 85);   // (0 + 0 + 255) / 3
    EXPECT_EQ(blurred->pixelAt(2, 0).r8(), 170);  // (0 + 255 + 255) / 3
    EXPECT_EQ(blurred->pixelAt(2, 0).a8(), 255);
    // A single bright dot spreads over its 3 x 3 neighbourhood.
    std::vector<uint8_t> px(5 * 5 * 4, 0);
    px[(2 * 5 + 2) * 4] = 255;
    auto dot = Image::fromRgba(5, 5, px)->boxBlurred(3);
    EXPECT_EQ(dot->pixelAt(1, 1).r8(), 28);
    EXPECT_EQ(dot->pixelAt(3, 3).r8(), 28);
    EXPECT_EQ(dot->pixelAt(0, 0).r8(), 0);
    EXPECT_EQ(row->boxBlurred(1)->rgba(), row->rgba());
    EXPECT_FALSE(row->boxBlurred(4));
    EXPECT_FALSE(row->boxBlurred(0));
}

TEST_F(ImageTest, NamedPicturesComeFromTheListAtTheScreenScale) {
    auto add = Image::named("add");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->size(), (Size{22, 22}));
    EXPECT_EQ(add->pixelWidth(), 44);
    EXPECT_EQ(add->name(), "add");
    EXPECT_EQ(Image::named("add.png"), Image::named("add"));
    EXPECT_TRUE(Image::named("tabBar_snaps.png"));
    EXPECT_FALSE(Image::named("no_such_picture"));
    EXPECT_FALSE(Image::named(""));
    // Different pictures do not look alike.
    EXPECT_NE(Image::named("add")->pixelAt(10, 10), Image::named("user")->pixelAt(10, 10));

    ScreenProfile plus;
    plus.scale = 3;
    Screen::setProfile(plus);
    EXPECT_EQ(Image::named("add")->pixelWidth(), 66);
}

// A named picture someone holds is found again as the same picture, so what drawing keeps
// of it serves every holder; one that no one holds goes once newer ones were asked for,
// instead of every picture asked for living as long as the process.
TEST_F(ImageTest, NamedPicturesLiveWhileHeldOrRecentlyAskedFor) {
    const ImagePtr held = Image::named("add");
    ASSERT_TRUE(held);
    std::vector<std::pair<std::string, std::weak_ptr<const Image>>> asked;
    for (double scale : {2.0, 3.0}) {
        ScreenProfile profile;
        profile.scale = scale;
        Screen::setProfile(profile);
        for (const std::string& name : Resources::pictureNames()) {
            if (name != "add") asked.emplace_back(name, Image::named(name));
        }
    }
    ScreenProfile two;
    two.scale = 2;
    Screen::setProfile(two);
    EXPECT_EQ(Image::named("add"), held) << "a picture in use was made again";
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(asked.front().second.expired()) << asked.front().first << " is kept for good";
    EXPECT_FALSE(asked.back().second.expired()) << "the last one asked for was not kept";
}

TEST_F(ImageTest, NamesAskedForAndNotListedAreNotedOnceUntilTheResourcesAreReset) {
    Resources::resetForTesting();
    EXPECT_TRUE(Resources::unlistedPictureNames().empty());
    EXPECT_TRUE(Image::named("add"));
    EXPECT_FALSE(Image::named("share_nowhere"));
    EXPECT_FALSE(Image::named("share_nowhere.png"));  // the same picture
    EXPECT_FALSE(Resources::pictureSize("circle_nowhere@2x"));
    EXPECT_FALSE(Image::named(""));  // no picture asked for
    EXPECT_EQ(Resources::unlistedPictureNames(),
              (std::vector<std::string>{"share_nowhere", "circle_nowhere"}));
    Resources::resetForTesting();
    EXPECT_TRUE(Resources::unlistedPictureNames().empty());
}

// Copies, cuts and redraws of a placeholder stay placeholders, so drawing can give them a
// fill text stays readable on; recolouring keeps the frame at half the fill.
TEST_F(ImageTest, PlaceholdersKeepTheirMarkAndTakeAnotherFill) {
    auto add = Image::named("add");
    ASSERT_TRUE(add && add->isPlaceholder());
    EXPECT_TRUE(add->stretchable(5, 5)->isPlaceholder());
    EXPECT_TRUE(add->cropped({1, 0, 20, 20})->isPlaceholder());
    EXPECT_TRUE(add->scaledTo(10, 10)->isPlaceholder());
    EXPECT_FALSE(Image::filled({10, 10}, Color::white())->isPlaceholder());
    const Color dark = Color::rgb255(60, 80, 100);
    auto recoloured = add->withPlaceholderFill(dark);
    EXPECT_EQ(recoloured->pixelAt(10, 10), dark);
    EXPECT_EQ(recoloured->pixelAt(0, 0), Color::rgb255(30, 40, 50));
    EXPECT_EQ(recoloured->name(), "add");
    EXPECT_EQ(add->pixelAt(10, 10), *add->placeholderFill()) << "the original is untouched";
}

// A picture that shows a state tells it on its own: every state pair the picture list
// declares reads apart at a glance (on/off, lit/unlit, ticked/unticked), not by a tint
// alone, and no on/off pair named so is left out of the declared ones.
TEST_F(ImageTest, EveryListedStatePairOfPicturesReadsApart) {
    const auto declared = Resources::pictureStatePairs();
    std::map<PictureStateKind, int> kinds;
    for (const auto& pair : declared) {
        SCOPED_TRACE(pair.set + " / " + pair.unset);
        ++kinds[pair.kind];
        EXPECT_EQ(Resources::pictureState(pair.set), (PictureState{pair.kind, true}));
        EXPECT_EQ(Resources::pictureState(pair.unset + ".png"), (PictureState{pair.kind, false}));
        auto a = Image::named(pair.set), b = Image::named(pair.unset);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->size(), b->size());
        const auto apart = uitest::toldApart(*a, *b);
        EXPECT_TRUE(apart.atAGlance()) << apart;
    }
    EXPECT_GE(kinds[PictureStateKind::OnOff], 4);
    EXPECT_GE(kinds[PictureStateKind::LitUnlit], 4);
    EXPECT_GE(kinds[PictureStateKind::TickedUnticked], 1);

    const std::pair<std::string, std::string> words[] = {{"_on", "_off"}, {"_open", "_close"}};
    const auto names = Resources::pictureNames();
    for (const std::string& name : names) {
        for (const auto& [on, off] : words) {
            const size_t at = (name + "_").find(on + "_");
            if (at == std::string::npos) continue;
            std::string other = name;
            other.replace(at, on.size(), off);
            if (std::find(names.begin(), names.end(), other) == names.end()) continue;
            const PictureStatePair pair{PictureStateKind::OnOff, name, other};
            EXPECT_NE(std::find(declared.begin(), declared.end(), pair), declared.end())
                << name << " / " << other << " is not declared a pair";
        }
    }
    EXPECT_FALSE(Resources::pictureState("add"));
}

// The list's pair lines: a pair names a known kind and two pictures, each in one pair
// only; a pair with a picture the list lacks is dropped, and a pair line is no picture.
TEST_F(ImageTest, StatePairsAreReadFromThePictureList) {
    const std::string list =
        "lamp_on 20 20\nlamp_off 20 20\ndot_a 3 3\ndot_b 3 3\nbox 16 16\nbox_x 16 16\n"
        "pair on/off lamp_on lamp_off.png   # the lamp\n"
        "pair lit/unlit dot_a dot_b\n"
        "pair lit/unlit dot_a box\n"             // dot_a is in a pair already
        "pair ticked/unticked box box\n"         // one picture
        "pair shown/hidden box box_x\n"          // no such kind
        "pair ticked/unticked box\n"             // one name short
        "pair ticked/unticked box box_x more\n"  // one name over
        "pair ticked/unticked box_x gone\n"      // gone is not listed
        "# pair on/off box box_x\n";
    const auto parsed = parsePictureStatePairs(list);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0], (PictureStatePair{PictureStateKind::OnOff, "lamp_on", "lamp_off"}));
    EXPECT_EQ(parsed[1], (PictureStatePair{PictureStateKind::LitUnlit, "dot_a", "dot_b"}));
    EXPECT_EQ(parsed[2], (PictureStatePair{PictureStateKind::TickedUnticked, "box_x", "gone"}));
    EXPECT_FALSE(parsePictureList(list).count("pair"));

    ASSERT_TRUE(writeFileAtomically(home() / "res" / "pictures.txt", list));
    Resources::setDirectory(home() / "res");
    EXPECT_EQ(Resources::pictureNames().size(), 6u);
    EXPECT_EQ(Resources::pictureStatePairs(),
              (std::vector<PictureStatePair>{parsed[0], parsed[1]}));
    EXPECT_EQ(Resources::pictureState("lamp_off@2x"),
              (PictureState{PictureStateKind::OnOff, false}));
    EXPECT_FALSE(Resources::pictureState("box_x"));
    // Only declared pairs draw a state: box and box_x stay plain placeholders.
    const auto apart = uitest::toldApart(*Image::named("box"), *Image::named("box_x"));
    EXPECT_FALSE(apart.atAGlance()) << apart;
    EXPECT_TRUE(uitest::toldApart(*Image::named("dot_a"), *Image::named("dot_b")).atAGlance());
}

// A picture whose name says its colour is that colour, in whichever state it shows: the
// recording dot reads red when lit and white when not. Malformed colours are no colour.
TEST_F(ImageTest, PicturesTheListGivesAColourAreThatColour) {
    {
        const auto red = Image::named("player_red"), white = Image::named("player_white");
        ASSERT_TRUE(red && white);
        const Color lit = red->pixelAt(red->pixelWidth() / 2, red->pixelHeight() / 2);
        const Color unlit = white->pixelAt(white->pixelWidth() / 2, white->pixelHeight() / 2);
        EXPECT_TRUE(lit.r > 0.8 && lit.g < 0.25 && lit.b < 0.25) << lit.describe();
        EXPECT_EQ(unlit, Color::white());
    }
    const std::string list =
        "dot_red 4 4 colour e62828\n"
        "dot_bad 4 4 colour zz0000\n"
        "dot_short 4 4 colour fff\n"
        "dot_more 4 4 colour 00ff00 extra\n"
        "dot_plain 4 4\n"
        "pair lit/unlit dot_red dot_plain\n";
    const auto colours = parsePictureColors(list);
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours.at("dot_red"), Color::rgb255(230, 40, 40));
    ASSERT_TRUE(writeFileAtomically(home() / "res" / "pictures.txt", list));
    Resources::setDirectory(home() / "res");
    EXPECT_EQ(Resources::pictureColor("dot_red.png"), Color::rgb255(230, 40, 40));
    EXPECT_FALSE(Resources::pictureColor("dot_bad"));
    EXPECT_FALSE(Resources::pictureColor("dot_plain"));
    const auto dot = Image::named("dot_red");
    ASSERT_TRUE(dot && dot->isPlaceholder());
    EXPECT_EQ(dot->pixelAt(dot->pixelWidth() / 2, dot->pixelHeight() / 2),
              Color::rgb255(230, 40, 40));
}

TEST_F(ImageTest, ResourcesFolderCanBeReplaced) {
    ASSERT_TRUE(writeFileAtomically(home() / "res" / "pictures.txt",
                                    std::string("# test\nbanner 100 20\nbad line\nzero 0 5\n")));
    Resources::setDirectory(home() / "res");
    EXPECT_TRUE(Image::named("banner"));
    EXPECT_FALSE(Image::named("add"));
    EXPECT_FALSE(Image::named("zero"));
    EXPECT_EQ(Resources::pictureNames(), std::vector<std::string>{"banner"});
}

TEST_F(ImageTest, CapsTravelWithTheSharedPixels) {
    auto img = Image::named("tabbar_back_white");
    ASSERT_TRUE(img);
    auto capped = img->resizable({1, 5, 1, 5}, ImageResizingMode::Stretch);
    EXPECT_EQ(capped->capInsets(), (EdgeInsets{1, 5, 1, 5}));
    EXPECT_EQ(capped->resizingMode(), ImageResizingMode::Stretch);
    EXPECT_EQ(&capped->rgba(), &img->rgba());
    EXPECT_FALSE(img->isResizable());
    // The older form: caps left and top; right and bottom leave one pixel in the middle.
    auto old = Image::named("back_bar")->stretchable(8, 8);
    EXPECT_EQ(old->capInsets(), (EdgeInsets{8, 8, 8, 8}));
}

}  // namespace
}  // namespace platform::uitest
