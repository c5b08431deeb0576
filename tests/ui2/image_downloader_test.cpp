// The picture downloader against a loopback picture host: what it accepts, what it refuses,
// one download per address, a reused view, the disk cache over a relaunch, no cookies.
#include <gtest/gtest.h>

#include <functional>

#include "platform/device/image_downloader.h"
#include "platform/foundation/paths.h"
#include "platform/ui/graphics.h"
#include "sim/images/image_host.h"
#include "tests/support/app_test.h"

namespace platform {
namespace {

class ImageDownloaderTest : public testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(host_.start());
    }
    struct Outcome {
        bool done = false;
        ImagePtr image;
        std::string error;
    };
    Outcome loadAndWait(const std::string& url) {
        Outcome out;
        ImageDownloader::shared().load(url, [&](ImagePtr image, const std::string& error) {
            out = {true, std::move(image), error};
        });
        EXPECT_TRUE(runUntil([&] { return out.done; }, 20)) << url;
        return out;
    }
    ImageDownloader& loader() { return ImageDownloader::shared(); }
    sim::ImageHost host_;
};

std::string bytesOf(const std::vector<uint8_t>& v) {
    return {v.begin(), v.end()};
}

TEST_F(ImageDownloaderTest, PicturesAreTakenByTheirContentOrRefusedWithAReason) {
    const auto red = Image::filled({40, 30}, Color::rgb255(220, 20, 20));
    host_.put("/a.jpg", bytesOf(red->encodeJpeg()), "text/plain");  // the type is not trusted
    host_.put("/face", bytesOf(red->encodePng()), "application/octet-stream");
    host_.put("/b.bmp", sim::ImageHost::sampleBmp(40, 30, 220, 20, 20));
    host_.redirect("/moved.png", "/face");
    host_.redirect("/loop", "/loop");
    host_.put("/junk.jpg", "this is no picture at all", "image/jpeg");
    host_.put("/huge.bmp", sim::ImageHost::sampleBmp(300, 300, 1, 2, 3));
    auto options = loader().options();
    options.maxDownloadBytes = 100000;  // the huge one is 270 kB
    loader().configure(options);

    struct Case {
        const char* path;
        const char* error;  // empty: the picture comes
    };
    const Case cases[] = {
        {"/a.jpg", ""},          {"/face", ""},           {"/b.bmp", ""},
        {"/moved.png", ""},      {"/missing.png", "404"}, {"/junk.jpg", "not a picture"},
        {"/huge.bmp", "larger"}, {"/loop", "redirect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome got = loadAndWait(host_.url(c.path));
        if (*c.error == 0) {
            ASSERT_TRUE(got.image) << got.error;
            EXPECT_EQ(got.image->pixelWidth(), 40);
            EXPECT_EQ(got.image->pixelHeight(), 30);
            const Color corner = got.image->pixelAt(0, 0);
            EXPECT_NEAR(corner.r * 255, 220, 12);
            EXPECT_NEAR(corner.g * 255, 20, 12);
            EXPECT_TRUE(std::filesystem::exists(ImageDownloader::diskCachePath(host_.url(c.path))));
        } else {
            EXPECT_FALSE(got.image);
            EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
            EXPECT_FALSE(
                std::filesystem::exists(ImageDownloader::diskCachePath(host_.url(c.path))));
        }
    }
    // Nothing of a session went to the picture host.
    for (const auto& r : host_.requests()) {
        EXPECT_FALSE(r.headers.contains("Cookie")) << r.path;
        for (const auto& [name, value] : r.headers) {
            EXPECT_EQ(value.find("sid"), std::string::npos) << name << ": " << value;
        }
    }
    EXPECT_FALSE(loadAndWait("").image);
}

TEST_F(ImageDownloaderTest, OneDownloadPerAddressAndAReusedViewShowsOnlyItsLastAddress) {
    host_.put("/shared.bmp", sim::ImageHost::sampleBmp(20, 20, 10, 200, 10));
    host_.put("/first.bmp", sim::ImageHost::sampleBmp(20, 20, 200, 10, 10));
    host_.put("/second.bmp", sim::ImageHost::sampleBmp(20, 20, 10, 10, 200));
    const auto placeholder = Image::filled({20, 20}, Color::white());

    // Two views ask for one address: one download, both show it.
    auto left = std::make_shared<ImageView>(), right = std::make_shared<ImageView>();
    int arrived = 0;
    auto count = [&](ImagePtr image, const std::string&) { arrived += image ? 1 : 0; };
    loader().setImage(left, host_.url("/shared.bmp"), placeholder, count);
    loader().setImage(right, host_.url("/shared.bmp"), placeholder, count);
    EXPECT_EQ(left->image(), placeholder);
    ASSERT_TRUE(runUntil([&] { return arrived == 2; }));
    EXPECT_EQ(host_.requestCount("/shared.bmp"), 1u);
    EXPECT_EQ(left->image(), right->image());
    EXPECT_NE(left->image(), placeholder);
    // Asked again, it comes from memory at once.
    auto third = std::make_shared<ImageView>();
    loader().setImage(third, host_.url("/shared.bmp"));
    EXPECT_EQ(third->image(), left->image());
    EXPECT_EQ(host_.requestCount("/shared.bmp"), 1u);

    // A row reused for another address before the first picture came.
    auto cell = std::make_shared<ImageView>();
    bool firstHeard = false, secondHeard = false;
    loader().setImage(cell, host_.url("/first.bmp"), placeholder,
                      [&](ImagePtr, const std::string&) { firstHeard = true; });
    loader().setImage(cell, host_.url("/second.bmp"), placeholder,
                      [&](ImagePtr, const std::string&) { secondHeard = true; });
    ASSERT_TRUE(runUntil(
        [&] { return secondHeard && loader().cachedImage(host_.url("/first.bmp")) != nullptr; }));
    drain();
    EXPECT_FALSE(firstHeard);
    ASSERT_TRUE(cell->image());
    EXPECT_EQ(cell->image(), loader().cachedImage(host_.url("/second.bmp")));

    // A view that goes away meanwhile is simply not shown anything.
    auto gone = std::make_shared<ImageView>();
    bool goneHeard = false;
    host_.put("/late.bmp", sim::ImageHost::sampleBmp(8, 8, 1, 1, 1));
    loader().setImage(gone, host_.url("/late.bmp"), nullptr,
                      [&](ImagePtr, const std::string&) { goneHeard = true; });
    gone.reset();
    ASSERT_TRUE(runUntil([&] { return loader().cachedImage(host_.url("/late.bmp")) != nullptr; }));
    EXPECT_FALSE(goneHeard);
}

TEST_F(ImageDownloaderTest, TheDiskCacheServesARelaunchWithoutTheHost) {
    host_.put("/kept.png", bytesOf(Image::filled({16, 16}, Color::rgb255(0, 0, 255))->encodePng()),
              "image/png");
    const std::string url = host_.url("/kept.png");
    ASSERT_TRUE(loadAndWait(url).image);
    relaunch();
    host_.stop();
    EXPECT_FALSE(loader().cachedImage(url)) << "memory does not outlive the process";
    const Outcome again = loadAndWait(url);
    ASSERT_TRUE(again.image) << again.error;
    EXPECT_EQ(again.image->pixelWidth(), 16);
    EXPECT_EQ(host_.requestCount("/kept.png"), 1u);

    // A damaged cache file is not shown, and with the host gone the request fails.
    relaunch();
    ASSERT_TRUE(writeFileAtomically(ImageDownloader::diskCachePath(url), std::string("rubbish")));
    EXPECT_FALSE(loadAndWait(url).image);
}

TEST_F(ImageDownloaderTest, TheMemoryCacheKeepsWithinItsBound) {
    auto options = loader().options();
    options.memoryLimitBytes = 3 * 20 * 20 * 4;  // three 20 x 20 pictures
    loader().configure(options);
    for (int i = 0; i < 5; ++i) {
        const std::string path = "/m" + std::to_string(i) + ".bmp";
        host_.put(path, sim::ImageHost::sampleBmp(20, 20, uint8_t(i * 40), 0, 0));
        ASSERT_TRUE(loadAndWait(host_.url(path)).image) << path;
    }
    EXPECT_FALSE(loader().cachedImage(host_.url("/m0.bmp")));
    EXPECT_FALSE(loader().cachedImage(host_.url("/m1.bmp")));
    for (int i = 2; i < 5; ++i) {
        EXPECT_TRUE(loader().cachedImage(host_.url("/m" + std::to_string(i) + ".bmp"))) << i;
    }
}

// The pictures in memory live in the picture cache's one budget: with no bound of their own,
// the budget alone decides how many stay, the least recently asked for going first.
TEST_F(ImageDownloaderTest, TheMemoryCacheLivesInThePictureCachesBudget) {
    PictureCache& cache = PictureCache::shared();
    cache.clear();
    cache.setBudget(4 * 20 * 20 * 4);  // four 20 x 20 pictures
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/b" + std::to_string(i) + ".bmp";
        host_.put(path, sim::ImageHost::sampleBmp(20, 20, 0, uint8_t(i * 40), 0));
        ASSERT_TRUE(loadAndWait(host_.url(path)).image) << path;
        if (i == 3) ASSERT_TRUE(loader().cachedImage(host_.url("/b0.bmp")));  // asked again
        EXPECT_LE(cache.bytes(), cache.budget()) << path;
    }
    EXPECT_TRUE(loader().cachedImage(host_.url("/b0.bmp")));
    EXPECT_FALSE(loader().cachedImage(host_.url("/b1.bmp")));
    EXPECT_FALSE(loader().cachedImage(host_.url("/b2.bmp")));
    for (int i = 3; i < 6; ++i) {
        EXPECT_TRUE(loader().cachedImage(host_.url("/b" + std::to_string(i) + ".bmp"))) << i;
    }
    // Forgetting the memory cache leaves nothing of it in the budget.
    loader().clearMemory();
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_FALSE(loader().cachedImage(host_.url("/b5.bmp")));
}

// The bound counts what a kept picture holds once drawn (its converted pixels, its slices
// resampled for the screen), not only its pixels.
TEST_F(ImageDownloaderTest, TheMemoryBoundCountsWhatDrawingKeepsOfItsPictures) {
    auto options = loader().options();
    // Three 20 x 20 pictures undrawn and room to spare, not enough for one drawn larger.
    options.memoryLimitBytes = 3 * 20 * 20 * 4 + 3000;
    loader().configure(options);
    std::vector<ImagePtr> pictures;
    for (int i = 0; i < 3; ++i) {
        const std::string path = "/d" + std::to_string(i) + ".bmp";
        host_.put(path, sim::ImageHost::sampleBmp(20, 20, uint8_t(i * 40), 0, 0));
        pictures.push_back(loadAndWait(host_.url(path)).image);
        ASSERT_TRUE(pictures.back()) << path;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(loader().cachedImage(host_.url("/d" + std::to_string(i) + ".bmp"))) << i;
    }
    // The last one asked for is drawn larger, as a view on the screen would.
    beginImageContext({30, 30}, true, 1);
    currentGraphicsContext()->drawImage(*pictures[2], {0, 0, 24, 24});
    endImageContext();
    ASSERT_GT(PictureCache::shared().bytesOf(*pictures[2]), 0u);
    EXPECT_FALSE(loader().cachedImage(host_.url("/d0.bmp"))) << "kept beyond the bound";
    EXPECT_TRUE(loader().cachedImage(host_.url("/d1.bmp")));
    EXPECT_TRUE(loader().cachedImage(host_.url("/d2.bmp")));
}

}  // namespace
}  // namespace platform
