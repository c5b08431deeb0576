// The shared widgets and helpers: the counted text box, blur, scaling and cutting, the
// prompt-sound player, the XML list reader, the turning refresh picture, the centring
// scroll view, the small additions and the list pictures.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cmath>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "app/foundation/ov_app_kits.h"
#include "app/foundation/ov_audio_utils.h"
#include "app/foundation/ov_image.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/foundation/ov_refresh.h"
#include "app/foundation/ov_scroll_view.h"
#include "app/foundation/ov_system_tool.h"
#include "app/foundation/ov_tool_xml2array.h"
#include "platform/foundation/paths.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/app-start/shown_view.h"
#include "tests/support/app_test.h"
#include "tests/support/wav_bytes.h"

namespace appstart {
namespace {

using platform::Color;
using platform::Image;
using platform::ImagePtr;
using platform::Rect;
using ::testing::ElementsAre;

// Fixture for the widget tests: a window on demand, a private resources folder, and one driver
// that plays the user. AppTest supplies home(), the clock moved by advance() and the captured
// console.
class WidgetsTest : public platform::testsupport::AppTest {
  protected:
    // The tests keep the returned window in a local, even where they never read it, so it lives as
    // long as the view is being checked.
    std::shared_ptr<platform::Window> showView(std::shared_ptr<platform::View> v) {
        return showViewAlone(driver, std::move(v));
    }
    // A resources folder of the test's own (sounds, XML lists).
    std::filesystem::path resources() {
        // Redirects the resource lookup, so names such as "first.wav" or "help" resolve to files
        // the test wrote. Call it before the code under test looks anything up.
        auto dir = home() / "Resources";
        std::filesystem::create_directories(dir);
        platform::Resources::setDirectory(dir);
        return dir;
    }
    platform::TestDriver driver;
};

// ---- OVCountLimitTextView -------------------------------------------------------------

class ChangeLog : public OVCountLimitTextViewDelegate {
  public:
    // The box is held by raw pointer and not owned, so it must outlive the last callback. The test
    // declares the box before the log for that reason.
    explicit ChangeLog(OVCountLimitTextView* box) : box_(box) {}
    // Reads the label at the moment of the call, so the recorded list also proves that the counter
    // was updated before the delegate heard of the change.
    void textViewDidChange(platform::TextView&) override {
        counters.push_back(box_->counterLabel()->text());
    }
    void textViewDidBeginEditing(platform::TextView&) override { ++began; }
    std::vector<std::string> counters;
    int began = 0;

  private:
    OVCountLimitTextView* box_;
};

// Runs each row on a fresh box: set limit and text, place the selection, make one edit, then
// compare text and counter.
TEST_F(WidgetsTest, CountLimitedBoxAcceptsChangesByItsLimit) {
    struct Case {
        const char* name;
        int64_t limit;  // 0: never set
        std::string before;
        // Location and length in UTF-16 units: {6, 4} covers "worl" in "hello worl", and {3, 0} is
        // the end of "😀a", where the emoji takes two units.
        platform::TextRange selection;
        std::string typed;  // empty: a backspace
        bool paste;
        std::string after;
        // Empty means the counter must still read what it read just before the edit, as with a
        // refused letter.
        std::string counter;
    };
    // The rows fit one rule: an insertion is accepted when the length without the selection is
    // below the limit, whatever the length afterwards. "hello worl" has 10 units, less 4 selected
    // leaves 6, so "everyone" goes in and makes 14. The text is not cut, but the counter stops at
    // the limit and shows 10/10. With no limit even 0 is not below 0, so typing is refused, while
    // deleting still works and shows 0/0.
    const Case cases[] = {
        {"no limit refuses typing", 0, "", {0, 0}, "a", false, "", ""},
        {"no limit still deletes", 0, "ab", {2, 0}, "", false, "a", "0/0"},
        {"below the limit", 10, "abc", {3, 0}, "d", false, "abcd", "4/10"},
        {"at the limit a letter is refused",
         10,
         "0123456789",
         {10, 0},
         "x",
         false,
         "0123456789",
         ""},
        {"at the limit a backspace goes",
         10,
         "0123456789",
         {10, 0},
         "",
         false,
         "012345678",
         "9/10"},
        {"overwriting a selection with more",
         10,
         "hello worl",
         {6, 4},
         "everyone",
         true,
         "hello everyone",
         "10/10"},
        {"a paste below the limit goes in whole",
         10,
         "abcdefgh",
         {8, 0},
         "ijklmn",
         true,
         "abcdefghijklmn",
         "10/10"},
        {"counted in UTF-16 units", 3, "😀a", {3, 0}, "b", false, "😀a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = OVCountLimitTextView::initWithFrame(Rect(0, 0, 300, 120));
        // Skipped for 0, so those rows test a box whose limit was never set rather than one set to
        // zero.
        if (c.limit) box->setMaxCount(c.limit);
        if (!c.before.empty()) box->setText(c.before);
        auto w = showView(box);
        platform::TextView* text = box->textView();
        ASSERT_TRUE(text->becomeFirstResponder());
        text->setSelectedRange(c.selection);
        // Taken after the setup and right before the edit, because setting the limit and the text
        // changes the counter too.
        const std::string counterBefore = box->counterLabel()->text();
        if (c.typed.empty()) {
            driver.backspace(text);
        } else if (c.paste) {
            driver.paste(text, c.typed);
        } else {
            driver.type(text, c.typed);
        }
        EXPECT_EQ(text->text(), c.after);
        EXPECT_EQ(box->counterLabel()->text(), c.counter.empty() ? counterBefore : c.counter);
        // Ends the editing before this row's box and window go out of scope.
        text->resignFirstResponder();
    }
}

// Follows a single box through its life, so later expectations build on earlier steps: the "ab"
// set here is still the text when "c" is typed.
TEST_F(WidgetsTest, CountLimitedBoxPlaceholderCounterAndDelegate) {
    auto box = OVCountLimitTextView::initWithFrame(Rect(10, 10, 300, 120));
    auto log = std::make_shared<ChangeLog>(box.get());
    box->setDelegate(log);
    box->setMaxCount(5);
    EXPECT_EQ(box->counterLabel()->text(), "0/5");
    box->setText("ab");
    EXPECT_EQ(box->counterLabel()->text(), "2/5");
    // The same limit again leaves the counter alone; an empty text changes nothing.
    box->setMaxCount(5);
    EXPECT_EQ(box->counterLabel()->text(), "2/5");
    box->setText("");
    EXPECT_EQ(box->textView()->text(), "ab");

    box->setPlaceholderText(std::string(20, 'p'));
    auto w = showView(box);
    box->layoutIfNeeded();
    // The placeholder's height depends on the number of characters: 20 fit one row of 20 points,
    // and the 21st adds a second row, giving 40.
    EXPECT_EQ(box->placeholderLabel()->frame(), Rect(5, 0, 294, 20));
    box->setPlaceholderText(std::string(21, 'p'));
    box->layoutIfNeeded();
    EXPECT_EQ(box->placeholderLabel()->frame(), Rect(5, 0, 294, 40));
    // Placed by the screen's width.
    EXPECT_EQ(box->counterLabel()->frame(), Rect(375 - 95, 100, 55, 15));
    // 5 points are left free on the left and 20 at the bottom of the 300 x 120 box; the counter
    // sits in that bottom strip, from y 100 to 115.
    EXPECT_EQ(box->textView()->frame(), Rect(5, 0, 295, 100));

    driver.type(box->textView(), "c");
    EXPECT_EQ(log->began, 1);
    // The placeholder is hidden through its alpha, so the label keeps its text and frame and can
    // come back.
    EXPECT_EQ(box->placeholderLabel()->alpha(), 0);
    // Just two changes were reported: setText("ab") and the typed "c". Setting limits,
    // placeholders or an empty text told the delegate nothing.
    EXPECT_THAT(log->counters, ElementsAre("2/5", "3/5"));
    while (!box->textView()->text().empty()) driver.backspace(box->textView());
    box->textView()->resignFirstResponder();
    // Checked once the text is empty and editing has ended; both steps come before the placeholder
    // is expected back.
    EXPECT_EQ(box->placeholderLabel()->alpha(), 1);
}

// ---- Pictures -------------------------------------------------------------------------

ImagePtr noise(int w, int h, unsigned seed) {
    // A fixed seed gives the same bytes on every run, so a failing pixel can be reproduced.
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (auto& b : px) b = uint8_t(rng());
    // The scale of 2 is deliberate input: a blurred result with scale 1 shows that the source's
    // scale is not carried over.
    return Image::fromRgba(w, h, std::move(px), 2);
}

// A higher level means a smaller box. Accepted sizes are odd, so a box has a middle pixel; size 0
// marks a refused level.
TEST_F(WidgetsTest, BlurBoxSizesAndRefusedLevels) {
    struct Case {
        double level;
        int box;
    };
    // The rows can be recomputed: divide 150 by the level, drop the fraction, subtract 1, and
    // subtract 1 more if the result is even and above 0. Level 7 gives 21, 20, then 19; level 75
    // gives 2, then 1; level 76 gives 1, then 0. Zero, negative, tiny and non-finite levels must
    // be refused as well.
    const Case cases[] = {{6, 23},  {10, 13}, {75, 1}, {30, 3},   {7, 19},  {76, 0},
                          {150, 0}, {0, 0},   {-6, 0}, {1e-9, 0}, {NAN, 0}, {INFINITY, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(OVBlur::boxSizeForLevel(c.level), c.box);
        auto out = OVBlur::blurryImage(noise(8, 8, 1), c.level);
        // A box of 1 still has to yield a picture; just the refused levels return null.
        EXPECT_EQ(out != nullptr, c.box >= 1);
    }
    EXPECT_TRUE(consoleCapture().contains("boxSize:23"));
    EXPECT_EQ(OVBlur::blurryImage(nullptr, 6), nullptr);
}

// Recomputes each output byte by the slowest, plainest method and compares, so the blur itself may
// use any faster scheme.
TEST_F(WidgetsTest, BlurMatchesANaiveBoxAverageWithExtendedEdges) {
    // Unequal sides expose a mix-up of rows and columns, and small ones keep the four nested pixel
    // loops quick.
    const int w = 13, h = 9;
    ImagePtr src = noise(w, h, 7);
    for (double level : {30.0, 21.0, 75.0}) {
        const int box = OVBlur::boxSizeForLevel(level);
        SCOPED_TRACE(box);
        ImagePtr out = OVBlur::blurryImage(src, level);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->scale(), 1);
        ASSERT_EQ(out->pixelWidth(), w);
        ASSERT_EQ(out->pixelHeight(), h);
        const auto& in = src->rgba();
        // The box reaches r pixels to either side of its middle: size 3 gives r = 1, offsets -1 to
        // 1. Size 1 gives r = 0, so the output must equal the input.
        const int r = box / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 4; ++c) {
                    double sum = 0;
                    for (int dy = -r; dy <= r; ++dy) {
                        for (int dx = -r; dx <= r; ++dx) {
                            // Positions outside the picture read the nearest edge pixel. At x = 0
                            // with r = 1, column -1 reads column 0, so the number of samples stays
                            // box * box even in the corners.
                            int sx = std::clamp(x + dx, 0, w - 1),
                                sy = std::clamp(y + dy, 0, h - 1);
                            sum += in[(size_t(sy) * w + sx) * 4 + c];
                        }
                    }
                    const double expect = sum / (box * box);
                    // Results are whole bytes, so correct rounding may be off by 0.5; the extra
                    // 0.01 is for floating-point error. Cutting off the fraction instead would
                    // fail.
                    ASSERT_NEAR(out->rgba()[(size_t(y) * w + x) * 4 + c], expect, 0.51)
                        << x << "," << y << " channel " << c;
                }
            }
        }
    }
}

TEST_F(WidgetsTest, ScalingStretchesAndClippingCutsScreenPoints) {
    auto square = Image::filled({100, 100}, Color::red(), 1);
    auto scaled = OVImage::scaleToSize(square, {121, 68});
    // A square becomes 121 x 68: the target size wins over the proportions.
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelWidth(), 121);
    EXPECT_EQ(scaled->pixelHeight(), 68);
    EXPECT_EQ(scaled->scale(), 1);
    // The far corner has the source's colour, so the picture reaches the edge with no unpainted
    // border.
    EXPECT_EQ(scaled->pixelAt(120, 67), Color::red());
    EXPECT_EQ(OVImage::scaleToSize(nullptr, {10, 10}), nullptr);
    EXPECT_EQ(OVImage::scaleToSize(square, {0, 10}), nullptr);

    // A picture whose pixels tell where they came from.
    std::vector<uint8_t> px(200 * 200 * 4);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            uint8_t* p = &px[(size_t(y) * 200 + x) * 4];
            // Red holds the column and green the row. With 200 of each, the values fit a byte
            // without wrapping, so a pixel names its origin exactly.
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 0, p[3] = 255;
        }
    }
    auto source = Image::fromRgba(200, 200, px, 2);
    struct Case {
        double scale;
        Rect rect;
        // The column and row in the source of the cut's first pixel, then the cut's size in
        // pixels.
        int x, y, w, h;
    };
    // The rectangle is multiplied by the screen's scale, not the picture's, which stays 2
    // throughout: at screen scale 3, point 10 becomes pixel 30. In the last row 90 becomes 180,
    // and of the 100 pixels asked for just the 20 up to the edge remain.
    const Case cases[] = {{2, Rect(10, 10, 50, 50), 20, 20, 100, 100},
                          {3, Rect(10, 10, 50, 50), 30, 30, 150, 150},
                          {2, Rect(90, 90, 50, 50), 180, 180, 20, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        platform::ScreenProfile profile;
        profile.scale = c.scale;
        platform::Screen::setProfile(profile);
        auto cut = OVImage::clipImageInRect(source, c.rect);
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->scale(), 1);
        EXPECT_EQ(cut->pixelWidth(), c.w);
        EXPECT_EQ(cut->pixelHeight(), c.h);
        EXPECT_EQ(cut->rgba()[0], c.x);
        EXPECT_EQ(cut->rgba()[1], c.y);
    }
    // The last row left the screen at scale 2, so the cut would begin at pixel 1000, wholly
    // outside the 200 pixel source, and there is nothing to return.
    EXPECT_EQ(OVImage::clipImageInRect(source, Rect(500, 500, 10, 10)), nullptr);
}

TEST_F(WidgetsTest, StoredPicturesAreThumbnailsAtTheScreenScale) {
    auto picture = Image::filled({40, 30}, Color::blue(), 1);
    // Asked for before anything is saved under this name: the answer is null and a line in the
    // console.
    EXPECT_EQ(OVSystemTool::getImageFromLocal("head"), nullptr);
    EXPECT_TRUE(consoleCapture().contains("未从本地获得图片"));
    OVSystemTool::saveImageToLocal(picture, "head");
    auto stored = OVSystemTool::getImageFromLocal("head");
    ASSERT_TRUE(stored);
    // The source was 40 pixels wide, so what comes back is the enlarged copy, not the picture
    // handed in.
    EXPECT_EQ(stored->pixelWidth(), 242);
    EXPECT_EQ(stored->pixelAt(100, 100), Color::blue());
}

// ---- Prompt sounds --------------------------------------------------------------------

std::string wav(double seconds, int rate = 8000) {
    // The length is passed as a sample count: 0.25 s at 8000 per second is 2000 samples. The waits
    // below rely on these exact durations.
    return testsupport::monoWav16(rate, uint32_t(seconds * rate));
}

class EndLog : public OVAudioPlayerDelegate {
  public:
    // Writes success and failure into one list, as "second.wav" or "junk.wav failed", so a single
    // comparison checks which sounds ended, in what order and how.
    void audioPlayerDidFinishPlaying(OVAudioPlayer& p, bool ok) override {
        ended.push_back(p.url().filename().string() + (ok ? "" : " failed"));
    }
    std::vector<std::string> ended;
};

TEST_F(WidgetsTest, ANewPromptSoundStopsThePreviousOne) {
    auto dir = resources();
    ASSERT_TRUE(platform::writeFileAtomically(dir / "first.wav", wav(1.0)));
    ASSERT_TRUE(platform::writeFileAtomically(dir / "second.wav", wav(0.25)));
    ASSERT_TRUE(platform::writeFileAtomically(dir / "junk.wav", std::string("not a sound")));
    auto log = std::make_shared<EndLog>();
    auto& loop = platform::mainQueue();

    OVAudioUtils::playerSound("first.wav", log);
    // Kept in a local because the shared wrapper moves on to the next player, while the first one
    // is still to be examined.
    auto first = OVAudioPlayerWrapper::shareInstance().player();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isPlaying());
    EXPECT_DOUBLE_EQ(first->duration(), 1.0);
    OVAudioUtils::playerSound("second.wav", log);
    EXPECT_FALSE(first->isPlaying());
    ASSERT_TRUE(loop.runUntil([&] { return !log->ended.empty(); }, 10));
    EXPECT_THAT(log->ended, ElementsAre("second.wav"));
    // The first, stopped, never reports the end it would have had.
    loop.runUntil([] { return false; }, 1.2);
    // The wait before this has a condition that never holds, so it uses its full 1.2 s, longer
    // than the 1.0 s of first.wav.
    EXPECT_THAT(log->ended, ElementsAre("second.wav"));

    // Stopping and forgetting the delegate: nothing is heard of that sound again.
    OVAudioUtils::playerSound("second.wav", log);
    OVAudioUtils::playerStopAndClearDelegate();
    auto current = OVAudioPlayerWrapper::shareInstance().player();
    // Stopping keeps the player in the wrapper, just silent and without a delegate; a file that
    // cannot play leaves none at all.
    ASSERT_TRUE(current);
    EXPECT_FALSE(current->isPlaying());
    EXPECT_EQ(current->delegate(), nullptr);
    loop.runUntil([] { return false; }, 0.5);
    // The 0.5 s wait outlasts the 0.25 s sound, and the list still holds the one entry from
    // before.
    EXPECT_THAT(log->ended, ElementsAre("second.wav"));

    // A file that cannot play ends at once, not successfully, so nobody waits for it.
    for (const char* bad : {"missing.wav", "junk.wav"}) {
        SCOPED_TRACE(bad);
        log->ended.clear();
        OVAudioUtils::playerSound(bad, log);
        EXPECT_EQ(OVAudioPlayerWrapper::shareInstance().player(), nullptr);
        // Runs what is waiting on the main queue, so a report posted there has arrived before the
        // list is compared.
        loop.drain();
        EXPECT_THAT(log->ended, ElementsAre(std::string(bad) + " failed"));
    }
    EXPECT_TRUE(consoleCapture().contains("missing.wav"));
}

// ---- The chat app's outbox -------------------------------------------------------------

TEST_F(WidgetsTest, APictureShareLeavesAsAMessageWithItsPictureBesideIt) {
    auto& kit = WeChatKit::shared();
    kit.registerApp("wxtest");
    // The encoded bytes are kept so that the file in the outbox can be compared byte for byte at
    // the end.
    const auto jpeg = platform::Image::filled({8, 8}, Color::white())->encodeJpeg();
    SendMessageToWXReq share;
    share.scene = 1;
    share.message.title = "截图";
    share.message.imageData = jpeg;
    ASSERT_TRUE(kit.sendReq(share));
    // Taken away by the configuration: nothing is sent, nothing written.
    kit.setInstalled(false);
    EXPECT_FALSE(kit.sendReq(share));

    const auto messages = kit.outboxMessages();
    // One message, not two: the refused second send left no file. This must hold before
    // messages[0] is read.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].parent_path(), home() / "WeChatOutbox");
    // With exceptions turned off, unreadable JSON gives a discarded value, and a missing file is
    // parsed as empty text with the same result. The is_object check catches both.
    auto json = nlohmann::json::parse(platform::readFile(messages[0]).value_or(""), nullptr, false);
    ASSERT_TRUE(json.is_object());
    // The fallback values differ from the expected ones, so an absent key fails here instead of
    // passing unnoticed.
    EXPECT_EQ(json.value("appId", ""), "wxtest");
    EXPECT_EQ(json.value("scene", 0), 1);
    EXPECT_EQ(json.value("title", ""), "截图");
    EXPECT_FALSE(json.contains("extInfo"));
    const std::string picture = json.value("picture", "");
    EXPECT_EQ(std::filesystem::path(picture).extension(), ".jpg");
    // The JSON names the picture relative to the message's own folder, so the two files have to
    // stay side by side.
    EXPECT_EQ(platform::readFileBytes(messages[0].parent_path() / picture), jpeg);
    // No invitation in it: nothing to open the app with.
    EXPECT_FALSE(WeChatKit::openURLForMessage(messages[0], "wxtest"));
    EXPECT_FALSE(WeChatKit::openURLForMessage(home() / "none.json", "wxtest"));
}

// ---- OVToolXML2Array ------------------------------------------------------------------

class ListLog : public OVToolXML2ArrayDelegate {
  public:
    void endParserTitles(const std::vector<std::string>& t,
                         const std::vector<std::string>& c) override {
        ++calls;
        titles = t;
        contents = c;
    }
    // Tells "never called" from "called with empty lists", which the two lists alone could not.
    int calls = 0;
    std::vector<std::string> titles, contents;
};

TEST_F(WidgetsTest, XmlListsPairTheirNamedTexts) {
    auto dir = resources();
    struct Case {
        const char* name;
        const char* xml;  // null: no file
        int calls;
        std::vector<std::string> titles, contents, tags;
    };
    // In the first row the third element finds no partner, so its text is dropped, yet its name
    // stays in the tag list. In the second, a backslash followed by n or t, written out in the
    // file, disappears, while a real line break survives.
    const Case cases[] = {
        {"three named elements drop the last",
         R"(<list><t name="a">问题</t>
<c name="b">回答</c><t name="c">多余</t></list>)",
         1,
         {"问题"},
         {"回答"},
         {"a", "b", "c"}},
        {"escapes and literal backslash sequences",
         "<list><t name=\"q\">A &amp; B</t><c name=\"r\">one\\ntwo\\tthree\nfour</c></list>",
         1,
         {"A & B"},
         {"onetwothree\nfour"},
         {"q", "r"}},
        {"elements without a name are ignored",
         "<list><x>skip</x><t name=\"q\">Q</t><c name=\"r\">R</c></list>",
         1,
         {"Q"},
         {"R"},
         {"q", "r"}},
        {"a missing file tells nobody", nullptr, 0, {}, {}, {}},
        {"a malformed file tells nobody", "<list><t name=\"q\">Q</list>", 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's file; otherwise the row without XML would read the old one.
        // Removing a file that is not there does no harm.
        std::filesystem::remove(dir / "help.xml");
        if (c.xml) {
            ASSERT_TRUE(platform::writeFileAtomically(dir / "help.xml", std::string(c.xml)));
        }
        auto reader = OVToolXML2Array::initWithFileName("help");
        auto log = std::make_shared<ListLog>();
        reader->setDeleage(log);
        // The delegate is set first, and the log is checked straight after this call, so the
        // report has to arrive before startParse returns.
        reader->startParse();
        EXPECT_EQ(log->calls, c.calls);
        EXPECT_EQ(log->titles, c.titles);
        EXPECT_EQ(log->contents, c.contents);
        // Rows without a report make no claim about which tags were collected.
        if (c.calls) {
            EXPECT_EQ(reader->tagList(), c.tags);
        }
    }
}

// ---- Pull-to-refresh ------------------------------------------------------------------

TEST_F(WidgetsTest, TheRefreshPictureTurnsWhileRefreshingAndFadesBackUpright) {
    auto scroll = std::make_shared<platform::ScrollView>(Rect(0, 0, 320, 400));
    int actions = 0;
    bool turningWhenCalled = false;
    // Declared ahead of its creation because the action refers to it. Capturing by reference also
    // keeps the header from owning itself through its own action.
    std::shared_ptr<OVRefreshHeader> header;
    header = OVRefreshHeader::withAction([&] {
        ++actions;
        // Records the state inside the action, which shows that the turning starts before the
        // action is called.
        turningWhenCalled = header->turning().isTurning();
    });
    scroll->setRefreshHeader(header);
    auto w = showView(scroll);
    header->layoutIfNeeded();
    auto* picture = header->turning().arrowAnimationImage();
    ASSERT_TRUE(picture->image());
    EXPECT_EQ(picture->image()->name(), "refreshAnimation");
    EXPECT_EQ(header->arrowView()->image()->name(), "refreshCamera");
    // Both pictures are centred 60 points left of the header's middle, the turning one 3.5 points
    // higher than the camera.
    const double mid = header->bounds().width() / 2 - 60;
    EXPECT_EQ(header->arrowView()->center(), (platform::Point{mid, header->bounds().height() / 2}));
    EXPECT_EQ(picture->center(), (platform::Point{mid, header->bounds().height() / 2 - 3.5}));

    header->beginRefreshing();
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(turningWhenCalled);
    // The first step of 30 degrees is taken at once, before any time has passed.
    EXPECT_NEAR(picture->transform().angle(), M_PI / 6, 1e-9);
    advance(0.1);
    EXPECT_NEAR(picture->transform().angle(), 2 * M_PI / 6, 1e-9);
    advance(0.35);  // steps at 0.2, 0.3 and 0.4 s: a full turn takes 1.2 s
    // 0.45 s have gone by: the step at the start plus those at 0.1, 0.2, 0.3 and 0.4 s make five.
    // Stopping halfway between two steps keeps timer rounding from adding or losing one.
    EXPECT_NEAR(picture->transform().angle(), 5 * M_PI / 6, 1e-9);

    header->endRefreshing();
    EXPECT_EQ(picture->alpha(), 0);
    // Ending hides the picture immediately but lets it go on turning; it stops and is set upright
    // by the time it is visible again.
    EXPECT_TRUE(header->turning().isTurning());
    advance(0.24);
    EXPECT_EQ(picture->alpha(), 1);
    EXPECT_FALSE(header->turning().isTurning());
    EXPECT_TRUE(picture->transform().isIdentity());
    advance(1.0);
    // A timer still running would have made about ten more steps in that second.
    EXPECT_TRUE(picture->transform().isIdentity());
}

// ---- Small views ----------------------------------------------------------------------

TEST_F(WidgetsTest, ScrollViewKeepsItsPictureCentredAbove54Points) {
    struct Case {
        platform::Size content;
        platform::Point centre;
    };
    // The centre is half the larger of view and content on each axis, less 54 points vertically.
    // Content 200 x 100 in a 320 x 480 view gives 160 and 240 - 54 = 186; content 400 x 600 gives
    // 200 and 300 - 54 = 246.
    const Case cases[] = {
        {{200, 100}, {160, 186}}, {{400, 600}, {200, 246}}, {{320, 480}, {160, 186}}};
    for (const Case& c : cases) {
        auto scroll = std::make_shared<OVScrollView>(Rect(0, 0, 320, 480));
        scroll->setContentSize(c.content);
        scroll->layoutIfNeeded();
        EXPECT_EQ(scroll->imageView()->center(), c.centre);
    }
}

TEST_F(WidgetsTest, SecureModeKeepsTheKeyboardAndTheMessageOverlayGoesAfterOneSecond) {
    auto field = std::make_shared<platform::TextField>(Rect(0, 0, 200, 40));
    auto w = showView(field);
    // Typing first gives the field the focus that the switch to secure mode must not take away.
    ASSERT_TRUE(driver.type(field.get(), "pw"));
    setSecureMode(*field, true);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->isSecureTextEntry());
    EXPECT_EQ(field->keyboardType(), platform::KeyboardType::ASCIICapable);
    setSecureMode(*field, false);
    EXPECT_FALSE(field->isSecureTextEntry());

    auto* root = w->rootViewController()->view();
    auto hud = showHUDAddedTo(root, "已复制", -40);
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->mode(), platform::ProgressHUDMode::Text);
    EXPECT_EQ(hud->detailsLabelText(), "已复制");
    EXPECT_EQ(hud->margin(), 10);
    EXPECT_EQ(hud->yOffset(), -40);
    advance(0.9);
    // This check at 0.9 s and the next at 1.1 s enclose the one second the overlay stays.
    EXPECT_EQ(hud->superview(), root);
    advance(0.2);
    EXPECT_EQ(hud->superview(), nullptr);
}

TEST_F(WidgetsTest, WarningBarShowsItsTextAndItsButtonTakesItAway) {
    auto bar = OVWaringTostView::viewFromXibWithString("网络不可用");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->contentLabel()->text(), "网络不可用");
    auto w = showView(bar);
    // Makes sure the bar is in a view first, so that the missing superview after the tap is the
    // button's doing.
    ASSERT_NE(bar->superview(), nullptr);
    ASSERT_TRUE(driver.tap("×"));
    EXPECT_EQ(bar->superview(), nullptr);
}

}  // namespace
}  // namespace appstart
