/*
 * Checks the driver that the screen tests use to find, touch and describe views. The tests build a
 * small view tree by hand, show it in a window and ask the fixture's driver about it, so the order
 * in which subviews are added decides what is in front. Being seen, being reachable by a finger
 * and reacting to a tap are tested apart, since a view can pass one and fail another. When a tap
 * fails, the reason is looked for in the captured console output as well as in the result.
 */
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

class DriverTest : public UiTest {};

TEST_F(DriverTest, FindsWhatIsOnScreenFrontMostFirst) {
    auto screen = std::make_shared<ViewController>();
    auto back = std::make_shared<Label>(Rect(0, 100, 100, 20));
    back->setText("same");
    back->setTag(5);
    auto front = std::make_shared<Label>(Rect(0, 100, 100, 20));
    front->setText("same");
    // It has a place of its own, so being hidden is the one thing that can keep it from being
    // found.
    auto hidden = std::make_shared<Label>(Rect(0, 200, 100, 20));
    hidden->setText("hidden one");
    hidden->setHidden(true);
    auto button = std::make_shared<Button>(ButtonType::System, Rect(0, 300, 100, 40));
    button->setTitle("登录");
    // Later subviews lie in front of earlier ones, so with equal frames and texts "front" must be
    // listed before "back".
    for (auto& v : std::vector<std::shared_ptr<View>>{back, front, hidden, button})
        screen->view()->addSubview(v);
    auto window = showWindow(screen);

    EXPECT_EQ(driver.find("same"), front.get());
    EXPECT_EQ(driver.findAll("same"), (std::vector<View*>{front.get(), back.get()}));
    EXPECT_EQ(driver.find("hidden one"), nullptr);
    EXPECT_EQ(driver.find("登录"), button.get());  // the button, not its title label
    // "hid" does begin the hidden label's text, so a null here comes from the hiding and not from
    // a failed match.
    EXPECT_EQ(driver.findContaining("hid"), nullptr);
    EXPECT_EQ(driver.findByTag(5), back.get());
    EXPECT_EQ(driver.findByClassName("Button"), button.get());
    EXPECT_EQ(driver.findFirst<Button>(), button.get());
    EXPECT_EQ(driver.findAllOf<Label>().size(), 3u);  // two labels and the title
    EXPECT_FALSE(driver.tap("nothing like this"));
    EXPECT_TRUE(consoleCapture().contains("nothing on screen reads \"nothing like this\""));
}

TEST_F(DriverTest, AHeldFingerPressesOnlyWhenLiftedAndOnlyWhatItCanReach) {
    auto screen = std::make_shared<ViewController>();
    auto talk = std::make_shared<Button>(ButtonType::Custom, Rect(0, 300, 100, 40));
    // Both actions append to one list, so the checks below see the order of the events as well as
    // their number.
    std::vector<std::string> events;
    talk->addAction(ControlEventTouchDown, [&] { events.push_back("down"); });
    talk->addAction(ControlEventTouchUpInside, [&] { events.push_back("up"); });
    auto hidden = std::make_shared<Button>(ButtonType::Custom, Rect(0, 400, 100, 40));
    hidden->setHidden(true);
    screen->view()->addSubview(talk);
    screen->view()->addSubview(hidden);
    auto window = showWindow(screen);

    // This has to run before the first holdDown, while there is no finger to lift.
    EXPECT_FALSE(driver.lift(talk.get())) << "nothing is held yet";
    ASSERT_TRUE(driver.holdDown(talk.get()));
    EXPECT_TRUE(talk->isHighlighted());
    EXPECT_EQ(events, std::vector<std::string>{"down"});
    ASSERT_TRUE(driver.lift(talk.get()));
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up"}));
    EXPECT_FALSE(driver.holdDown(hidden.get()));
    // The same button was pressed a moment ago, so disabling it is what makes the next hold fail.
    talk->setEnabled(false);
    EXPECT_FALSE(driver.holdDown(talk.get()));
}

// A tap goes where a finger put down on the view's middle lands, as the window's pointer.
TEST_F(DriverTest, ATapReachesOnlyTheViewInFrontAtItsMiddle) {
    struct Case {
        const char* what;
        bool takesTouches;
        std::optional<Color> colour;
        // Whether a touch gets past the cover to the button; the expected tap counts follow from
        // it.
        bool reaches;
    };
    // The first two rows differ in colour and the last two in taking touches. Together they show
    // that a clear view still blocks a finger, and that one taking no touches lets it through.
    const Case cases[] = {
        {"a plain view that takes touches", true, Color::white(), false},
        {"a clear view that takes touches", true, std::nullopt, false},
        {"a clear view that takes none", false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = std::make_shared<ViewController>();
        auto button = std::make_shared<Button>(ButtonType::System, Rect(0, 300, 100, 40));
        button->setTitle("登录");
        int taps = 0;
        button->addAction(ControlEventTouchUpInside, [&] { ++taps; });
        // It spans the whole 375 x 667 window, so it lies over the button's middle at (50, 320).
        auto cover = std::make_shared<View>(Rect(0, 0, 375, 667));
        cover->setBackgroundColor(c.colour);
        cover->setUserInteractionEnabled(c.takesTouches);
        screen->view()->addSubview(button);
        screen->view()->addSubview(cover);
        auto window = showWindow(screen);

        EXPECT_EQ(driver.tap(button.get()), c.reaches);
        EXPECT_EQ(taps, c.reaches ? 1 : 0);
        EXPECT_EQ(driver.isTouchable(button.get()), c.reaches);
        if (!c.reaches) {
            EXPECT_EQ(driver.untouchableReason(button.get()),
                      "the View is in front of the Button \"登录\"");
            // The failed tap above has already written the same reason to the console.
            EXPECT_TRUE(consoleCapture().contains("the View is in front of the Button"));
        }
        // The title label takes no touches: its button takes them.
        cover->removeFromSuperview();
        EXPECT_TRUE(driver.tap(button->titleLabel()));
        // The count goes on from the first tap: 1 + 1 = 2 where the cover let it through, 0 + 1 =
        // 1 where it did not.
        EXPECT_EQ(taps, c.reaches ? 2 : 1);
    }
}

// A tap that reaches its view but does nothing says why, for the failing test to show.
TEST_F(DriverTest, ATapThatDoesNothingSaysWhy) {
    struct Case {
        const char* what;
        // Called inside the loop, so the view is made just before it is shown.
        std::function<std::shared_ptr<View>()> make;
        const char* why;
    };
    const Case cases[] = {
        {"a plain view", [] { return std::make_shared<View>(Rect(0, 100, 100, 40)); },
         "cannot tap: nothing from the View outwards takes a tap"},
        {"a disabled button",
         [] {
             auto b = std::make_shared<Button>(ButtonType::System, Rect(0, 100, 100, 40));
             b->setTitle("OK");
             b->setEnabled(false);
             return b;
         },
         "cannot tap: the Button \"OK\" is not enabled"},
        {"a recogniser that will not begin",
         [] {
             auto v = std::make_shared<View>(Rect(0, 100, 100, 40));
             auto g = std::make_shared<TapGestureRecognizer>([](GestureRecognizer&) {});
             // The recogniser refuses to begin, so the finger lands on its view but the action
             // does not run.
             g->setShouldBegin([](GestureRecognizer&) { return false; });
             v->addGestureRecognizer(g);
             return v;
         },
         "cannot tap: the tap recogniser of the View did not fire"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = std::make_shared<ViewController>();
        auto target = c.make();
        screen->view()->addSubview(target);
        auto window = showWindow(screen);
        // The target is in reach in all three cases, so the tap's failure below is about what the
        // view does with it, unlike the covered button in the test before.
        EXPECT_TRUE(driver.isTouchable(target.get()));
        EXPECT_FALSE(driver.tap(target.get()));
        // The three reasons differ, so a message left from an earlier round cannot satisfy a later
        // one.
        EXPECT_TRUE(consoleCapture().contains(c.why));
    }
}

// What an opaque view drawn after a label hides is not on screen for an eye.
TEST_F(DriverTest, ALabelUnderAnOpaqueViewIsNotSeen) {
    auto screen = std::make_shared<ViewController>();
    auto label = std::make_shared<Label>(Rect(20, 100, 100, 20));
    label->setText("account");
    auto panel = std::make_shared<View>(Rect(0, 90, 375, 200));
    panel->setBackgroundColor(Color::white());
    // The panel lets touches through and still hides the label: what the eye sees depends on
    // drawing, not on who takes the finger.
    panel->setUserInteractionEnabled(false);
    screen->view()->addSubview(label);
    screen->view()->addSubview(panel);
    auto window = showWindow(screen);

    EXPECT_EQ(driver.find("account"), nullptr);
    EXPECT_EQ(driver.coveringViews(label.get()), std::vector<View*>{panel.get()});
    // See-through, half-transparent or drawn before it: the label shows.
    panel->setBackgroundColor(Color::white(1, 0.5));
    EXPECT_EQ(driver.find("account"), label.get());
    // The colour is made opaque again first, so the view's own alpha is the one cause of the label
    // showing.
    panel->setBackgroundColor(Color::white());
    panel->setAlpha(0.5);
    EXPECT_EQ(driver.find("account"), label.get());
    panel->setAlpha(1);
    // With colour and alpha both opaque again, moving the panel to index 0, behind the label, is
    // the difference under test.
    screen->view()->insertSubview(panel, 0);
    EXPECT_EQ(driver.find("account"), label.get());
    EXPECT_TRUE(driver.coveringViews(label.get()).empty());
    // Covering only its bottom edge leaves its middle to read, but it is partly covered.
    auto strip = std::make_shared<View>(Rect(0, 115, 375, 10));
    strip->setBackgroundColor(Color::white());
    screen->view()->addSubview(strip);
    // The label spans y 100 to 120 and the strip 115 to 125, so the lowest 5 points are covered
    // and the middle at 110 is free.
    EXPECT_EQ(driver.find("account"), label.get());
    EXPECT_EQ(driver.coveringViews(label.get()), std::vector<View*>{strip.get()});
}

TEST_F(DriverTest, DumpsTheTreeAsIndentedLines) {
    auto screen = std::make_shared<ViewController>();
    auto label = std::make_shared<Label>(Rect(10, 20, 30, 40));
    label->setText("hi");
    label->setTag(3);
    screen->view()->addSubview(label);
    auto window = showWindow(screen);
    std::string dump = driver.dumpTree();
    // Each level is indented by two more spaces. The tag, the touch mark and the text appear on
    // the label's line alone, as the window and the plain view have none to show. The search is
    // for a part of the dump, so other lines around it do no harm.
    EXPECT_NE(dump.find("Window (0,0,375,667) level=0 key\n  View (0,0,375,667)\n    Label "
                        "(10,20,30,40) tag=3 no-touch \"hi\"\n"),
              std::string::npos)
        << dump;
}

#ifndef NDEBUG
TEST_F(DriverTest, ScreenObjectsRefuseOtherThreads) {
    // In this style the child process runs the test binary afresh instead of going on from a bare
    // fork, which matters when threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The view is made on a second thread, which must end the process with a message containing
    // "main loop"; join keeps the statement from finishing before that.
    EXPECT_DEATH(std::thread([] { View v; }).join(), "main loop");
}
#endif

}  // namespace
}  // namespace platform::uitest
