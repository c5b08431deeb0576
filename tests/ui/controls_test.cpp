#include <gtest/gtest.h>

#include "platform/ui/control.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

class ControlsTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<ViewController>();
        window = showWindow(screen);
    }
    template <typename T>
    std::shared_ptr<T> add(std::shared_ptr<T> v) {
        screen->view()->addSubview(v);
        return v;
    }
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Window> window;
};

TEST_F(ControlsTest, ButtonStatesFallBackToNormal) {
    auto b = add(std::make_shared<Button>(ButtonType::Custom, Rect(10, 100, 100, 40)));
    b->setTitle("Go");
    b->setTitle("Stop", ControlStateSelected);
    b->setTitleColor(Color::red());
    b->setImage(Image::named("add"));
    b->setBackgroundImage(Image::named("user"), ControlStateHighlighted);
    struct Case {
        unsigned state;
        std::string title;
        Color color;
        bool background;
    };
    for (const auto& c : std::vector<Case>{
             {ControlStateNormal, "Go", Color::red(), false},
             {ControlStateHighlighted, "Go", Color::red(), true},
             {ControlStateDisabled, "Go", Color::red(), false},
             {ControlStateSelected, "Stop", Color::red(), false},
             {ControlStateSelected | ControlStateHighlighted, "Stop", Color::red(), false},
         }) {
        EXPECT_EQ(b->title(c.state), c.title) << c.state;
        EXPECT_EQ(b->titleColor(c.state), c.color) << c.state;
        EXPECT_EQ(b->backgroundImage(c.state) != nullptr, c.background) << c.state;
        EXPECT_EQ(b->image(c.state), Image::named("add")) << c.state;
    }
    b->setSelected(true);
    EXPECT_EQ(b->currentTitle(), "Stop");
    EXPECT_EQ(b->titleLabel()->text(), "Stop");
    // A system button greys its title when disabled unless told otherwise.
    auto sys = std::make_shared<Button>(ButtonType::System);
    sys->setTitle("OK");
    EXPECT_EQ(sys->titleColor(ControlStateNormal), Color::systemBlue());
    EXPECT_NE(sys->titleColor(ControlStateDisabled), Color::systemBlue());
}

TEST_F(ControlsTest, TapsReachOnlyTouchableEnabledButtons) {
    auto b = add(std::make_shared<Button>(ButtonType::Custom, Rect(10, 100, 100, 40)));
    b->setTitle("Press");
    std::vector<std::string> events;
    b->addAction(ControlEventTouchDown, [&] { events.push_back("down"); });
    b->addAction(ControlEventTouchUpInside, [&] { events.push_back("up-inside"); });
    b->addAction(ControlEventTouchUpOutside, [&] { events.push_back("up-outside"); });

    EXPECT_TRUE(driver.tap("Press"));
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up-inside"}));
    EXPECT_FALSE(b->isHighlighted());

    struct Case {
        const char* name;
        std::function<void()> spoil, mend;
    };
    std::vector<Case> cases = {
        {"disabled", [&] { b->setEnabled(false); }, [&] { b->setEnabled(true); }},
        {"hidden", [&] { b->setHidden(true); }, [&] { b->setHidden(false); }},
        {"transparent", [&] { b->setAlpha(0); }, [&] { b->setAlpha(1); }},
        {"superview takes no touches", [&] { screen->view()->setUserInteractionEnabled(false); },
         [&] { screen->view()->setUserInteractionEnabled(true); }},
        {"takes no touches itself", [&] { b->setUserInteractionEnabled(false); },
         [&] { b->setUserInteractionEnabled(true); }},
    };
    for (auto& c : cases) {
        events.clear();
        c.spoil();
        EXPECT_FALSE(driver.tap(b.get())) << c.name;
        EXPECT_TRUE(events.empty()) << c.name;
        c.mend();
    }
    // A touch that ends outside the button does not press it.
    events.clear();
    EXPECT_TRUE(driver.tapAndReleaseOutside(b.get()));
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up-outside"}));
}

TEST_F(ControlsTest, TargetsRunInOrderAndMayRemoveTheControl) {
    auto b = add(std::make_shared<Button>(ButtonType::System, Rect(0, 100, 80, 40)));
    b->setTitle("Once");
    std::vector<int> order;
    std::weak_ptr<Button> weak = b;
    int first = b->addAction(ControlEventTouchUpInside, [&order, weak] {
        order.push_back(1);
        if (auto self = weak.lock()) self->removeFromSuperview();
    });
    b->addAction(ControlEventTouchUpInside | ControlEventValueChanged, [&] { order.push_back(2); });
    b.reset();  // the screen's view holds the only reference
    ASSERT_TRUE(driver.tap("Once"));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(driver.find("Once"), nullptr);

    auto c = std::make_shared<Button>();
    int runs = 0;
    int id = c->addAction(ControlEventTouchUpInside, [&] { ++runs; });
    c->addAction(ControlEventValueChanged, [&] { runs += 10; });
    c->removeTarget(id);
    c->removeTarget(first);  // another control's id: nothing happens
    c->sendActions(ControlEventTouchUpInside);
    EXPECT_EQ(runs, 0);
    c->removeAllTargets(ControlEventValueChanged);
    EXPECT_FALSE(c->hasActionsFor(ControlEventAllEvents));
}

TEST_F(ControlsTest, SwitchFlipsOnTapOnly) {
    auto s = add(std::make_shared<Switch>(Rect(10, 100, 10, 10)));
    EXPECT_EQ(s->frame().size, (Size{51, 31}));
    std::vector<bool> values;
    s->addTarget(ControlEventValueChanged,
                 [&](Control& c) { values.push_back(static_cast<Switch&>(c).isOn()); });
    s->setOn(true, true);  // from code: no event
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(driver.tap(s.get()));
    EXPECT_TRUE(driver.tap(s.get()));
    EXPECT_EQ(values, (std::vector<bool>{false, true}));
    EXPECT_TRUE(driver.tapAndReleaseOutside(s.get()));
    EXPECT_TRUE(s->isOn());
    EXPECT_EQ(values.size(), 2u);
}

TEST_F(ControlsTest, SliderTracksAndReportsItsValue) {
    auto s = add(std::make_shared<Slider>(Rect(10, 100, 200, 31)));
    s->setMinimumValue(0);
    s->setMaximumValue(10);
    std::vector<std::pair<double, bool>> seen;
    s->addTarget(ControlEventValueChanged, [&](Control& c) {
        auto& sl = static_cast<Slider&>(c);
        seen.push_back({sl.value(), sl.isTracking()});
    });
    EXPECT_TRUE(driver.slide(s.get(), 8));
    EXPECT_EQ(seen, (std::vector<std::pair<double, bool>>{{4, true}, {8, true}}));
    EXPECT_FALSE(s->isTracking());
    seen.clear();
    s->setContinuous(false);
    EXPECT_TRUE(driver.slide(s.get(), 42));  // clamped to the maximum
    EXPECT_EQ(seen, (std::vector<std::pair<double, bool>>{{10, true}}));
    s->setValue(-3);
    EXPECT_EQ(s->value(), 0);
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace platform::uitest
