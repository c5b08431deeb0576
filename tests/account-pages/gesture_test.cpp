// The nine-dot grid and the gesture-password screen, driven by a finger: pattern numbers,
// the rubber band, taps, too few circles, set-up with its confirmation and alert, and
// verification with its five tries.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/account/icpl_view.h"
#include "app/account/ov_pattern_lock_view_controller.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/account-pages/refused_user_rows.h"
#include "tests/support/app_test.h"
#include "tests/ui/screen_pictures.h"

namespace {

using platform::Point;
using testing::ElementsAre;

// Drives an ICPLView grid, and the OVPatternLockViewController screen that holds one, with made-up
// finger samples and checks what they report, draw and store. A drawing is written as circle
// indexes, through() turns these into points, a recognizer carries the points to the grid, and the
// outcome comes back as text in a recorder. GestureTest works on a bare grid in a window;
// LockScreenTest builds on it with a signed-up name and the whole screen. Delayed reports are
// checked by moving time with advance() to just before and just after they fall due. showGrid() or
// showLock() has to run before the helpers that read the grid or the screen.
const bool picturesOnFailure = platform::uitest::installScreenPicturesOnFailure();

// Circle centres of the lock screen's 320 x 298 grid with radius 32.
Point centre(int index) {
    static const double xs[] = {64, 160, 256};
    static const double ys[] = {48, 149, 250};
    // Indexes run row by row from the top left: the remainder picks the column and the quotient
    // the row, so 5 gives column 2 and row 1, the point (256, 149). The index must be 0 to 8, as
    // the arrays hold three entries each.
    return Point{xs[index % 3], ys[index / 3]};
}

// The order is kept because it decides the number reported: {8, 7, 6, 3} has to come out as 9874,
// not as its digits sorted.
std::vector<Point> through(const std::vector<int>& indexes) {
    std::vector<Point> points;
    for (int i : indexes) points.push_back(centre(i));
    return points;
}

// Both kinds of outcome go into one list, so a test can check their order and that nothing extra
// came. A pattern is stored as bare digits and an error with a prefix, which keeps error 1 apart
// from a pattern number.
class GridRecorder : public ICPLViewDelegate {
  public:
    void plViewDidEndWithPattern(ICPLView&, int64_t pattern) override {
        events.push_back(std::to_string(pattern));
    }
    void plViewError(ICPLView&, unsigned code) override {
        events.push_back("error " + std::to_string(code));
    }
    std::vector<std::string> events;
};

// Each callback leaves one word in a shared list, so comparing the whole list also proves that no
// other callback came. The callbacks do nothing else: the screen stays in place after "unlock" or
// "quit", and a test can go on using it.
class LockRecorder : public OVPatternLockViewControllerDelegate {
  public:
    void viewControllerDidPatternSet(OVPatternLockViewController&) override { add("set"); }
    void viewControllerDidPatternUnlock(OVPatternLockViewController&) override { add("unlock"); }
    void viewControllerDidPatternMismatch(OVPatternLockViewController&) override {
        add("mismatch");
    }
    void viewControllerUnlockOtherAccount(OVPatternLockViewController&) override { add("other"); }
    void viewControllerDidQuit(OVPatternLockViewController&) override { add("quit"); }
    void add(const std::string& e) { events.push_back(e); }
    std::vector<std::string> events;
};

class GestureTest : public platform::testsupport::AppTest {
  protected:
    // The record reads the store and the user-centre session as at the app's launch.
    void SetUp() override {
        // The base fixture is set up before the hooks are installed, and TearDown() goes the
        // opposite way, ending with the base.
        AppTest::SetUp();
        OVAppHooks::install();
    }

    void TearDown() override {
        // The fixture lets go of its window while the AppTest environment still stands.
        window_.reset();
        AppTest::TearDown();
    }

    ICPLView& showGrid(double radius = 32) {
        // The 320 x 298 frame and the default radius of 32 are the ones centre() assumes. With
        // another frame the finger points would no longer fall on the circle centres.
        grid_ = ICPLView::initWithFrame(platform::Rect(0, 0, 320, 298), radius, gridRecorder_);
        window_ = std::make_shared<platform::Window>();
        window_->addSubview(grid_);
        window_->makeKeyAndVisible();
        driver.settle();
        return *grid_;
    }

    // The result is in index order, not in the order of drawing. It shows which circles are lit;
    // circleIndexesInOrder() shows how the finger went.
    std::vector<int> litCircles() const {
        std::vector<int> lit;
        for (int i = 0; i < 9; ++i) {
            if (grid_->circleAtIndex(i)->selected()) lit.push_back(i);
        }
        return lit;
    }

    // The state of a grid at rest is spread over several places: the circles' selection, the
    // finished lines, the lines handed to the line view, the order of indexes and the current
    // circle, where -1 means none. All are checked, because something left in one of them could
    // leak into the next drawing.
    void expectDark() {
        EXPECT_TRUE(litCircles().empty());
        EXPECT_TRUE(grid_->finalLines().empty());
        EXPECT_TRUE(grid_->lineView()->pointsToDraw.empty());
        EXPECT_TRUE(grid_->circleIndexesInOrder().empty());
        EXPECT_EQ(grid_->currentCircleIndex(), -1);
    }

    // Finger samples driven one by one, so the drawing can be looked at before the lift.
    void sample(platform::GestureState state, Point p) { grid_->panRecognizer()->drive(state, p); }

    platform::TestDriver driver;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<ICPLView> grid_;
    // Created with the fixture, so it is ready before showGrid() hands it to the grid. Tests that
    // make several drawings clear its list in between, or expect the earlier entries too.
    std::shared_ptr<GridRecorder> gridRecorder_ = std::make_shared<GridRecorder>();
};

TEST_F(GestureTest, PansEndInAPatternNumberOrErrorOneAndLeaveTheGridDark) {
    struct Case {
        std::vector<int> circles;
        std::vector<std::string> events;
    };
    // Each digit is a circle index plus one, in drawing order: 8, 7, 6, 3 gives 9, 8, 7, 4 and so
    // 9874. Two or three circles end in error 1, four are enough, and a pan that stays in a single
    // circle reports nothing at all.
    const Case cases[] = {
        {{0, 1, 2, 4}, {"1235"}},
        {{0, 1, 2, 5, 8}, {"12369"}},
        {{8, 7, 6, 3}, {"9874"}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {"123456789"}},
        {{4, 0, 8}, {"error 1"}},
        {{4, 0}, {"error 1"}},
        {{4}, {}},
    };
    // One grid serves all the cases, so each also shows that the one before left nothing behind.
    showGrid();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.circles));
        // Cleared for each case, since the comparison below is with the full list and not with its
        // last entry.
        gridRecorder_->events.clear();
        ASSERT_TRUE(driver.panThrough(grid_.get(), through(c.circles)));
        EXPECT_EQ(gridRecorder_->events, c.events);
        expectDark();
    }
}

TEST_F(GestureTest, ALitCircleAddsNothingAndTheRubberBandStartsAtTheLastNewCircle) {
    showGrid();
    sample(platform::GestureState::Began, centre(0));
    sample(platform::GestureState::Changed, centre(1));
    // Circle 0 is already lit, so the order stays 0, 1 and no second segment is made. The sample
    // still moves the free end of the band to the finger.
    sample(platform::GestureState::Changed, centre(0));  // back over a lit circle
    EXPECT_THAT(grid_->circleIndexesInOrder(), ElementsAre(0, 1));
    ASSERT_EQ(grid_->finalLines().size(), 1u);
    // The band runs from circle 1 to the finger, after the one full segment.
    const auto& drawn = grid_->lineView()->pointsToDraw;
    // Two entries are drawn but just one is in finalLines(): the segment from 0 to 1 is full
    // length, and the band from 1 back to 0 is added for drawing only.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_TRUE(drawn[0].isFullLength());
    EXPECT_FALSE(drawn[1].isFullLength());
    EXPECT_EQ(drawn[1].from.x, centre(1).x);
    EXPECT_EQ(drawn[1].to.x, centre(0).x);
    sample(platform::GestureState::Changed, centre(2));
    // Reaching a new circle drops the band until the next sample.
    EXPECT_EQ(grid_->lineView()->pointsToDraw.size(), 2u);
    // Still two entries, but different ones: the segments 0 to 1 and 1 to 2. The size alone could
    // not tell this from the earlier state, so the last entry is checked for being a full segment.
    EXPECT_TRUE(grid_->lineView()->pointsToDraw.back().isFullLength());
    sample(platform::GestureState::Changed, centre(5));
    sample(platform::GestureState::Ended, centre(5));
    EXPECT_THAT(gridRecorder_->events, ElementsAre("1236"));
    expectDark();
}

TEST_F(GestureTest, ACircleJoinsOnlyWhenASampleFallsInsideIt) {
    showGrid();
    // From the top-left to the top-right circle with one sample in the gap before the middle.
    ASSERT_TRUE(driver.panThrough(grid_.get(),
                                  {centre(0), Point{112, 48}, centre(2), centre(4), centre(5)}));
    // The sample at x 112 lies 48 from the centres at 64 and 160, outside both circles of radius
    // 32. The next sample is already in circle 2, so circle 1 is passed over without joining and
    // the digit 2 is absent from 1356.
    EXPECT_THAT(gridRecorder_->events, ElementsAre("1356"));
}

TEST_F(GestureTest, ACancelledPanIsOneMoreSampleAndKeepsTheDrawing) {
    showGrid();
    // Nothing is reported and the four circles stay lit, unlike a pan that ends, which clears the
    // grid. That is why the single circle drawn next completes a pattern of five instead of being
    // ignored as a lone one.
    ASSERT_TRUE(driver.panThrough(grid_.get(), through({0, 1, 2, 4}), /*cancelled=*/true));
    EXPECT_TRUE(gridRecorder_->events.empty());
    EXPECT_THAT(litCircles(), ElementsAre(0, 1, 2, 4));
    // The next gesture that ends reports the drawing so far plus its own circles.
    ASSERT_TRUE(driver.panThrough(grid_.get(), through({8})));
    EXPECT_THAT(gridRecorder_->events, ElementsAre("12359"));
    expectDark();
}

TEST_F(GestureTest, ATapLightsOneCircleAndEndsInErrorOneAfterAMoment) {
    showGrid();
    ASSERT_TRUE(grid_->tapRecognizer()->drive(platform::GestureState::Ended, centre(0)));
    EXPECT_THAT(litCircles(), ElementsAre(0));
    // The report is due about 0.3 seconds after the tap: at 0.29 it must still be missing, and at
    // 0.31 it must be there. The circle is lit at once, before any time passes.
    advance(0.29);
    EXPECT_TRUE(gridRecorder_->events.empty());
    advance(0.02);
    EXPECT_THAT(gridRecorder_->events, ElementsAre("error 1"));
    expectDark();

    // Between circles nothing lights and nothing is reported.
    gridRecorder_->events.clear();
    // The point lies 48 to the side of the nearest columns and about 50 from the nearest rows, so
    // it is outside every circle.
    ASSERT_TRUE(grid_->tapRecognizer()->drive(platform::GestureState::Ended, Point{112, 100}));
    advance(1);
    EXPECT_TRUE(gridRecorder_->events.empty());
    EXPECT_TRUE(litCircles().empty());
}

TEST_F(GestureTest, RadiiOutsideTheGridAreReplacedAndCirclesAreNumberedByTag) {
    struct Case {
        double asked;
        double used;
    };
    // Zero, negative and too large radii all become 32. The two values just above 32 pin down the
    // tolerance: 32.0000001 is still accepted and kept as it is, while 32.0000002 is replaced.
    for (Case c : {Case{0, 32}, Case{-5, 32}, Case{40, 32}, Case{32.0000002, 32},
                   Case{32.0000001, 32.0000001}, Case{32, 32}, Case{20, 20}}) {
        SCOPED_TRACE(c.asked);
        auto grid = ICPLView::initWithFrame(platform::Rect(0, 0, 320, 298), c.asked, {});
        EXPECT_EQ(grid->cellRadius(), c.used);
        ICPLCircle* first = grid->circleAtIndex(0);
        ASSERT_NE(first, nullptr);
        // A circle's frame is wider than its radius asks by 2 on each side, so a radius of 32
        // gives 68 and a radius of 20 gives 44.
        EXPECT_EQ(first->frame().width(), 2 * (c.used + 2));
    }
    auto grid = ICPLView::initWithFrame(platform::Rect(0, 0, 320, 298), 32, {});
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(grid->indexOfCircle(grid->circleAtIndex(i)), i);
        EXPECT_EQ(grid->circleAtIndex(i)->center().x, centre(i).x);
        EXPECT_EQ(grid->circleAtIndex(i)->center().y, centre(i).y);
    }
    EXPECT_EQ(grid->circleAtIndex(9), nullptr);
    EXPECT_EQ(grid->circleAtIndex(-1), nullptr);
    // The line view is a view of the same grid but not a circle, so looking it up must give -1 and
    // not the index of some circle.
    EXPECT_EQ(grid->indexOfCircle(grid->lineView()), -1);
    // Collects the identifier of each pair once. Nine circles make 9 * 8 / 2 = 36 pairs, so 36
    // different keys mean that no two lines share one, while the check in the loop shows that the
    // direction of a line does not matter.
    std::set<long> keys;
    for (int a = 0; a < 9; ++a) {
        for (int b = a + 1; b < 9; ++b) {
            EXPECT_EQ(ICPLView::uniqueIdentifierForLineFromPoint(a, b),
                      ICPLView::uniqueIdentifierForLineFromPoint(b, a));
            keys.insert(ICPLView::uniqueIdentifierForLineFromPoint(a, b));
        }
    }
    EXPECT_EQ(keys.size(), 36u);
    // A plain view has no circles.
    ICPLView empty(platform::Rect(0, 0, 320, 298));
    EXPECT_EQ(empty.circleAtIndex(0), nullptr);
}

// What the finger leaves drawn: the lit circles, the line between them and the rubber band
// to the finger, translucent yellow over the dark window, and nothing elsewhere.
TEST_F(GestureTest, GridPicture) {
    showGrid();
    sample(platform::GestureState::Began, centre(0));
    sample(platform::GestureState::Changed, centre(4));
    // The finger stops about 50 from the centres of both circle 5 and circle 8, so neither lights
    // and the band has a free end to look at.
    sample(platform::GestureState::Changed, Point{250, 200});
    // A black window makes the spots simple to judge: where nothing is drawn the pixel must be
    // almost black, and translucent yellow shows up as red and green with little blue.
    window_->setBackgroundColor(platform::Color::black());
    EXPECT_FALSE(platform::saveScreenPicture("account_gesture_grid").empty());
    auto picture = platform::renderView(*window_, 1);
    ASSERT_TRUE(picture);
    auto yellow = [](platform::Color c) { return c.r > 0.25 && c.g > 0.2 && c.b < 0.5 * c.r; };
    auto dark = [](platform::Color c) { return c.r < 0.05 && c.g < 0.05 && c.b < 0.05; };
    struct Spot {
        const char* what;
        Point at;
        bool lit;
    };
    // The lit spots on lines are midpoints: (64, 48) to (160, 149) gives about (112, 98), and
    // (160, 149) to (250, 200) gives about (205, 174). The spot (208, 200) lies where a line from
    // circle 4 to circle 8 would run, so it would show a segment drawn to a circle that was never
    // reached.
    const Spot spots[] = {
        {"the line between circles 0 and 4", {112, 98}, true},
        {"the rubber band from circle 4 to the finger", {205, 174}, true},
        {"inside lit circle 0", centre(0), true},
        {"inside lit circle 4", centre(4), true},
        {"inside circle 8, never reached", centre(8), false},
        {"between circles 1 and 2, off every line", {208, 60}, false},
        {"towards circle 8, off the rubber band", {208, 200}, false},
    };
    for (const Spot& s : spots) {
        SCOPED_TRACE(s.what);
        // Rendering at scale 1 lets view coordinates serve as pixel coordinates directly. With
        // another scale each spot would have to be multiplied first.
        const platform::Color c = picture->pixelAt(int(s.at.x), int(s.at.y));
        EXPECT_TRUE(s.lit ? yellow(c) : dark(c)) << c.r << " " << c.g << " " << c.b;
    }
}

// ---- The lock screen ----------------------------------------------------------------------

std::string L(const char* key) {
    return OVLocalized(key);
}

// Puts the number in place of the first %d, so a test can compare with the finished sentence in
// whatever language is loaded. The text must contain a %d, because its position is used as found.
std::string withNumber(const char* key, int n) {
    std::string text = L(key);
    auto at = text.find("%d");
    return text.substr(0, at) + std::to_string(n) + text.substr(at + 2);
}

class LockScreenTest : public GestureTest {
  protected:
    void SetUp() override {
        GestureTest::SetUp();
        // The stored pattern belongs to a named user: the tests look the row up again under this
        // same name.
        OVUserInfo::sharedUser().setSignedUpName(std::string("13800138000"));
    }

    // style 3 pushed over a page (as the account page does), other styles as a window's root.
    OVPatternLockViewController& showLock(unsigned style, unsigned status, bool newLogin = false) {
        lock_ = OVPatternLockViewController::initWithStyle(style);
        // Status, login kind and delegate are set before the window shows the screen, so that its
        // first appearance already reflects them.
        lock_->setStatus(status);
        lock_->setIsNewLogin(newLogin);
        lock_->setDelegate(recorder_);
        window_ = std::make_shared<platform::Window>();
        if (style == OVPatternLockViewController::kStyleSetup) {
            nav_ =
                std::make_shared<OVNavigationController>(std::make_shared<OVBaseViewController>());
            window_->setRootViewController(nav_);
            window_->makeKeyAndVisible();
            // Pushed without animation, so the screen is on top at once and drawing can begin
            // after settle().
            nav_->pushViewController(lock_, false);
        } else {
            window_->setRootViewController(lock_);
            window_->makeKeyAndVisible();
        }
        driver.settle();
        return *lock_;
    }

    // The ASSERT ends only this helper. After a pan that could not be driven the test goes on, and
    // its own checks run against the unchanged screen.
    void draw(const std::vector<int>& circles) {
        ASSERT_TRUE(driver.panThrough(lock_->plView(), through(circles)));
    }

    std::string prompt() const { return lock_->infoLabel()->text(); }
    bool promptRed() const { return lock_->infoLabel()->textColor() == platform::Color::red(); }

    // Reads the small preview of the drawing. Thumbs are told apart by image name, not by pointer,
    // so a separately loaded copy of the yellow picture still counts. The result is in index
    // order: drawing 0, 4, 8, 7 gives 0, 4, 7, 8.
    std::vector<int> yellowThumbs() const {
        std::vector<int> lit;
        auto yellow = platform::Image::named("login_handpassword_smallicon_yellow");
        const auto& thumbs = lock_->thumbPattern();
        for (size_t i = 0; i < thumbs.size(); ++i) {
            if (thumbs[i]->image() && yellow && thumbs[i]->image()->name() == yellow->name()) {
                lit.push_back(int(i));
            }
        }
        return lit;
    }

    bool visible(platform::View* v) const { return v && !v->isHidden(); }

    std::shared_ptr<OVPatternLockViewController> lock_;
    std::shared_ptr<OVNavigationController> nav_;
    std::shared_ptr<LockRecorder> recorder_ = std::make_shared<LockRecorder>();
};

TEST_F(LockScreenTest, SetUpTakesTwoEqualDrawingsAndStoresThePattern) {
    auto& lock = showLock(3, 0);
    EXPECT_EQ(lock.title(), L("Setup Pattern"));
    EXPECT_EQ(prompt(), L("Draw Pattern"));
    EXPECT_FALSE(visible(lock.redrawButton()));
    EXPECT_FALSE(visible(lock.forgotButton()));
    EXPECT_FALSE(visible(lock.notSetPatternLockBtn()));
    EXPECT_EQ(lock.thumbPattern().size(), 9u);
    EXPECT_FALSE(platform::saveScreenPicture("account_gesture_setup").empty());

    draw({0, 4, 8, 7});  // 1598
    // Status goes from 0, waiting for a first drawing, to 1, waiting for the repeat, and to 3 once
    // both agree. A repeat that differs gives 2.
    EXPECT_EQ(lock.status(), 1u);
    EXPECT_THAT(yellowThumbs(), ElementsAre(0, 4, 7, 8));
    EXPECT_EQ(prompt(), L("Draw Pattern Again"));
    EXPECT_TRUE(visible(lock.redrawButton()));

    draw({0, 4, 8, 7});
    EXPECT_EQ(lock.status(), 3u);
    EXPECT_THAT(recorder_->events, ElementsAre("set"));
    EXPECT_EQ(prompt(), "");
    EXPECT_FALSE(visible(lock.redrawButton()));
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 1598);
    // Read back from the store as well, since the shared user in memory would hold 1598 even if no
    // row had been written.
    auto row = OVDBTool::findUserInfoWithUserName(std::string("13800138000")).valueOr({});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pattern(), 1598);
    // Done: further drawings change nothing.
    draw({0, 1, 2, 5});
    EXPECT_EQ(lock.status(), 3u);
    EXPECT_EQ(recorder_->events.size(), 1u);
}

TEST_F(LockScreenTest, APatternTheStoreRefusesIsNotSetAndTheSetUpStartsAgain) {
    OVUserInfo::sharedUser().setPattern(2589);
    // The old pattern has to be saved before refuseUserRows(), whose triggers abort inserts and
    // updates alike. The row then holds 2589, and the checks below can show that neither the
    // memory nor the store took 1598.
    ASSERT_TRUE(OVDBTool::saveUser(OVUserInfo::sharedUser()));
    accounttest::refuseUserRows();
    auto& lock = showLock(3, 0);
    draw({0, 4, 8, 7});
    draw({0, 4, 8, 7});
    EXPECT_EQ(lock.status(), 0u);
    EXPECT_TRUE(recorder_->events.empty());
    EXPECT_EQ(driver.currentToast(), L("Save Pattern Failed"));
    EXPECT_EQ(L("Save Pattern Failed"), "手势密码保存失败");
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 2589);
    EXPECT_EQ(OVDBTool::findUserInfoWithUserName(std::string("13800138000")).valueOr({})->pattern(),
              2589);
    EXPECT_EQ(prompt(), L("Draw Pattern"));
    EXPECT_TRUE(yellowThumbs().empty());
    EXPECT_FALSE(visible(lock.redrawButton()));
    // Once the message has gone, the next drawing is a first drawing again.
    advance(3);
    draw({0, 1, 2, 5});
    EXPECT_EQ(lock.status(), 1u);
}

TEST_F(LockScreenTest, TheThirdSetUpMismatchAsksOnceToStartAgain) {
    auto& lock = showLock(3, 0);
    draw({0, 1, 2, 4});  // 1235
    // A mismatch keeps the first drawing, so the same wrong repeat fails three times running. The
    // alert must be absent after the first and second and appear with the third.
    for (int i = 1; i <= 3; ++i) {
        draw({0, 1, 2, 5});  // 1236
        EXPECT_EQ(lock.status(), 2u);
        EXPECT_EQ(prompt(), L("Not Match, Draw Again"));
        EXPECT_TRUE(promptRed());
        EXPECT_EQ(driver.topAlert() != nullptr, i == 3) << i;
    }
    auto alert = driver.topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertMessage(), "绘制密码错误三次，是否重新设置手势");
    EXPECT_THAT(alert->buttonTitles(), ElementsAre("取消", L("OK")));
    ASSERT_TRUE(driver.pressAlertButton(1));
    EXPECT_EQ(lock.status(), 0u);
    EXPECT_TRUE(yellowThumbs().empty());
    EXPECT_EQ(prompt(), L("Draw Pattern"));
    EXPECT_FALSE(visible(lock.redrawButton()));

    // The count is not reset by starting again: no second alert.
    draw({0, 1, 2, 4});
    draw({0, 1, 2, 5});
    EXPECT_EQ(prompt(), L("Not Match, Draw Again"));
    EXPECT_EQ(driver.topAlert(), nullptr);
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 0);
    EXPECT_TRUE(recorder_->events.empty());
}

TEST_F(LockScreenTest, VerificationCountsFiveFailuresThenAsksTheOwnerToEndTwoSecondsLater) {
    OVUserInfo::sharedUser().setPattern(1235);
    auto& lock = showLock(2, 4);
    EXPECT_TRUE(visible(lock.forgotButton()));
    EXPECT_TRUE(visible(lock.accountButton()));
    EXPECT_FALSE(visible(lock.redrawButton()));
    EXPECT_FALSE(platform::saveScreenPicture("account_gesture_verify").empty());
    // The number is what remains after the failure, so the first wrong drawing shows 4 and the
    // fourth shows 1. The fifth has its own text and is checked after the loop.
    for (int left : {4, 3, 2, 1}) {
        draw({0, 1, 2, 5});
        EXPECT_EQ(prompt(), withNumber("Pattern Failed, Try Counting %d", left));
        EXPECT_TRUE(promptRed());
    }
    draw({0, 1, 2, 5});
    EXPECT_EQ(prompt(), L("Pattern Failed, Log In Again"));
    EXPECT_EQ(driver.currentToast(), withNumber("Password mismatch over %d, quit now", 5));
    EXPECT_TRUE(recorder_->events.empty());
    // The owner hears of it about two seconds after the fifth failure: nothing at 1.9 seconds,
    // "mismatch" at 2.1.
    advance(1.9);
    EXPECT_TRUE(recorder_->events.empty());
    advance(0.2);
    EXPECT_THAT(recorder_->events, ElementsAre("mismatch"));
    // Later drawings still count, with nothing left; the owner is not asked again.
    draw({0, 1, 2, 5});
    EXPECT_EQ(prompt(), withNumber("Pattern Failed, Try Counting %d", 0));
    advance(3);
    EXPECT_THAT(recorder_->events, ElementsAre("mismatch"));
}

TEST_F(LockScreenTest, ARightDrawingAfterFailuresUnlocksAndResetsTheCount) {
    OVUserInfo::sharedUser().setPattern(1235);
    auto& lock = showLock(2, 4);
    for (int i = 0; i < 3; ++i) draw({0, 1, 2, 5});
    EXPECT_EQ(lock.trials(), 3u);
    // Too few circles: a red hint, nothing counted.
    draw({0, 1, 2});
    EXPECT_EQ(prompt(), withNumber("Minimum Pattern Points %d", 4));
    EXPECT_TRUE(promptRed());
    // Three circles are fewer than the four needed, so the count stays at 3 and the status stays
    // at 5, left by the last wrong drawing.
    EXPECT_EQ(lock.trials(), 3u);
    EXPECT_EQ(lock.status(), 5u);
    draw({0, 1, 2, 4});
    EXPECT_THAT(recorder_->events, ElementsAre("unlock"));
    EXPECT_EQ(lock.trials(), 0u);
    EXPECT_EQ(lock.status(), 4u);
    ASSERT_TRUE(driver.tap(lock.accountButton()));
    EXPECT_THAT(recorder_->events, ElementsAre("unlock", "other"));
}

TEST_F(LockScreenTest, NoStoredPatternNeverMatches) {
    auto& lock = showLock(2, 4);
    draw({0, 1, 2, 4});
    EXPECT_TRUE(recorder_->events.empty());
    // With no pattern set, a drawing must count as a failure and not as a match with the empty
    // state.
    EXPECT_EQ(lock.status(), 5u);
}

TEST_F(LockScreenTest, ANewLoginMayLeaveTheSetUpAfterConfirming) {
    auto& lock = showLock(3, 0, /*newLogin=*/true);
    EXPECT_EQ(prompt(), "请绘制手势密码");
    ASSERT_TRUE(visible(lock.notSetPatternLockBtn()));
    ASSERT_TRUE(driver.tap(lock.notSetPatternLockBtn()));
    auto alert = driver.topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertMessage(), L("Sure quit pattern settings"));
    // Button 0 backs out and must report nothing; only button 1, pressed the second time, makes
    // the screen report "quit".
    ASSERT_TRUE(driver.pressAlertButton(size_t(0)));
    EXPECT_TRUE(recorder_->events.empty());
    ASSERT_TRUE(driver.tap(lock.notSetPatternLockBtn()));
    ASSERT_TRUE(driver.pressAlertButton(1));
    EXPECT_THAT(recorder_->events, ElementsAre("quit"));
    // The first drawing hides the skip button behind the redraw button.
    draw({0, 1, 2, 4});
    EXPECT_FALSE(visible(lock.notSetPatternLockBtn()));
    EXPECT_TRUE(visible(lock.redrawButton()));
    ASSERT_TRUE(driver.tap(lock.redrawButton()));
    EXPECT_EQ(lock.status(), 0u);
    EXPECT_FALSE(visible(lock.redrawButton()));
}

}  // namespace
