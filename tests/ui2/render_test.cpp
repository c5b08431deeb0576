// Pictures of screens: a small example screen compared by regions, overlays on top, and
// the picture a failed screen test leaves behind.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/ui/alert.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/graphics.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test.h"
#include "tests/ui2/pixels.h"
#include "tests/ui/title_reading.h"

namespace platform::uitest {
namespace {

// A pixel the canvas drew.
Color pixelOf(const ScreenCanvas& canvas, int x, int y) {
    uint32_t word;
    std::memcpy(&word, canvas.pixels() + size_t(y) * canvas.stride() + size_t(x) * 4, 4);
    return Color::rgb255(double((word >> 16) & 0xff), double((word >> 8) & 0xff),
                         double(word & 0xff));
}

// Pixels of the two that differ by more than the text's edges do: text drawn within a clip
// is smoothed a little differently.
int differing(const ScreenCanvas& a, const ScreenCanvas& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uint8_t* p = a.pixels() + size_t(y) * a.stride();
        const uint8_t* q = b.pixels() + size_t(y) * b.stride();
        for (int x = 0; x < a.width(); ++x) {
            bool differs = false;
            for (int c = 0; c < 4; ++c) differs |= std::abs(p[4 * x + c] - q[4 * x + c]) > 16;
            n += differs;
        }
    }
    return n;
}

const Color kBackground = Color::rgb255(239, 240, 247);
const Color kBadge = Color::rgb255(0, 174, 255);

// A sign-in card: a coloured page, a title label, a bordered, rounded button and a picture
// drawn by the view itself.
class ExampleScreen : public ViewController {
  public:
    void viewDidLoad() override {
        view()->setBackgroundColor(kBackground);
        title = std::make_shared<Label>(Rect(20, 100, 335, 40));
        title->setText("欢迎使用智能摄像机");
        title->setFont(Font::boldSystem(24));
        title->setTextColor(Color::black());
        view()->addSubview(title);
        button = std::make_shared<Button>(ButtonType::Custom, Rect(40, 300, 295, 50));
        button->setTitle("开始");
        button->setTitleColor(Color::white());
        button->setBackgroundColor(kBadge);
        button->layer().cornerRadius = 25;
        button->layer().borderWidth = 4;
        button->layer().borderColor = Color::black();
        view()->addSubview(button);
        dot = std::make_shared<Dot>(Rect(150, 450, 75, 75));
        view()->addSubview(dot);
    }
    class Dot : public View {
      public:
        using View::View;
        void drawRect(const Rect& r) override {
            ++draws;
            currentGraphicsContext()->setFillColor(Color::red());
            currentGraphicsContext()->fillEllipseInRect(r);
        }
        int draws = 0;
    };
    std::shared_ptr<Label> title;
    std::shared_ptr<Button> button;
    std::shared_ptr<Dot> dot;
};

class RenderTest : public UiTest {
  protected:
    // Pixel region of a rectangle in points (scale 2).
    static PixelRect px(const Rect& r) {
        return {int(r.x() * 2), int(r.y() * 2), int(r.width() * 2), int(r.height() * 2)};
    }
    // A blank white screen in a shown window, measured with the real fonts: the page a
    // test lays its views on. The test holds both while it looks.
    struct WhitePage {
        std::shared_ptr<ViewController> screen;
        std::shared_ptr<Window> window;
        View* page() const { return screen->view(); }
    };
    WhitePage showWhitePage() {
        useFontTextMeasurer();
        WhitePage white{std::make_shared<ViewController>(), nullptr};
        white.window = showWindow(white.screen);
        white.page()->setBackgroundColor(Color::white());
        return white;
    }
};

TEST_F(RenderTest, ExampleScreenComesOutRightByRegions) {
    auto screen = std::make_shared<ExampleScreen>();
    auto window = showWindow(screen);
    ImagePtr img = renderScreen();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 750);
    EXPECT_EQ(img->pixelHeight(), 1334);
    // The page's colour at the corners.
    for (auto [x, y] : {std::pair{0, 0}, {749, 0}, {0, 1333}, {749, 1333}}) {
        EXPECT_TRUE(near(img->pixelAt(x, y), kBackground)) << x << "," << y;
    }
    // Text ink where the title stands, none in the empty band below it.
    EXPECT_GT(countPixels(*img, px({20, 100, 335, 40}), isDark), 400);
    EXPECT_EQ(countPixels(*img, px({0, 160, 375, 120}), isDark), 0);
    // The button: its colour inside, its black border on the edge, the page's colour past
    // the rounded corner.
    EXPECT_TRUE(near(img->pixelAt(2 * 60, 2 * 325), kBadge));
    EXPECT_TRUE(isDark(img->pixelAt(2 * 187, 2 * 300 + 3)));
    EXPECT_TRUE(near(img->pixelAt(2 * 40 + 2, 2 * 300 + 2), kBackground));
    // White title text inside the button.
    EXPECT_GT(countPixels(*img, px({150, 305, 75, 40}),
                          [](Color c) { return near(c, Color::white(), 0.1); }),
              50);
    // The custom drawing.
    EXPECT_GE(screen->dot->draws, 1);
    EXPECT_TRUE(near(img->pixelAt(2 * 187, 2 * 487), Color::red()));
    EXPECT_TRUE(near(img->pixelAt(2 * 150 + 2, 2 * 450 + 2), kBackground));

    // A hidden view leaves nothing; half alpha blends with the page.
    screen->title->setHidden(true);
    screen->dot->setAlpha(0.5);
    img = renderScreen();
    EXPECT_EQ(countPixels(*img, px({20, 100, 335, 40}), isDark), 0);
    Color blended = img->pixelAt(2 * 187, 2 * 487);
    EXPECT_NEAR(blended.r, 1.0, 0.05);
    EXPECT_NEAR(blended.g, (240 / 255.0) / 2, 0.05);
}

// Pictures of the screen taken one after another: a held one keeps its own pixels while the
// next is drawn, and one drawn after others were dropped shows nothing of theirs.
TEST_F(RenderTest, PicturesOfTheScreenInARowKeepTheirOwnPixels) {
    auto screen = std::make_shared<ExampleScreen>();
    auto window = showWindow(screen);
    const PixelRect titleBand = px({20, 100, 335, 40});
    ImagePtr withTitle = renderScreen();
    ASSERT_TRUE(withTitle);
    ASSERT_GT(countPixels(*withTitle, titleBand, isDark), 400);

    screen->title->setHidden(true);
    ImagePtr without = renderScreen();
    ASSERT_TRUE(without);
    EXPECT_EQ(countPixels(*without, titleBand, isDark), 0);
    EXPECT_GT(countPixels(*withTitle, titleBand, isDark), 400) << "the next picture drew over it";

    withTitle.reset();
    without.reset();
    for (int i = 0; i < 3; ++i) {
        ImagePtr again = renderScreen();
        ASSERT_TRUE(again);
        EXPECT_EQ(countPixels(*again, titleBand, isDark), 0) << "an earlier picture shows through";
        EXPECT_TRUE(near(again->pixelAt(0, 0), kBackground));
    }
}

TEST_F(RenderTest, AlertsAndToastsLieOnTop) {
    auto screen = std::make_shared<ExampleScreen>();
    auto window = showWindow(screen);
    auto hud = ProgressHUD::showHUDAddedTo(screen->view(), false);
    hud->setMode(ProgressHUDMode::Text);
    hud->setLabelText("网络不给力，请稍候重试");
    driver.settle();
    ImagePtr img = renderScreen();
    Rect box = hud->boxFrame();
    ASSERT_FALSE(box.isEmpty());
    // The toast's dark box covers the page where it stands.
    EXPECT_TRUE(isDark(img->pixelAt(int(box.x() * 2) + 6, int(box.midY() * 2))));

    auto alert =
        std::make_shared<AlertView>("提示：", "位置服务不可用!", std::weak_ptr<AlertViewDelegate>(),
                                    "确定", std::vector<std::string>{});
    alert->show();
    driver.settle();
    img = renderScreen();
    // The alert's white panel sits in the middle of the screen, over everything.
    EXPECT_TRUE(near(img->pixelAt(375, 667 - 40), Color::white(), 0.05));
    EXPECT_GT(countPixels(*img, {150, 500, 450, 334}, isDark), 100);
    EXPECT_TRUE(driver.pressAlertButton("确定"));
}

// Placeholders for the pictures we lack, as a person sees them: a name only where a
// picture stands on its own and the whole name fits inside it; never on a background,
// a stretched picture or under text, and text on a placeholder stays readable.
TEST_F(RenderTest, PlaceholdersWriteTheirNamesOnlyWhereNothingElseIsWritten) {
    const WhitePage white = showWhitePage();
    View* page = white.page();
    struct Case {
        const char* what;
        std::shared_ptr<View> view;
        bool nameShows;
    };
    auto picture = [&](ImagePtr image, const Rect& frame) {
        auto v = std::make_shared<ImageView>(std::move(image));
        v->setFrame(frame);
        return v;
    };
    auto untitled = std::make_shared<Button>(ButtonType::Custom, Rect(200, 20, 150, 44));
    untitled->setBackgroundImage(Image::named("log_btnBcg"));
    const Case cases[] = {
        {"an icon its name fits in", picture(Image::named("ico_NoBtn"), Rect(20, 20, 64, 65)),
         true},
        {"an icon too narrow for its name",
         picture(Image::named("play_full_btn_recording_sel"), Rect(100, 20, 30, 30)), false},
        {"a stretched picture",
         picture(Image::named("safe_bottom")->stretchable(10, 10), Rect(20, 100, 200, 40)), false},
        {"a button's background", untitled, false},
    };
    for (const Case& c : cases) page->addSubview(c.view);
    driver.layout();
    const ImagePtr shot = renderScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The middle of the picture, where a name is written, clear of its frame (which a
        // picture stretched wider than it is widens).
        const double h = c.view->bounds().height();
        const Rect inside =
            c.view->convertRect(c.view->bounds().insetBy({h / 4, 4, h / 4, 4}), nullptr);
        const TitleReading r = readTitle(*shot, inside);
        EXPECT_EQ(r.contrast > 1.5, c.nameShows) << r;
    }
}

TEST_F(RenderTest, TextOnAPlaceholderStaysReadableWithNothingUnderIt) {
    const WhitePage white = showWhitePage();
    View* page = white.page();
    struct Case {
        const char* what;
        Color title;
    };
    const Case cases[] = {{"white", Color::white()},
                          {"dark grey", Color::rgb255(51, 51, 51)},
                          {"the app's blue", Color::rgb255(0, 174, 255)}};
    std::vector<std::shared_ptr<Button>> buttons;
    std::vector<std::shared_ptr<Label>> labels;
    double y = 20;
    for (const Case& c : cases) {
        // A titled button on a cap-inset picture...
        auto b = std::make_shared<Button>(ButtonType::Custom, Rect(20, y, 300, 44));
        b->setBackgroundImage(Image::named("log_btnBcg")->resizable({2, 2, 2, 2}));
        b->setTitle("登录");
        b->setTitleColor(c.title);
        page->addSubview(b);
        buttons.push_back(b);
        // ...and a label over a picture of its own, laid side by side.
        auto card = std::make_shared<ImageView>(Image::named("share_wait_background"));
        card->setFrame(Rect(20, y + 60, 300, 60));
        page->addSubview(card);
        auto label = std::make_shared<Label>(Rect(20, y + 60, 300, 60));
        label->setText("等待家人接受邀请");
        label->setTextColor(c.title);
        label->setTextAlignment(TextAlignment::Center);
        page->addSubview(label);
        labels.push_back(label);
        y += 140;
    }
    // A picture cut from a placeholder is a placeholder still.
    auto cut =
        std::make_shared<ImageView>(Image::named("tabBar_background_6")->cropped({1, 0, 95, 49}));
    cut->setFrame(Rect(20, y, 95, 49));
    page->addSubview(cut);
    auto onCut = std::make_shared<Label>(Rect(20, y, 95, 49));
    onCut->setText("发现");
    onCut->setTextColor(Color::white());
    onCut->setTextAlignment(TextAlignment::Center);
    page->addSubview(onCut);
    driver.layout();
    const ImagePtr shot = renderScreen();
    auto check = [&](View& v, const Color& title) {
        const Rect box = v.convertRect(v.bounds().insetBy({3, 3, 3, 3}), nullptr);
        const TitleReading r = readTitle(*shot, box);
        EXPECT_EQ(r.foreign, 0) << r;
        EXPECT_GE(r.contrast, 3.0) << r;
        EXPECT_LT(contrastOf(r.ink, title), 1.25) << "the ink is the title's: " << r;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        {
            SCOPED_TRACE("button");
            check(*buttons[i], cases[i].title);
        }
        {
            SCOPED_TRACE("label");
            check(*labels[i], cases[i].title);
        }
    }
    SCOPED_TRACE("a cut picture");
    check(*onCut, Color::white());
}

// A text overlay over pictures and backgrounds is one dark box behind its text, as the
// phone draws it: its letters stand on the box, not on a patch made for the picture under it.
TEST_F(RenderTest, AToastIsOneColourBehindItsText) {
    const WhitePage white = showWhitePage();
    // A picture the app lacks (drawn as a light stand-in) under the overlay's middle.
    auto card = std::make_shared<ImageView>(Image::named("share_parents"));
    card->setFrame(Rect(15, 140, 345, 400));
    white.page()->addSubview(card);
    // A dark title of the card's own, away from the overlay.
    auto title = std::make_shared<Label>(Rect(15, 160, 345, 40));
    title->setText("邀请父母一起观看");
    title->setTextColor(Color::rgb255(51, 51, 51));
    title->setTextAlignment(TextAlignment::Center);
    white.page()->addSubview(title);
    for (const bool details : {true, false}) {
        SCOPED_TRACE(details ? "detail line" : "label");
        auto hud = ProgressHUD::showHUDAddedTo(white.window.get(), false);
        hud->setMode(ProgressHUDMode::Text);
        if (details) {
            hud->setDetailsLabelText("解除共享成功");
        } else {
            hud->setLabelText("解除共享成功");
        }
        driver.layout();
        const ImagePtr shot = renderScreen();
        // Inside the rounded corners; its edge, where no letter is, gives the box's colour.
        const Rect box = hud->convertRect(hud->boxFrame().insetBy({6, 6, 6, 6}), nullptr);
        const Color ground = shot->pixelAt(int(box.x() * 2), int(box.y() * 2));
        EXPECT_LT(relativeLuminance(ground), 0.1) << "a dark box";
        // White letters on it: every pixel is the box's colour or lighter, towards white.
        const int darker = countPixels(*shot, px(box), [&](Color c) {
            return c.r < ground.r - 0.02 || c.g < ground.g - 0.02 || c.b < ground.b - 0.02;
        });
        const int letters =
            countPixels(*shot, px(box), [](Color c) { return near(c, Color::white(), 0.1); });
        EXPECT_EQ(darker, 0);
        EXPECT_GT(letters, 100) << "the text is written";
        hud->removeFromSuperview();
    }
}

// An animating picture, as an eye sees it over time on the main loop's clock: each of its
// pictures in turn at the pace given, again from the first, and its own picture once it
// stops or has run its cycles. The screen says when it next changes by itself only while a
// shown view moves: an idle screen, or a moving view nobody sees, asks for no drawing.
TEST_F(RenderTest, AnAnimatingPictureShowsItsPicturesInTurnAndEndsOnItsOwn) {
    const WhitePage white = showWhitePage();
    const Color own = Color::rgb255(20, 20, 20);
    const std::vector<Color> frames{Color::rgb255(220, 30, 30), Color::rgb255(30, 170, 60),
                                    Color::rgb255(30, 60, 220)};
    struct Case {
        const char* what;
        int repeatCount;  // 0: without end
        int framesSeen;   // then stopAnimating, unless the cycles ran out before
    };
    const Case cases[] = {{"without end, stopped", 0, 8}, {"two cycles", 2, 9}};
    const Rect frame{100, 100, 20, 20};
    ScreenCanvas canvas(2);
    auto shown = [&] {
        canvas.draw();
        return pixelOf(canvas, int(frame.midX() * 2), int(frame.midY() * 2));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = std::make_shared<ImageView>(Image::filled({20, 20}, own, 2));
        view->setFrame(frame);
        std::vector<ImagePtr> pictures;
        for (const Color& f : frames) pictures.push_back(Image::filled({20, 20}, f, 2));
        view->setAnimationImages(pictures);
        view->setAnimationDuration(1.5);  // half a second a picture
        view->setAnimationRepeatCount(c.repeatCount);
        white.page()->addSubview(view);
        driver.layout();
        EXPECT_TRUE(near(shown(), own)) << "pictures given, not started";
        EXPECT_FALSE(canvas.changesAt()) << "nothing moves";

        view->startAnimating();
        const double start = monotonicNow();
        for (int i = 0; i < c.framesSeen; ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            const bool running = c.repeatCount == 0 || i < c.repeatCount * 3;
            EXPECT_TRUE(near(shown(), running ? frames[i % 3] : own)) << shown().describe();
            if (running) {
                ASSERT_TRUE(canvas.changesAt());
                EXPECT_NEAR(*canvas.changesAt(), start + 0.5 * (i + 1), 1e-6);
            } else {
                EXPECT_FALSE(view->isAnimating()) << "the cycles ran out";
                EXPECT_FALSE(canvas.changesAt());
            }
            // Halfway through a picture it still shows; at its end the next one does.
            advance(0.25);
            if (running) EXPECT_TRUE(near(shown(), frames[i % 3]));
            advance(0.25);
        }
        view->startAnimating();
        if (c.repeatCount == 0) {
            EXPECT_TRUE(near(shown(), frames[8 % 3])) << "a second start goes on where it is";
            // Seen by nobody, it asks for no drawing.
            view->setHidden(true);
            shown();
            EXPECT_FALSE(canvas.changesAt());
            view->setHidden(false);
            view->stopAnimating();
        } else {
            EXPECT_TRUE(near(shown(), frames[0])) << "a start after the end starts again";
            view->stopAnimating();
        }
        EXPECT_FALSE(view->isAnimating());
        EXPECT_TRUE(near(shown(), own)) << "stopped, its own picture";
        EXPECT_FALSE(canvas.changesAt());
        advance(0.5);
        EXPECT_TRUE(near(shown(), own));
        view->removeFromSuperview();
    }
}

// The spinner turns while it animates and is shown, a step at a time at its own pace, and
// a stopped one stands still.
TEST_F(RenderTest, AShownAnimatingSpinnerTurnsAndAStoppedOneStandsStill) {
    const WhitePage white = showWhitePage();
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    spinner->setHidesWhenStopped(false);
    spinner->setFrame({150, 150, 37, 37});
    white.page()->addSubview(spinner);
    driver.layout();
    const Rect box = spinner->frame();
    ScreenCanvas canvas(2);
    auto picture = [&] {
        canvas.draw();
        std::vector<Color> px;
        for (int y = int(box.y() * 2); y < int(box.maxY() * 2); ++y)
            for (int x = int(box.x() * 2); x < int(box.maxX() * 2); ++x)
                px.push_back(pixelOf(canvas, x, y));
        return px;
    };
    const double step = ActivityIndicatorView::kTurnSeconds / ActivityIndicatorView::kSpokes;

    spinner->startAnimating();
    const double start = monotonicNow();
    const auto first = picture();
    ASSERT_TRUE(canvas.changesAt());
    EXPECT_NEAR(*canvas.changesAt(), start + step, 1e-6);
    std::vector<std::vector<Color>> seen{first};
    for (int i = 1; i < ActivityIndicatorView::kSpokes; ++i) {
        advance(step);
        seen.push_back(picture());
        EXPECT_NE(seen.back(), seen[seen.size() - 2]) << "step " << i << " did not move";
        EXPECT_NE(seen.back(), first) << "step " << i;
        ASSERT_TRUE(canvas.changesAt());
        EXPECT_NEAR(*canvas.changesAt(), start + step * (i + 1), 1e-6);
    }
    advance(step);
    EXPECT_EQ(picture(), first) << "a whole turn in a second";

    // Hidden, it asks for no drawing.
    spinner->setHidden(true);
    picture();
    EXPECT_FALSE(canvas.changesAt());
    spinner->setHidden(false);

    spinner->stopAnimating();
    ASSERT_FALSE(spinner->isHidden());
    const auto still = picture();
    EXPECT_FALSE(canvas.changesAt());
    for (double t : {step / 2, step, 0.4, 1.0}) {
        advance(t);
        EXPECT_EQ(picture(), still) << "a stopped spinner moved";
        EXPECT_FALSE(canvas.changesAt());
    }
}

// A picture another thread hands over, as the live view's: its colour changes with no
// work on the main loop.
class PictureFromAThread : public View {
  public:
    using View::View;
    void drawRect(const Rect& r) override {
        currentGraphicsContext()->setFillColor(Color::white(shade.load()));
        currentGraphicsContext()->fillRect(r);
    }
    bool changesOffMainLoop() const override { return true; }
    std::atomic<double> shade{0.2};
};

// A window draws a frame where only a spinner turned or a picture came from another thread
// again in their boxes alone: the boxes lie where those views are drawn (under the moves
// and scales of the views around them), and what is drawn in them over the frame before
// comes out as the whole screen drawn afresh, texts and pictures over and under them
// included.
TEST_F(RenderTest, DrawingAgainTheBoxesOfWhatMovesAloneGivesTheWholeScreen) {
    const WhitePage white = showWhitePage();
    auto holder = std::make_shared<View>(Rect(40, 120, 200, 120));
    holder->setBackgroundColor(Color::rgb255(200, 220, 255));
    holder->setTransform(AffineTransform::scale(1.5, 1.5));
    holder->layer().cornerRadius = 12;
    holder->layer().masksToBounds = true;
    white.page()->addSubview(holder);
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    spinner->setFrame({81.5, 41.5, 37, 37});
    holder->addSubview(spinner);
    auto over = std::make_shared<Label>(Rect(60, 150, 220, 30));
    over->setText("正在加载，请稍候");
    over->setTextColor(Color::red());
    white.page()->addSubview(over);
    auto live = std::make_shared<PictureFromAThread>(Rect(20.25, 400.5, 300, 170));
    live->setAlpha(0.9);
    white.page()->addSubview(live);
    auto caption = std::make_shared<Label>(Rect(30, 540, 200, 24));
    caption->setText("实时画面");
    caption->setTextColor(Color::white());
    white.page()->addSubview(caption);
    driver.layout();

    ScreenCanvas canvas(2);
    canvas.draw();
    EXPECT_FALSE(canvas.changesAt()) << "nothing turns yet";
    EXPECT_TRUE(canvas.movingBoxes().empty());
    ASSERT_EQ(canvas.offLoopBoxes().size(), 1u);
    const PixelBox liveBox = canvas.offLoopBoxes()[0];
    EXPECT_TRUE(liveBox.x <= 40 && liveBox.y <= 801 && liveBox.x + liveBox.width >= 641 &&
                liveBox.y + liveBox.height >= 1141)
        << liveBox.x << "," << liveBox.y << " " << liveBox.width << "x" << liveBox.height;

    spinner->startAnimating();
    canvas.draw();
    ASSERT_TRUE(canvas.changesAt());
    ASSERT_EQ(canvas.movingBoxes().size(), 1u);
    const PixelBox spun = canvas.movingBoxes()[0];
    // The holder's centre stays where it was while it grows: its points lie 1.5 times as
    // far from there, two pixels a point.
    const Rect inHolder = spinner->frame();
    const Point centre{140, 180};
    auto device = [&](double x, double y) {
        return Point{(centre.x + (x - 100) * 1.5) * 2, (centre.y + (y - 60) * 1.5) * 2};
    };
    const Point from = device(inHolder.x(), inHolder.y());
    const Point to = device(inHolder.maxX(), inHolder.maxY());
    EXPECT_TRUE(spun.x <= from.x && spun.y <= from.y && spun.x + spun.width >= to.x &&
                spun.y + spun.height >= to.y && spun.width <= to.x - from.x + 4)
        << spun.x << "," << spun.y << " " << spun.width << "x" << spun.height;

    const double step = ActivityIndicatorView::kTurnSeconds / ActivityIndicatorView::kSpokes;
    int changedFrames = 0;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        std::vector<uint8_t> before(canvas.pixels(),
                                    canvas.pixels() + size_t(canvas.stride()) * canvas.height());
        advance(step);
        live->shade = 0.2 + 0.1 * (i + 1);
        std::vector<PixelBox> boxes = canvas.movingBoxes();
        boxes.insert(boxes.end(), canvas.offLoopBoxes().begin(), canvas.offLoopBoxes().end());
        canvas.drawWithin(boxes);
        ScreenCanvas fresh(2);
        fresh.draw();
        EXPECT_EQ(differing(canvas, fresh), 0);
        changedFrames += !std::equal(before.begin(), before.end(), canvas.pixels());
        EXPECT_EQ(canvas.movingBoxes(), fresh.movingBoxes());
        EXPECT_EQ(canvas.changesAt(), fresh.changesAt());
    }
    EXPECT_EQ(changedFrames, 6) << "the spinner and the picture moved every frame";

    spinner->stopAnimating();
    canvas.draw();
    EXPECT_FALSE(canvas.changesAt());
    EXPECT_TRUE(canvas.movingBoxes().empty());
}

// The caret of the field holding the keyboard blinks in its own box, drawn again alone as
// its time comes; a field not being edited shows none and moves nothing.
TEST_F(RenderTest, ACaretBlinksInItsOwnBoxDrawnAgainAlone) {
    const WhitePage white = showWhitePage();
    auto field = std::make_shared<TextField>(Rect(40, 200, 240, 40));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    white.page()->addSubview(field);
    auto other = std::make_shared<TextField>(Rect(40, 260, 240, 40));
    other->setText("不在输入");
    white.page()->addSubview(other);
    driver.layout();
    ScreenCanvas canvas(2);
    canvas.draw();
    EXPECT_FALSE(canvas.changesAt()) << "no field holds the keyboard";

    ASSERT_TRUE(driver.type(field.get(), "客厅 Living room"));
    const double typed = monotonicNow();
    canvas.draw();
    ASSERT_TRUE(canvas.changesAt());
    EXPECT_NEAR(*canvas.changesAt(), typed + TextField::kCaretBlinkSeconds, 1e-6);
    ASSERT_EQ(canvas.movingBoxes().size(), 1u);
    const PixelBox box = canvas.movingBoxes()[0];
    // The caret's box alone, a pixel of edge around it, inside the field.
    EXPECT_LE(box.width, int(TextField::kCaretWidth * 2) + 3);
    EXPECT_LE(box.height, 40 * 2);
    EXPECT_TRUE(box.x > 40 * 2 && box.x + box.width < 280 * 2 && box.y >= 200 * 2 - 1 &&
                box.y + box.height <= 240 * 2 + 1)
        << box.x << "," << box.y << " " << box.width << "x" << box.height;
    auto caretPixels = [&](const ScreenCanvas& c) {
        int n = 0;
        for (int y = box.y; y < box.y + box.height; ++y) {
            for (int x = box.x; x < box.x + box.width; ++x)
                n += near(pixelOf(c, x, y), Color::systemBlue(), 0.05);
        }
        return n;
    };
    EXPECT_GT(caretPixels(canvas), 40) << "shown after typing";

    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE("blink " + std::to_string(i));
        advance(TextField::kCaretBlinkSeconds);
        canvas.drawWithin(canvas.movingBoxes());
        ScreenCanvas fresh(2);
        fresh.draw();
        EXPECT_EQ(differing(canvas, fresh), 0);
        EXPECT_EQ(caretPixels(canvas) > 40, i % 2 == 0);
        EXPECT_EQ(canvas.movingBoxes(), std::vector<PixelBox>{box});
        EXPECT_NEAR(*canvas.changesAt(), typed + (i + 1) * TextField::kCaretBlinkSeconds, 1e-6);
    }

    field->resignFirstResponder();
    canvas.draw();
    EXPECT_FALSE(canvas.changesAt());
    EXPECT_EQ(caretPixels(canvas), 0);
}

// A text view's caret blinks as a field's does, in its own box drawn again alone, on the
// line the typing reached; a text view left alone shows none.
TEST_F(RenderTest, ATextViewsCaretBlinksInItsOwnBoxOnTheLineTypingReached) {
    const WhitePage white = showWhitePage();
    auto tv = std::make_shared<TextView>(Rect(40, 200, 240, 160));
    tv->setFont(Font::system(16));
    white.page()->addSubview(tv);
    driver.layout();
    ScreenCanvas canvas(2);
    canvas.draw();
    EXPECT_FALSE(canvas.changesAt()) << "no text view holds the keyboard";

    ASSERT_TRUE(driver.type(tv.get(), "客厅的摄像机 looks at the front door and the garden"));
    const double typed = monotonicNow();
    canvas.draw();
    ASSERT_TRUE(canvas.changesAt());
    EXPECT_NEAR(*canvas.changesAt(), typed + TextInput::kCaretBlinkSeconds, 1e-6);
    ASSERT_EQ(canvas.movingBoxes().size(), 1u);
    const PixelBox box = canvas.movingBoxes()[0];
    EXPECT_LE(box.width, int(TextInput::kCaretWidth * 2) + 3);
    // Below the first line: the text wrapped and the caret went with it.
    const double line = FontTextMeasurer().lineHeight(tv->font());
    EXPECT_GT(box.y, int((200 + 8 + line / 2) * 2)) << box.y;
    EXPECT_LT(box.y + box.height, 360 * 2);
    auto caretPixels = [&](const ScreenCanvas& c) {
        int n = 0;
        for (int y = box.y; y < box.y + box.height; ++y) {
            for (int x = box.x; x < box.x + box.width; ++x)
                n += near(pixelOf(c, x, y), Color::systemBlue(), 0.05);
        }
        return n;
    };
    EXPECT_GT(caretPixels(canvas), 30) << "shown after typing";
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE("blink " + std::to_string(i));
        advance(TextInput::kCaretBlinkSeconds);
        canvas.drawWithin(canvas.movingBoxes());
        ScreenCanvas fresh(2);
        fresh.draw();
        EXPECT_EQ(differing(canvas, fresh), 0);
        EXPECT_EQ(caretPixels(canvas) > 30, i % 2 == 0);
    }

    tv->resignFirstResponder();
    canvas.draw();
    EXPECT_FALSE(canvas.changesAt());
    EXPECT_EQ(caretPixels(canvas), 0);
}

// A picture larger than its view, as a view that does not clip shows it, animating on a
// still screen: drawing again the boxes of what moves, frame after frame and past the end of
// its cycles (back to its own small picture), leaves the same pixels as drawing the whole
// screen afresh. No pixel of a picture going stays behind, inside the view or outside it.
TEST_F(RenderTest, APictureLargerThanItsViewAnimatesWithNoStalePixel) {
    const WhitePage white = showWhitePage();
    auto stripe = std::make_shared<View>(Rect(0, 280, 375, 30));
    stripe->setBackgroundColor(Color::rgb255(250, 200, 40));
    white.page()->addSubview(stripe);
    auto view = std::make_shared<ImageView>(Image::filled({20, 20}, Color::rgb255(20, 20, 20), 2));
    view->setFrame({150, 270, 40, 40});
    view->setContentMode(ContentMode::Center);
    view->setAnimationImages({Image::filled({300, 240}, Color::rgb255(220, 30, 30), 2),
                              Image::filled({60, 60}, Color::rgb255(30, 170, 60), 2),
                              Image::filled({80, 400}, Color::rgb255(30, 60, 220), 2)});
    view->setAnimationDuration(1.5);  // half a second a picture
    view->setAnimationRepeatCount(2);
    white.page()->addSubview(view);
    driver.layout();
    view->startAnimating();

    ScreenCanvas canvas(2);
    canvas.draw();
    auto differing = [](const ScreenCanvas& a, const ScreenCanvas& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y) {
            n += std::memcmp(a.pixels() + size_t(y) * a.stride(),
                             b.pixels() + size_t(y) * b.stride(), size_t(a.width()) * 4) != 0;
        }
        return n;
    };
    int frames = 0;
    while (canvas.changesAt() && frames < 10) {
        SCOPED_TRACE("picture " + std::to_string(++frames));
        advance(*canvas.changesAt() - monotonicNow());
        canvas.drawWithin(canvas.movingBoxes());
        ScreenCanvas fresh(2);
        fresh.draw();
        EXPECT_EQ(differing(canvas, fresh), 0) << "rows with pixels left from a picture before";
    }
    EXPECT_EQ(frames, 6) << "two cycles of three pictures, then its own picture for good";
    EXPECT_FALSE(view->isAnimating());
}

TEST_F(RenderTest, TabBarDrawsItsAppearance) {
    auto first = std::make_shared<ViewController>();
    first->setTabBarItem(std::make_shared<TabBarItem>("我的摄像机", nullptr, nullptr, 0));
    auto second = std::make_shared<ViewController>();
    second->setTabBarItem(std::make_shared<TabBarItem>("发现", nullptr, nullptr, 1));
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({first, second});
    TabBarItem::setAppearanceTitleTextAttributes(
        {Color::rgb255(0, 177, 255), Font::system(12), {}, {}}, ControlStateSelected);
    TabBarItem::setAppearanceTitleTextAttributes(
        {Color::rgb255(200, 0, 0), Font::system(12), {}, {}}, ControlStateNormal);
    tabs->tabBar()->setSelectionIndicatorImage(Image::filled({60, 4}, Color::black(), 2));
    auto window = showWindow(tabs);
    ImagePtr img = renderScreen();
    TabBar* bar = tabs->tabBar();
    auto buttons = bar->buttons();
    ASSERT_EQ(buttons.size(), 2u);
    auto region = [&](TabBarButton* b) {
        Rect r = b->convertRect(b->bounds(), nullptr);
        return px(r);
    };
    auto blueish = [](Color c) { return c.b > 0.8 && c.r < 0.3 && c.a > 0.9; };
    auto reddish = [](Color c) { return c.r > 0.6 && c.g < 0.3 && c.b < 0.3; };
    // Selected title in the selected colour, the other in the normal colour.
    EXPECT_GT(countPixels(*img, region(buttons[0]), blueish), 10);
    EXPECT_EQ(countPixels(*img, region(buttons[0]), reddish), 0);
    EXPECT_GT(countPixels(*img, region(buttons[1]), reddish), 10);
    // The selection indicator under the selected item only.
    Rect f0 = buttons[0]->convertRect(buttons[0]->bounds(), nullptr);
    Rect f1 = buttons[1]->convertRect(buttons[1]->bounds(), nullptr);
    EXPECT_TRUE(isDark(img->pixelAt(int(f0.midX() * 2), int(f0.maxY() * 2) - 2)));
    EXPECT_FALSE(isDark(img->pixelAt(int(f1.midX() * 2), int(f1.maxY() * 2) - 2)));
}

TEST_F(RenderTest, TabBarPlacesItsItemsAsPositioned) {
    struct Case {
        const char* name;
        TabBarItemPositioning positioning;
        double width, spacing;
        std::vector<double> xs;  // each button's left edge; each is `width` wide
    };
    const Case cases[] = {
        {"automatic fills the bar", TabBarItemPositioning::Automatic, 80, 10, {0, 125, 250}},
        {"centred with a width and spacing",
         TabBarItemPositioning::Centered,
         80,
         10,
         {57.5, 147.5, 237.5}},
        {"centred, touching", TabBarItemPositioning::Centered, 125, 0, {0, 125, 250}},
        {"centred without a width fills", TabBarItemPositioning::Centered, 0, 10, {0, 125, 250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tabs = std::make_shared<TabBarController>();
        std::vector<std::shared_ptr<ViewController>> screens;
        for (const char* title : {"一", "二", "三"}) {
            auto vc = std::make_shared<ViewController>();
            vc->setTitle(title);
            screens.push_back(vc);
        }
        tabs->setViewControllers(screens);
        TabBar* bar = tabs->tabBar();
        bar->setItemPositioning(c.positioning);
        bar->setItemWidth(c.width);
        bar->setItemSpacing(c.spacing);
        auto window = showWindow(tabs);
        auto buttons = bar->buttons();
        ASSERT_EQ(buttons.size(), 3u);
        const double width =
            c.width > 0 && c.positioning == TabBarItemPositioning::Centered ? c.width : 125;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(buttons[i]->frame().x(), c.xs[i]) << i;
            EXPECT_DOUBLE_EQ(buttons[i]->frame().width(), width) << i;
        }
    }
}

TEST_F(RenderTest, PicturesOfScreensAreWrittenAsPng) {
    testsupport::TempDir dir("okavo-pictures");
    setenv("OKAVO_SCREEN_PICTURES", dir.path().c_str(), 1);
    EXPECT_TRUE(saveScreenPicture("nothing").empty());  // no window on screen
    auto window = showWindow(std::make_shared<ExampleScreen>());
    auto path = saveScreenPicture("Suite.Case/with odd name");
    unsetenv("OKAVO_SCREEN_PICTURES");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.parent_path(), dir.path());
    EXPECT_EQ(path.filename(), "Suite.Case_with_odd_name.png");
    ImagePtr back = Image::fromFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 750);
    EXPECT_TRUE(near(back->pixelAt(0, 0), kBackground));
    // Another screen profile gives another size.
    ScreenProfile small;
    small.size = {320, 568};
    small.pixelMode = {640, 1136};
    Screen::setProfile(small);
    EXPECT_EQ(renderScreen()->pixelHeight(), 1136);
    std::string error;
    EXPECT_FALSE(writeScreenPicture("/proc/no/such/dir/x.png", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform::uitest
