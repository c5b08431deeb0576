#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ui/alert.h"
#include "platform/ui/desktop_opener.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

class ControllerTest : public UiTest {
  protected:
    std::shared_ptr<LoggingController> make(const std::string& name) {
        return std::make_shared<LoggingController>(name, log);
    }
    std::vector<std::string> take() {
        auto out = *log;
        log->clear();
        return out;
    }
    Log log = std::make_shared<std::vector<std::string>>();
};

TEST_F(ControllerTest, EachTransitionKeepsThePlatformsAppearanceOrder) {
    struct Case {
        const char* name;
        // Builds the screens and shows them; returns what the action works on.
        std::function<void()> setUp;
        std::function<void()> action;
        std::vector<std::string> expected;
    };
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<TabBarController> tab;
    std::shared_ptr<LoggingController> a, b, c;
    auto reset = [&] {
        a = make("A"), b = make("B"), c = make("C");
        nav.reset(), tab.reset();
    };
    std::vector<Case> cases = {
        {"window shows its root",
         [&] { reset(); },
         [&] { window = showWindow(a); },
         {"A.load", "A.willAppear", "A.didAppear"}},
        {"push",
         [&] {
             reset(), nav = std::make_shared<NavigationController>(a), window = showWindow(nav);
         },
         [&] { nav->pushViewController(b, true); },
         {"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}},
        {"pop",
         [&] {
             reset(), nav = std::make_shared<NavigationController>(a), window = showWindow(nav);
             nav->pushViewController(b, false);
         },
         [&] { EXPECT_EQ(nav->popViewController(true), b); },
         {"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}},
        {"pop to root passes over the middle screen",
         [&] {
             reset(), nav = std::make_shared<NavigationController>(a), window = showWindow(nav);
             nav->pushViewController(b, false), nav->pushViewController(c, false);
         },
         [&] { EXPECT_EQ(nav->popToRootViewController(false).size(), 2u); },
         {"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}},
        {"present",
         [&] { reset(), window = showWindow(a); },
         [&] { a->presentViewController(b, true); },
         {"B.load", "A.willDisappear", "B.willAppear", "B.didAppear", "A.didDisappear"}},
        {"dismiss",
         [&] { reset(), window = showWindow(a), a->presentViewController(b, false); },
         [&] { b->dismissViewController(true); },
         {"B.willDisappear", "A.willAppear", "A.didAppear", "B.didDisappear"}},
        {"root swap",
         [&] { reset(), window = showWindow(a); },
         [&] { window->setRootViewController(b); },
         {"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}},
        {"root swap takes what the old root presents with it",
         [&] { reset(), window = showWindow(a), a->presentViewController(b, false); },
         [&] { window->setRootViewController(c); },
         {"C.load", "B.willDisappear", "C.willAppear", "B.didDisappear", "C.didAppear"}},
        {"tab switch",
         [&] {
             reset(), tab = std::make_shared<TabBarController>();
             tab->setViewControllers({a, b});
             window = showWindow(tab);
         },
         [&] { tab->setSelectedIndex(1); },
         {"B.load", "B.willAppear", "A.willDisappear", "A.didDisappear", "B.didAppear"}},
        {"tab switch reaches the top screens of navigation tabs",
         [&] {
             reset(), tab = std::make_shared<TabBarController>();
             auto second = std::make_shared<NavigationController>(b);
             second->pushViewController(c, false);
             tab->setViewControllers({std::make_shared<NavigationController>(a), second});
             window = showWindow(tab);
         },
         [&] { tab->setSelectedIndex(1); },
         {"C.willAppear", "A.willDisappear", "A.didDisappear", "C.didAppear"}},
    };
    for (auto& cse : cases) {
        cse.setUp();
        log->clear();
        cse.action();
        drain();
        EXPECT_EQ(*log, cse.expected) << cse.name;
        window.reset();
        Application::resetForTesting();
    }
}

// A pushed screen reaches its navigation controller from its first load on, and
// a popped one until it has disappeared.
TEST_F(ControllerTest, PushedScreenKnowsItsNavigationControllerWhileOnTheStack) {
    class Probe : public ViewController {
      public:
        explicit Probe(Log log) : log_(std::move(log)) {}
        void viewDidLoad() override { add("load"); }
        void viewWillAppear(bool) override { add("willAppear"); }
        void viewDidAppear(bool) override { add("didAppear"); }
        void viewWillDisappear(bool) override { add("willDisappear"); }
        void viewDidDisappear(bool) override { add("didDisappear"); }

      private:
        void add(const char* what) {
            log_->push_back(std::string(what) + (navigationController() ? " nav" : " none"));
        }
        Log log_;
    };
    auto nav = std::make_shared<NavigationController>(make("A"));
    auto window = showWindow(nav);
    auto pushed = std::make_shared<Probe>(log);
    log->clear();
    nav->pushViewController(pushed, true);
    drain();
    nav->popViewController(true);
    drain();
    std::vector<std::string> seen;
    for (const auto& line : *log) {
        if (line.rfind("A.", 0) != 0) seen.push_back(line);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"load nav", "willAppear nav", "didAppear nav",
                                              "willDisappear nav", "didDisappear none"}));
}

TEST_F(ControllerTest, ViewIsMadeOnFirstUseFromItsInterface) {
    struct NibScreen : ViewController {
        using ViewController::ViewController;
        void viewDidLoad() override { ++loads; }
        std::shared_ptr<Label> titleLabel;
        int loads = 0;
    };
    registerInterface("TestScreen", [](Object* owner) -> std::vector<std::shared_ptr<Object>> {
        auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
        auto label = std::make_shared<Label>(Rect(0, 0, 100, 20));
        label->setText("from the interface");
        root->addSubview(label);
        if (auto* s = dynamic_cast<NibScreen*>(owner)) {
            s->setView(root);
            s->titleLabel = label;
        }
        return {root};
    });
    auto s = std::make_shared<NibScreen>("TestScreen");
    EXPECT_FALSE(s->isViewLoaded());
    EXPECT_EQ(s->loads, 0);
    View* v = s->view();
    EXPECT_EQ(s->view(), v);
    EXPECT_EQ(s->loads, 1);
    ASSERT_TRUE(s->titleLabel);
    EXPECT_EQ(s->titleLabel->text(), "from the interface");
    EXPECT_EQ(v->viewController(), s.get());

    auto missing = std::make_shared<NibScreen>("NoSuchInterface");
    EXPECT_TRUE(missing->view());
    EXPECT_EQ(missing->view()->frame(), Rect(0, 0, 375, 667));
    EXPECT_TRUE(consoleCapture().contains("no interface named NoSuchInterface"));
}

TEST_F(ControllerTest, PresentingFromAScreenOutsideAWindowDoesNothing) {
    auto a = make("A"), b = make("B"), c = make("C");
    bool completed = false;
    a->presentViewController(b, true, [&] { completed = true; });
    EXPECT_FALSE(completed);
    EXPECT_FALSE(a->presentedViewController());
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_TRUE(consoleCapture().contains("not in a window"));

    // In a window: a child screen presents for the whole (its root-most container).
    auto nav = std::make_shared<NavigationController>(a);
    auto window = showWindow(nav);
    take();
    a->presentViewController(b, false, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(nav->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), nav.get());
    EXPECT_EQ(window->topViewController(), b.get());
    // One presentation at a time.
    nav->presentViewController(c, false);
    EXPECT_FALSE(c->isViewLoaded());
    // The presented screen can present in turn; dismissing from the bottom takes both.
    b->presentViewController(c, false);
    EXPECT_EQ(window->topViewController(), c.get());
    take();
    nav->dismissViewController(false);
    EXPECT_EQ(window->topViewController(), nav.get());
    EXPECT_EQ(take(), (std::vector<std::string>{"C.willDisappear", "A.willAppear", "A.didAppear",
                                                "C.didDisappear"}));
    EXPECT_EQ(driver.topViewController(), a.get());
}

TEST_F(ControllerTest, AlertsPresentOverTheScreenWithoutHidingIt) {
    auto a = make("A");
    auto window = showWindow(a);
    take();
    auto alert = AlertController::make("T", "M");
    alert->addAction(AlertAction::make("OK", AlertActionStyle::Default));
    a->presentViewController(alert, false);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(a->view()->window());
    EXPECT_TRUE(driver.pressAlertButton("OK"));
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(a->presentedViewController());
}

TEST_F(ControllerTest, TabBarHidesWhileAScreenPushedFromTheListAsksForIt) {
    auto list = make("List"), detail = make("Detail"), deeper = make("Deeper");
    auto nav = std::make_shared<NavigationController>(list);
    auto tab = std::make_shared<TabBarController>();
    tab->setViewControllers({nav, std::make_shared<NavigationController>(make("Other"))});
    auto window = showWindow(tab);
    EXPECT_FALSE(tab->isTabBarHidden());
    // The list sets the flag on itself around the push, as the camera list does.
    list->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(detail, true);
    list->setHidesBottomBarWhenPushed(false);
    EXPECT_TRUE(tab->isTabBarHidden());
    EXPECT_TRUE(tab->tabBar()->isHidden());
    nav->pushViewController(deeper, false);
    EXPECT_FALSE(tab->isTabBarHidden());  // nobody in the stack asks any more
    detail->setHidesBottomBarWhenPushed(true);
    nav->popViewController(false);
    EXPECT_TRUE(tab->isTabBarHidden());
    nav->popViewController(false);
    EXPECT_FALSE(tab->isTabBarHidden());
    EXPECT_EQ(nav->topViewController(), list.get());
}

class TabDelegate : public TabBarControllerDelegate {
  public:
    bool tabBarControllerShouldSelect(TabBarController&, ViewController& vc) override {
        return &vc != refused;
    }
    void tabBarControllerDidSelect(TabBarController& tab, ViewController&) override {
        selections.push_back(tab.selectedIndex());
    }
    ViewController* refused = nullptr;
    std::vector<size_t> selections;
};

TEST_F(ControllerTest, TabTapsReachTheDelegateEveryTime) {
    auto first = std::make_shared<NavigationController>(make("One"));
    first->viewControllers()[0]->setTitle("我的摄像机");
    auto second = make("Two");
    second->tabBarItem().setTitle("发现");
    auto third = make("Three");
    third->tabBarItem().setTitle("相册");
    auto tab = std::make_shared<TabBarController>();
    tab->setViewControllers({first, second, third});
    auto d = std::make_shared<TabDelegate>();
    d->refused = third.get();
    tab->setDelegate(d);
    auto window = showWindow(tab);

    first->pushViewController(make("Deep"), false);
    EXPECT_TRUE(driver.tap("发现"));
    EXPECT_EQ(tab->selectedIndex(), 1u);
    EXPECT_TRUE(driver.tapTab(1));    // the selected tab: still told
    EXPECT_TRUE(driver.tap("相册"));  // the tab takes the touch, but the delegate refuses it
    EXPECT_EQ(tab->selectedIndex(), 1u);
    EXPECT_TRUE(driver.tapTab(0));
    EXPECT_EQ(first->viewControllers().size(), 2u);  // a switch keeps the stack
    EXPECT_TRUE(driver.tapTab(0));                   // a tap on the selected one goes back
    EXPECT_EQ(first->viewControllers().size(), 1u);
    EXPECT_EQ(d->selections, (std::vector<size_t>{1, 1, 0, 0}));
    tab->setSelectedIndex(2);  // from code: the delegate hears nothing
    tab->setSelectedIndex(7);  // out of range: ignored
    EXPECT_EQ(tab->selectedIndex(), 2u);
    EXPECT_EQ(d->selections.size(), 4u);
}

TEST_F(ControllerTest, NavigationBarShowsTheTopScreensItems) {
    auto a = make("A"), b = make("B");
    a->setTitle("首页");
    b->navigationItem().setTitle("详情");
    auto nav = std::make_shared<NavigationController>(a);
    auto window = showWindow(nav);
    int saved = 0;
    nav->pushViewController(b, false);
    b->navigationItem().setRightBarButtonItems(
        {BarButtonItem::fixedSpace(-10), BarButtonItem::withTitle("保存", [&] { ++saved; })});
    EXPECT_TRUE(driver.find("详情"));
    EXPECT_TRUE(driver.tap("保存"));
    EXPECT_EQ(saved, 1);
    // The right item sits 10 points nearer the edge than without the space.
    View* save = driver.find("保存");
    EXPECT_NEAR(save->frame().maxX(), 375 - 8 + 10, 1e-9);
    // The back button reads the previous title and pops.
    ASSERT_TRUE(nav->navigationBar()->backButton());
    EXPECT_TRUE(driver.tap("首页"));
    EXPECT_EQ(nav->topViewController(), a.get());
    EXPECT_EQ(nav->navigationBar()->backButton(), nullptr);

    // A left item of its own replaces the back button; hidden back buttons stay away.
    nav->pushViewController(b, false);
    auto custom = std::make_shared<Button>(ButtonType::Custom, Rect(0, 0, 17, 17));
    custom->setTitle("<");
    b->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(custom));
    EXPECT_EQ(nav->navigationBar()->backButton(), nullptr);
    EXPECT_EQ(custom->superview(), nav->navigationBar());
    b->navigationItem().setLeftBarButtonItems({});
    b->navigationItem().setHidesBackButton(true);
    EXPECT_EQ(nav->navigationBar()->backButton(), nullptr);

    // A hidden bar, and an opaque one that pushes the content down.
    nav->setNavigationBarHidden(true);
    EXPECT_FALSE(driver.find("详情"));
    nav->setNavigationBarHidden(false);
    nav->navigationBar()->setTranslucent(false);
    driver.layout();
    EXPECT_EQ(b->view()->convertRect(b->view()->bounds(), nullptr).y(), 64);
}

TEST_F(ControllerTest, HigherWindowsCoverLowerOnes) {
    auto main = make("Main");
    auto button = std::make_shared<Button>(ButtonType::System, Rect(10, 100, 100, 40));
    button->setTitle("Under");
    int taps = 0;
    button->addAction(ControlEventTouchUpInside, [&] { ++taps; });
    main->view()->addSubview(button);
    auto mainWindow = showWindow(main);
    auto lock = std::make_shared<Window>();
    lock->setWindowLevel(kWindowLevelAlert);
    lock->setRootViewController(make("Lock"));
    lock->makeKeyAndVisible();
    EXPECT_EQ(Application::shared().keyWindow(), lock.get());
    EXPECT_EQ(Application::shared().windows(),
              (std::vector<Window*>{mainWindow.get(), lock.get()}));
    EXPECT_FALSE(driver.tap(button.get()));
    lock->setWindowLevel(kWindowLevelNormal);
    EXPECT_FALSE(driver.tap(button.get()));  // same level, shown later: still in front
    lock->setHidden(true);
    mainWindow->makeKeyAndVisible();
    EXPECT_TRUE(driver.tap(button.get()));
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(mainWindow->isKeyWindow());
}

class AppDelegate : public ApplicationDelegate {
  public:
    bool didFinishLaunching(Application&, const Value& options) override {
        log.push_back("launch " + options["remote"].describe());
        return true;
    }
    void willResignActive(Application&) override { log.push_back("resign"); }
    void didEnterBackground(Application&) override { log.push_back("background"); }
    void willEnterForeground(Application&) override { log.push_back("foreground"); }
    void didBecomeActive(Application&) override { log.push_back("active"); }
    bool openURL(Application&, const std::string& url, const std::string&) override {
        log.push_back("open " + url);
        return url.rfind("wx", 0) == 0;
    }
    std::vector<std::string> log;
};

TEST_F(ControllerTest, ApplicationRecordsWhatItAsksOfTheSystem) {
    auto& app = Application::shared();
    auto d = std::make_shared<AppDelegate>();
    app.setDelegate(d);
    EXPECT_TRUE(app.launch(Value{{"remote", 1}}));
    app.enterBackground();
    app.becomeActive();
    EXPECT_EQ(d->log, (std::vector<std::string>{"launch 1", "active", "resign", "background",
                                                "foreground", "active"}));
    EXPECT_TRUE(app.handleOpenURL("wx123://x"));
    EXPECT_FALSE(app.handleOpenURL("other://x"));

    app.setBadgeNumber(1);
    app.setBadgeNumber(0);
    EXPECT_EQ(app.badgeHistory(), (std::vector<int64_t>{1, 0}));
    EXPECT_TRUE(app.openURL("https://example.test/app"));
    app.setCanOpenURLHandler([](const std::string& url) { return url.rfind("https:", 0) == 0; });
    EXPECT_FALSE(app.openURL("weixin://"));
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://example.test/app"}));
}

TEST_F(ControllerTest, AnOpenerGetsTheAddressAndOneThatCannotOpenItIsTold) {
    auto& app = Application::shared();
    // Headless the address is only recorded.
    EXPECT_TRUE(app.openURL("https://example.test/a"));
    drain();
    EXPECT_FALSE(driver.topAlert());

    std::vector<std::string> handed;
    std::function<void(bool)> answer;
    app.setURLOpener([&](const std::string& url, std::function<void(bool)> done) {
        handed.push_back(url);
        answer = std::move(done);
    });
    EXPECT_TRUE(app.openURL("https://example.test/b"));
    ASSERT_TRUE(answer);
    answer(true);
    drain();
    EXPECT_FALSE(driver.topAlert());

    // A failure answered from another thread reaches the person on the main loop.
    EXPECT_TRUE(app.openURL("https://example.test/c"));
    std::thread([done = std::move(answer)] { done(false); }).join();
    EXPECT_FALSE(driver.topAlert()) << "not from the opener's thread";
    drain();
    auto alert = driver.topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "无法打开网页");
    EXPECT_EQ(alert->alertMessage(), "未能在浏览器中打开此网页。");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"好"});
    ASSERT_TRUE(driver.pressAlertButton("好"));
    EXPECT_FALSE(driver.topAlert());

    // An address no opener takes never reaches it, and is told as well.
    app.setCanOpenURLHandler([](const std::string& url) { return url.rfind("https:", 0) == 0; });
    EXPECT_FALSE(app.openURL("weixin://x"));
    drain();
    ASSERT_TRUE(driver.topAlert());
    EXPECT_EQ(driver.topAlert()->alertTitle(), "无法打开网页");
    EXPECT_EQ(handed,
              (std::vector<std::string>{"https://example.test/b", "https://example.test/c"}));
    EXPECT_EQ(app.openedURLs(),
              (std::vector<std::string>{"https://example.test/a", "https://example.test/b",
                                        "https://example.test/c"}));
}

// The desktop's opener is a program: its exit tells whether it opened the address.
TEST_F(ControllerTest, TheDesktopOpenerRunsTheProgramAndAnswersByItsExit) {
    const auto written = home() / "opened.txt";
    auto program = [&](const std::string& name, int exitCode) {
        const auto path = home() / name;
        std::ofstream(path) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << written.string() << "'\nexit "
                            << exitCode << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    };
    struct Case {
        std::string program;
        bool opens;
    };
    const Case cases[] = {
        {program("opens", 0), true},
        {program("fails", 4), false},
        {(home() / "missing").string(), false},
    };
    const std::string url = "https://example.test/find?x=1&y='2'";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        std::filesystem::remove(written);
        std::atomic<int> answered{-1};
        desktopURLOpener(c.program)(url, [&](bool opened) { answered = opened ? 1 : 0; });
        ASSERT_TRUE(runUntil([&] { return answered >= 0; }, 10));
        EXPECT_EQ(answered == 1, c.opens);
        if (std::filesystem::exists(home() / std::filesystem::path(c.program).filename())) {
            std::ifstream in(written);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), url)
                << "the address reaches the program as one argument";
        }
    }
    // Only web pages go to the browser's opener: any other address is answered as not
    // opened, and the program never runs.
    for (const std::string other :
         {"file:///etc/passwd", "ssh://example.test", "okavo-update://1.0", "example.test/app",
          "javascript:alert('http://example.test')", " https://example.test", ""}) {
        SCOPED_TRACE(other);
        std::filesystem::remove(written);
        std::atomic<int> answered{-1};
        desktopURLOpener(program("opens", 0))(other,
                                              [&](bool opened) { answered = opened ? 1 : 0; });
        ASSERT_TRUE(runUntil([&] { return answered >= 0; }, 10));
        EXPECT_EQ(answered, 0);
        EXPECT_FALSE(std::filesystem::exists(written)) << "the opener ran";
    }
}

}  // namespace
}  // namespace platform::uitest
