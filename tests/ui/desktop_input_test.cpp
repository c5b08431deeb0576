// The mouse and keyboard of the desktop window, without a display: positions in screen
// points in, the same recognisers, controls and text inputs the test driver reaches out.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/alert.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/desktop_input.h"
#include "platform/ui/gesture_kinds.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/photo_browser.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_input.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

class DesktopInputTest : public UiTest {
  protected:
    std::shared_ptr<ViewController> screen_ = std::make_shared<ViewController>();
    template <typename T>
    std::shared_ptr<T> add(std::shared_ptr<T> v, View* into = nullptr) {
        (into ? into : screen_->view())->addSubview(v);
        return v;
    }
    // The pointer down at `from`, through the others, lifted at the last, `gap` seconds
    // apart on the main loop's clock.
    void drag(const std::vector<Point>& points, double gap = 0.02, bool twoFingers = false) {
        finger.press(points.front(), twoFingers);
        for (size_t i = 1; i < points.size(); ++i) {
            advance(gap);
            if (i + 1 < points.size()) finger.move(points[i]);
        }
        finger.release(points.back());
    }
    PointerFinger finger;
};

TEST_F(DesktopInputTest, HitTestFindsTheFrontMostViewThatTakesTouches) {
    auto panel = add(std::make_shared<View>(Rect(0, 100, 200, 200)));
    auto under = add(std::make_shared<View>(Rect(0, 0, 100, 100)), panel.get());
    auto over = add(std::make_shared<View>(Rect(50, 50, 100, 100)), panel.get());
    auto deaf = add(std::make_shared<View>(Rect(0, 150, 50, 50)), panel.get());
    deaf->setUserInteractionEnabled(false);
    auto hidden = add(std::make_shared<View>(Rect(150, 0, 50, 50)), panel.get());
    hidden->setHidden(true);
    // A child sticking out of its parent is not reached outside the parent.
    auto outside = add(std::make_shared<View>(Rect(180, 180, 100, 100)), panel.get());
    auto window = showWindow(screen_);
    struct Case {
        Point at;
        View* expected;
    } cases[] = {
        {{10, 110}, under.get()},      {{60, 160}, over.get()},       {{10, 260}, panel.get()},
        {{160, 110}, panel.get()},     {{300, 400}, screen_->view()}, {{190, 290}, outside.get()},
        {{250, 350}, screen_->view()},
    };
    for (const Case& c : cases) EXPECT_EQ(hitTest(c.at), c.expected) << c.at.x << "," << c.at.y;

    // A higher window covers the lower one everywhere.
    auto top = std::make_shared<Window>();
    top->setWindowLevel(kWindowLevelAlert);
    top->makeKeyAndVisible();
    EXPECT_EQ(hitTest({60, 160}), top.get());
}

// A view's raw touches, in its own coordinates.
class TouchRecorder : public View {
  public:
    using View::View;
    void touchesBegan(const TouchSet& touches) override {
        began.push_back(touches.front()->locationInView(this));
    }
    std::vector<Point> began;
};

// A stack turned a quarter (the live view's full screen): the pointer and the driver reach
// a button where it shows on the screen, not where it would be unturned.
TEST_F(DesktopInputTest, APointerReachesWhatATurnedStackShowsWhereItShows) {
    auto stack = add(std::make_shared<View>());
    stack->setBounds({0, 0, 667, 375});
    stack->setCenter({187.5, 333.5});
    stack->setTransform(AffineTransform::rotation(M_PI / 2));
    // In the stack's top left corner, which the turn puts at the screen's top right.
    auto button =
        add(std::make_shared<Button>(ButtonType::System, Rect(10, 20, 100, 40)), stack.get());
    int pressed = 0;
    button->addAction(ControlEventTouchUpInside, [&] { ++pressed; });
    auto pad = add(std::make_shared<TouchRecorder>(Rect(300, 200, 100, 100)), stack.get());
    auto window = showWindow(screen_);

    EXPECT_EQ(hitTest({335, 60}), button.get());
    EXPECT_EQ(hitTest({60, 40}), stack.get());  // where it would be unturned
    drag({{335, 60}, {336, 61}});
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(driver.tap(button.get()));
    EXPECT_EQ(pressed, 2);
    // A touch on the pad, read in its own coordinates.
    drag({{140, 310}, {140, 310}});
    ASSERT_EQ(pad->began.size(), 1u);
    EXPECT_NEAR(pad->began[0].x, 10, 1e-9);
    EXPECT_NEAR(pad->began[0].y, 35, 1e-9);
}

// Text that cannot be edited is only read: a tap on it goes on to the recogniser around
// it, as a tap anywhere on a sheet closes it. Text that can be edited takes the keyboard.
TEST_F(DesktopInputTest, ATapOnReadOnlyTextGoesOnToTheRecogniserAroundIt) {
    for (bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "editable" : "read only");
        screen_ = std::make_shared<ViewController>();
        auto sheet = add(std::make_shared<View>(Rect(0, 0, 375, 667)));
        int taps = 0;
        sheet->addGestureRecognizer(
            std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
        auto text = add(std::make_shared<TextView>(Rect(40, 100, 295, 300)), sheet.get());
        text->setText("help");
        text->setEditable(editable);
        auto window = showWindow(screen_);

        drag({{187, 250}, {187, 250}});
        EXPECT_EQ(taps, editable ? 0 : 1);
        EXPECT_EQ(text->isEditing(), editable);
        text->endEditing(true);
        EXPECT_TRUE(driver.tap(text.get()));
        EXPECT_TRUE(driver.tap(sheet.get()));  // its middle is on the text too
        EXPECT_EQ(taps, editable ? 0 : 3);
        EXPECT_EQ(text->isEditing(), editable);
    }
}

TEST_F(DesktopInputTest, AControlActsWhenTheFingerLiftsInsideIt) {
    auto button = add(std::make_shared<Button>(ButtonType::System, Rect(20, 100, 100, 40)));
    int pressed = 0;
    button->addAction(ControlEventTouchUpInside, [&] { ++pressed; });
    auto window = showWindow(screen_);

    // Held long on a view that also knows long presses: the button keeps the touch.
    int longPresses = 0;
    screen_->view()->addGestureRecognizer(
        std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer&) { ++longPresses; }));
    finger.press({50, 120});
    EXPECT_TRUE(button->isHighlighted());
    advance(2);
    finger.tick();
    EXPECT_EQ(longPresses, 0);
    EXPECT_TRUE(button->isHighlighted());
    finger.release({52, 121});
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(button->isHighlighted());
    // Dragged off before lifting: no action.
    drag({{50, 120}, {200, 300}, {250, 400}});
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(DesktopInputTest, RecognisersHearTheGestureThePointerMakes) {
    auto pad = add(std::make_shared<View>(Rect(0, 100, 300, 300)));
    std::vector<std::string> heard;
    auto name = [](GestureState s) {
        switch (s) {
            case GestureState::Began:
                return "began";
            case GestureState::Changed:
                return "changed";
            case GestureState::Ended:
                return "ended";
            default:
                return "other";
        }
    };
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
        Point p = g.locationInView(g.view());
        heard.push_back(std::string("tap ") + name(g.state()) + " " + std::to_string(int(p.x)) +
                        "," + std::to_string(int(p.y)));
    });
    auto press = std::make_shared<LongPressGestureRecognizer>(
        [&](GestureRecognizer& g) { heard.push_back(std::string("long ") + name(g.state())); });
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        Point t = static_cast<PanGestureRecognizer&>(g).translationInView(nullptr);
        heard.push_back(std::string("pan ") + name(g.state()) + " " + std::to_string(int(t.x)) +
                        "," + std::to_string(int(t.y)));
    });
    auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureState::Ended)
            heard.push_back(
                "pinch " +
                std::string(static_cast<PinchGestureRecognizer&>(g).scale() > 1 ? "out" : "in"));
    });
    for (auto g : std::vector<std::shared_ptr<GestureRecognizer>>{tap, press, pan, pinch})
        pad->addGestureRecognizer(g);
    auto window = showWindow(screen_);

    drag({{40, 150}, {41, 151}});
    EXPECT_EQ(heard, (std::vector<std::string>{"tap ended 41,51"}));

    heard.clear();
    finger.press({100, 200});
    advance(0.3);
    finger.tick();
    EXPECT_TRUE(heard.empty());
    advance(0.3);
    finger.tick();
    finger.release({100, 200});
    EXPECT_EQ(heard, (std::vector<std::string>{"long began", "long ended"}));

    heard.clear();
    drag({{100, 200}, {120, 200}, {160, 230}});
    EXPECT_EQ(heard, (std::vector<std::string>{"pan began 0,0", "pan changed 20,0",
                                               "pan changed 60,30", "pan ended 60,30"}));

    heard.clear();
    drag({{100, 300}, {100, 250}, {100, 200}}, 0.02, /*twoFingers=*/true);
    drag({{100, 200}, {100, 260}}, 0.02, /*twoFingers=*/true);
    EXPECT_EQ(heard, (std::vector<std::string>{"pinch out", "pinch in"}));
}

TEST_F(DesktopInputTest, AFlickSwipesInItsDirection) {
    auto pad = add(std::make_shared<View>(Rect(0, 100, 300, 300)));
    std::vector<unsigned> swiped;
    for (unsigned d : {SwipeDirectionLeft, SwipeDirectionUp}) {
        auto s = std::make_shared<SwipeGestureRecognizer>(
            [&swiped, d](GestureRecognizer&) { swiped.push_back(d); });
        s->setDirection(d);
        pad->addGestureRecognizer(s);
    }
    auto window = showWindow(screen_);
    drag({{250, 200}, {150, 205}, {50, 210}});
    drag({{100, 350}, {100, 250}, {102, 150}});
    drag({{50, 200}, {250, 200}});                                // right: nobody listens
    drag({{250, 200}, {240, 200}, {230, 200}, {220, 200}}, 0.5);  // too slow for a flick
    EXPECT_EQ(swiped, (std::vector<unsigned>{SwipeDirectionLeft, SwipeDirectionUp}));
}

TEST_F(DesktopInputTest, DragAndWheelScrollTheScrollViewUnderThePointer) {
    auto scroll = add(std::make_shared<ScrollView>(Rect(0, 0, 375, 400)));
    scroll->setContentSize({375, 1000});
    auto button =
        add(std::make_shared<Button>(ButtonType::System, Rect(0, 100, 375, 50)), scroll.get());
    int pressed = 0;
    button->addAction(ControlEventTouchUpInside, [&] { ++pressed; });
    auto window = showWindow(screen_);

    // A drag that starts on a button scrolls and leaves the button alone.
    drag({{100, 120}, {100, 80}, {100, 20}}, 0.2);
    EXPECT_EQ(scroll->contentOffset().y, 100);
    EXPECT_EQ(pressed, 0);
    EXPECT_FALSE(button->isHighlighted());

    EXPECT_TRUE(finger.wheel({100, 300}, {0, 120}));
    EXPECT_EQ(scroll->contentOffset().y, 220);
    EXPECT_TRUE(finger.wheel({100, 300}, {0, 5000}));
    EXPECT_EQ(scroll->contentOffset().y, 600);  // the content's end
    EXPECT_FALSE(finger.wheel({100, 300}, {0, 40}));
    EXPECT_FALSE(finger.wheel({100, 500}, {0, -40}));  // not over the scroll view
}

// A pager of pages that each scroll up and down: a drag goes to the innermost scroll view
// that can move the way it goes, and a page that runs out of room hands the rest on.
class PagerDelegate : public ScrollViewDelegate {
  public:
    void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("begin"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        log.push_back(decelerate ? "end, decelerating" : "end");
    }
    void scrollViewDidEndDecelerating(ScrollView& s) override {
        log.push_back("rest at " + std::to_string(int(s.contentOffset().x)));
    }
    std::vector<std::string> log;
};

TEST_F(DesktopInputTest, NestedScrollViewsTakeTheDragThatTheyCanFollow) {
    auto pager = add(std::make_shared<ScrollView>(Rect(0, 0, 300, 400)));
    pager->setPagingEnabled(true);
    pager->setContentSize({900, 400});
    auto delegate = std::make_shared<PagerDelegate>();
    pager->setDelegate(delegate);
    // The middle page scrolls down and is a little wider than the page.
    auto page = add(std::make_shared<ScrollView>(Rect(300, 0, 300, 400)), pager.get());
    page->setContentSize({400, 1000});
    pager->setContentOffset({300, 0});
    auto window = showWindow(screen_);
    using Log = std::vector<std::string>;

    drag({{150, 300}, {150, 250}, {150, 200}}, 0.2);  // up: the page scrolls
    EXPECT_EQ(page->contentOffset(), (Point{0, 100}));
    drag({{150, 300}, {100, 300}, {50, 300}}, 0.2);  // left: the page has 100 points more
    EXPECT_EQ(page->contentOffset(), (Point{100, 100}));
    EXPECT_EQ(pager->contentOffset().x, 300);
    EXPECT_TRUE(delegate->log.empty());

    // Right: the page pans to its edge and the rest of the same drag turns the pager.
    drag({{50, 300}, {150, 300}, {250, 300}, {290, 300}}, 0.05);
    EXPECT_EQ(page->contentOffset(), (Point{0, 100}));
    EXPECT_EQ(pager->contentOffset().x, 0);
    EXPECT_EQ(delegate->log, (Log{"begin", "end, decelerating", "rest at 0"}));

    // The wheel turns one page a gesture, and the pager hears it as a drag's end.
    delegate->log.clear();
    EXPECT_TRUE(finger.wheel({150, 300}, {40, 0}));
    EXPECT_EQ(pager->contentOffset().x, 300);
    for (int i = 0; i < 3; ++i) {
        advance(0.05);
        EXPECT_FALSE(finger.wheel({150, 300}, {40, 0})) << "the same gesture";
    }
    EXPECT_EQ(pager->contentOffset().x, 300);
    EXPECT_EQ(delegate->log, (Log{"begin", "end, decelerating", "rest at 300"}));
    // Over the middle page the wheel pans the page while it can.
    advance(1);
    EXPECT_TRUE(finger.wheel({150, 300}, {40, 0}));
    EXPECT_EQ(page->contentOffset().x, 40);
    advance(1);
    EXPECT_TRUE(finger.wheel({150, 300}, {80, 0}));
    EXPECT_EQ(page->contentOffset().x, 100);
    EXPECT_EQ(pager->contentOffset().x, 300);

    // At the page's edge the next drag that way goes to the pager.
    delegate->log.clear();
    drag({{150, 300}, {100, 300}, {20, 300}}, 0.05);
    EXPECT_EQ(page->contentOffset().x, 100);
    EXPECT_EQ(pager->contentOffset().x, 600);
    EXPECT_EQ(delegate->log, (Log{"begin", "end, decelerating", "rest at 600"}));
}

// A scroll view that zooms and no pinch recogniser: two fingers (the pointer with the
// modifier) zoom it as they move, as its own pinch would, and it stays where they lift.
class ZoomDelegate : public ScrollViewDelegate {
  public:
    View* viewForZoomingInScrollView(ScrollView&) override { return zoomed.get(); }
    void scrollViewWillBeginZooming(ScrollView&, View*) override { log.push_back("begin"); }
    void scrollViewDidZoom(ScrollView& s) override { scales.push_back(s.zoomScale()); }
    void scrollViewDidEndZooming(ScrollView&, View*, double scale) override {
        log.push_back("end at " + std::to_string(scale).substr(0, 4));
    }
    std::shared_ptr<View> zoomed = std::make_shared<View>(Rect(0, 0, 300, 200));
    std::vector<std::string> log;
    std::vector<double> scales;
};

TEST_F(DesktopInputTest, TwoFingersZoomAScrollViewAsTheyMove) {
    auto scroll = add(std::make_shared<ScrollView>(Rect(0, 100, 300, 400)));
    auto delegate = std::make_shared<ZoomDelegate>();
    scroll->addSubview(delegate->zoomed);
    scroll->setDelegate(delegate);
    scroll->setMaximumZoomScale(3);
    auto window = showWindow(screen_);
    const double e = PointerFinger::kPinchPoints;
    finger.press({150, 400}, /*twoFingers=*/true);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"begin"}));
    for (double factor : {1.25, 1.5, 2.0}) {
        advance(0.05);
        finger.move({150, 400 - e * std::log(factor)});
        EXPECT_NEAR(scroll->zoomScale(), factor, 1e-9) << "before the fingers lift";
        EXPECT_NEAR(delegate->zoomed->frame().width(), 300 * factor, 1e-6);
    }
    EXPECT_EQ(delegate->log.size(), 1u) << "no end while they move";
    // Past the limit it holds at the limit; back a little, it follows.
    finger.move({150, 400 - e * std::log(4.0)});
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 3);
    finger.release({150, 400 - e * std::log(2.5)});
    EXPECT_NEAR(scroll->zoomScale(), 2.5, 1e-9);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"begin", "end at 2.50"}));
    EXPECT_EQ(delegate->scales.size(), 5u) << "one change a move";

    // The next pinch starts from where this one left it.
    drag({{150, 400}, {150, 400 + e * std::log(2.0)}}, 0.05, /*twoFingers=*/true);
    EXPECT_NEAR(scroll->zoomScale(), 1.25, 1e-9);
}

TEST_F(DesktopInputTest, ASliderFollowsThePointer) {
    auto slider = add(std::make_shared<Slider>(Rect(50, 100, 200, 30)));
    std::vector<double> values;
    slider->addTarget(ControlEventValueChanged,
                      [&](Control& c) { values.push_back(static_cast<Slider&>(c).value()); });
    auto window = showWindow(screen_);
    drag({{50, 115}, {150, 115}, {400, 115}});
    EXPECT_EQ(values, (std::vector<double>{0.5, 1.0}));
    EXPECT_FALSE(slider->isTracking());
}

TEST_F(DesktopInputTest, KeysEditTheFieldHoldingTheKeyboard) {
    auto field = add(std::make_shared<TextField>(Rect(20, 100, 300, 40)));
    int returns = 0;
    field->addAction(ControlEventEditingDidEndOnExit, [&] { ++returns; });
    auto window = showWindow(screen_);
    EXPECT_FALSE(keys::text("x"));  // nobody holds the keyboard
    drag({{100, 120}, {100, 120}});
    ASSERT_TRUE(field->isEditing());

    EXPECT_TRUE(keys::text("ab"));
    EXPECT_TRUE(keys::composition("ni"));
    EXPECT_TRUE(field->hasMarkedText());
    EXPECT_TRUE(keys::text("你"));
    EXPECT_FALSE(field->hasMarkedText());
    EXPECT_EQ(field->text(), "ab你");
    EXPECT_TRUE(keys::moveCaret(-2));
    EXPECT_TRUE(keys::text("c"));
    EXPECT_EQ(field->text(), "acb你");
    EXPECT_TRUE(keys::moveCaret(5));
    EXPECT_FALSE(keys::moveCaret(1));  // at the end already
    EXPECT_TRUE(keys::backspace());
    EXPECT_EQ(field->text(), "acb");
    // A paste is one change, and its line breaks press no return key.
    EXPECT_TRUE(keys::paste("\r\nd\re"));
    EXPECT_EQ(field->text(), "acb d e");
    EXPECT_EQ(returns, 0);
    EXPECT_TRUE(keys::enter());
    EXPECT_EQ(returns, 1);
}

TEST_F(DesktopInputTest, EscapeIsTheBackButton) {
    auto first = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(first);
    auto window = showWindow(nav);
    EXPECT_FALSE(keys::back());  // nothing to go back to
    nav->pushViewController(std::make_shared<ViewController>(), false);
    driver.settle();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(keys::back());
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // A screen with its own bar: the finder names its back button.
    auto own = std::make_shared<ViewController>();
    nav->pushViewController(own, false);
    nav->setNavigationBarHidden(true, false);
    auto ownBack =
        add(std::make_shared<Button>(ButtonType::Custom, Rect(0, 20, 44, 44)), own->view());
    ownBack->addAction(ControlEventTouchUpInside, [&] { nav->popViewController(false); });
    driver.settle();
    EXPECT_FALSE(keys::back());  // no finder
    keys::setBackButtonFinder([&] { return ownBack.get(); });
    EXPECT_TRUE(keys::back());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    keys::setBackButtonFinder({});
}

// A tab's first screen has no way back, whatever stands on its bar's left; a screen
// presented over it goes back by its bar's left item, and an alert by its cancel button.
class AlertAnswers : public AlertViewDelegate {
  public:
    void alertViewClickedButtonAtIndex(AlertView&, int index) override { pressed.push_back(index); }
    std::vector<int> pressed;
};

class BrowserDismissals : public PhotoBrowserDelegate {
  public:
    void photoBrowserWillDismiss(PhotoBrowser&, size_t) override { ++dismissals; }
    int dismissals = 0;
};

TEST_F(DesktopInputTest, EscapeGoesBackOnlyWhereThereIsAWayBack) {
    int leftTaps = 0;
    auto root = std::make_shared<ViewController>();
    root->navigationItem().setLeftBarButtonItem(
        BarButtonItem::withTitle("头像", [&] { ++leftTaps; }));
    auto nav = std::make_shared<NavigationController>(root);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers(
        {nav, std::make_shared<NavigationController>(std::make_shared<ViewController>())});
    auto window = showWindow(tabs);
    for (size_t tab : {0u, 1u}) {
        tabs->setSelectedIndex(tab);
        driver.settle();
        EXPECT_FALSE(keys::back()) << "tab " << tab;
    }
    tabs->setSelectedIndex(0);
    driver.settle();
    EXPECT_EQ(leftTaps, 0);
    EXPECT_EQ(driver.topViewController(), root.get());

    // Presented over the tab bar: a sheet by its own first screen's left item; a screen with
    // no bar by the done button it names, tapped, so its own closing runs (the browser tells
    // its delegate); one whose done button is hidden stays.
    auto sheetRoot = std::make_shared<ViewController>();
    auto sheet = std::make_shared<NavigationController>(sheetRoot);
    sheetRoot->navigationItem().setLeftBarButtonItem(
        BarButtonItem::withTitle("取消", [&] { sheet->dismissViewController(false); }));
    auto browser = std::make_shared<PhotoBrowser>(
        std::vector{BrowserPhoto::make(Image::filled({40, 30}, Color::white()))});
    auto heard = std::make_shared<BrowserDismissals>();
    browser->setDelegate(heard);
    auto hidden = std::make_shared<PhotoBrowser>(
        std::vector{BrowserPhoto::make(Image::filled({40, 30}, Color::white()))});
    struct Presented {
        const char* what;
        std::shared_ptr<ViewController> screen;
        ViewController* top;
        bool closes;
    };
    const Presented presented[] = {
        {"a sheet's left item", sheet, sheetRoot.get(), true},
        {"the photo browser's done button", browser, browser.get(), true},
        {"a hidden done button", hidden, hidden.get(), false},
    };
    for (const Presented& p : presented) {
        SCOPED_TRACE(p.what);
        tabs->presentViewController(p.screen, false);
        driver.settle();
        ASSERT_EQ(driver.topViewController(), p.top);
        if (p.screen == hidden) {
            hidden->doneButton()->setHidden(true);
            driver.settle();
        }
        EXPECT_EQ(keys::back(), p.closes);
        driver.settle();
        EXPECT_EQ(tabs->presentedViewController() == nullptr, p.closes);
        if (!p.closes) tabs->dismissViewController(false);
        driver.settle();
        EXPECT_EQ(leftTaps, 0);
    }
    EXPECT_EQ(heard->dismissals, 1);

    // Alerts: the cancel button, wherever it stands; none, and the key does nothing.
    auto answers = std::make_shared<AlertAnswers>();
    struct Case {
        const char* what;
        std::string cancel;
        std::vector<std::string> others;
        std::vector<int> pressed;
    };
    const Case cases[] = {
        {"cancel and confirm", "取消", {"确定"}, {0}},
        {"no cancel button", "", {"好"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answers->pressed.clear();
        auto alert = std::make_shared<AlertView>("", "删除照片？", answers, c.cancel, c.others);
        alert->show();
        driver.settle();
        EXPECT_EQ(keys::back(), !c.pressed.empty());
        EXPECT_EQ(answers->pressed, c.pressed);
        EXPECT_EQ(driver.topAlert() != nullptr, c.pressed.empty());
        if (driver.topAlert()) driver.pressAlertButton(size_t(0));
    }
    auto controller = AlertController::make("", "退出登录");
    std::vector<std::string> chosen;
    controller->addAction(AlertAction::make("继续退出", AlertActionStyle::Default,
                                            [&](AlertAction& a) { chosen.push_back(a.title()); }));
    controller->addAction(AlertAction::make("暂不退出", AlertActionStyle::Cancel,
                                            [&](AlertAction& a) { chosen.push_back(a.title()); }));
    root->presentViewController(controller, false);
    driver.settle();
    ASSERT_TRUE(driver.topAlert());
    EXPECT_TRUE(keys::back());
    EXPECT_EQ(chosen, (std::vector<std::string>{"暂不退出"}));
    EXPECT_EQ(driver.topAlert(), nullptr);
    EXPECT_EQ(leftTaps, 0);
}

}  // namespace
}  // namespace platform::uitest
