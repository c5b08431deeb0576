// A small app built on the screen layer — a sign-in form and a camera list in a tab bar —
// driven end to end the way a person would use it.
#include <gtest/gtest.h>

#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/refresh.h"
#include "platform/ui/resources.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

// The camera list, which is its table's data source and delegate as well. A pull on the header
// calls fetch, which adds a name to "cameras" and reloads; choosing a row leads through an alert
// to a short message.
class CameraListScreen : public ViewController,
                         public TableViewDataSource,
                         public TableViewDelegate {
  public:
    void viewDidLoad() override {
        setTitle("我的摄像机");
        view()->setBackgroundColor(Color::rgb255(223, 226, 231));
        table = std::make_shared<TableView>(view()->bounds(), TableViewStyle::Plain);
        table->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        table->setDataSource(sharedAs<TableViewDataSource>());
        table->setDelegate(sharedAs<TableViewDelegate>());
        // The name must be the same as the one asked for in tableViewCellForRow, since that is how
        // the table knows which maker to use.
        table->registerCell("CameraCell", [] {
            return std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "CameraCell");
        });
        // The screen holds the table and the table its header, so a strong pointer in the header's
        // action would close a circle and keep the screen alive.
        std::weak_ptr<CameraListScreen> weak =
            std::static_pointer_cast<CameraListScreen>(sharedAs<ViewController>());
        table->setRefreshHeader(RefreshHeader::withAction([weak] {
            if (auto self = weak.lock()) self->fetch();
        }));
        view()->addSubview(table);
    }
    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        ++appearances;
    }
    // The "server" answers a second later on the main loop.
    void fetch() {
        // The screen may be gone when the second is over; the answer is then dropped.
        std::weak_ptr<CameraListScreen> weak =
            std::static_pointer_cast<CameraListScreen>(sharedAs<ViewController>());
        mainQueue().after(1.0, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // The number is worked out before the name is added, so an empty list gets "摄像机 1" and
            // the next fetch "摄像机 2".
            self->cameras.push_back("摄像机 " + std::to_string(self->cameras.size() + 1));
            // The reload comes after the name is added, so that the table counts the new row.
            self->table->reloadData();
            self->table->refreshHeader()->endRefreshing();
        });
    }
    int tableViewNumberOfRows(TableView&, int) override { return int(cameras.size()); }
    std::shared_ptr<TableViewCell> tableViewCellForRow(TableView& t, IndexPath p) override {
        auto cell = t.dequeueReusableCell("CameraCell");
        // A row past the end of the list still gets a cell, but its texts are not set here.
        if (p.row < int(cameras.size())) {
            cell->textLabel()->setText(cameras[size_t(p.row)]);
            cell->detailTextLabel()->setText("在线");
        }
        return cell;
    }
    double tableViewHeightForRow(TableView&, IndexPath) override {
        // A 16:9 picture as wide as a 375-point screen less 16, plus 65 points: 359 * 9 / 16 + 65
        // = 266.9375. The table's real width plays no part.
        return (375 - 16) * 9.0 / 16 + 65;
    }
    void tableViewDidSelectRow(TableView& t, IndexPath p) override {
        // This comes before the range check, so the row does not stay selected even when nothing
        // is opened.
        t.deselectRow(p, true);
        if (p.row >= int(cameras.size())) return;
        // A copy, because the list may change while the alert waits for its answer.
        std::string name = cameras[size_t(p.row)];
        auto alert = AlertController::make("打开摄像机", "要观看“" + name + "”吗？");
        std::weak_ptr<CameraListScreen> weak =
            std::static_pointer_cast<CameraListScreen>(sharedAs<ViewController>());
        alert->addAction(AlertAction::make("取消", AlertActionStyle::Cancel));
        alert->addAction(AlertAction::make(Resources::localizedString("OK"),
                                           AlertActionStyle::Default, [weak, name](AlertAction&) {
                                               auto self = weak.lock();
                                               if (!self) return;
                                               auto hud =
                                                   ProgressHUD::showHUDAddedTo(self->view(), true);
                                               hud->setMode(ProgressHUDMode::Text);
                                               hud->setDetailsLabelText("正在打开" + name);
                                               // Once its two seconds are over the message also
                                               // leaves the view, so messages do not pile up there.
                                               hud->setRemoveFromSuperViewOnHide(true);
                                               hud->hide(true, 2);
                                           }));
        // The buttons appear in the order they were added, cancel first, which the test below
        // relies on.
        presentViewController(alert, true);
    }

    std::vector<std::string> cameras;
    std::shared_ptr<TableView> table;
    int appearances = 0;
};

// The sign-in form. The button and the return key on the password both end in signIn, which checks
// the input, shows a spinner and calls signedIn when the answer comes.
class SignInScreen : public ViewController, public TextFieldDelegate {
  public:
    // Set by whoever shows the form and called after a successful sign-in; it may be left empty.
    std::function<void()> signedIn;

    void viewDidLoad() override {
        setTitle("登录");
        name = std::make_shared<TextField>(Rect(20, 100, 335, 44));
        name->setPlaceholder("手机号/邮箱");
        name->setReturnKeyType(ReturnKeyType::Next);
        // Both fields report to this screen, so the delegate methods below compare the field with
        // "name" to tell them apart.
        name->setDelegate(sharedAs<TextFieldDelegate>());
        password = std::make_shared<TextField>(Rect(20, 150, 335, 44));
        password->setPlaceholder("密码");
        password->setSecureTextEntry(true);
        password->setReturnKeyType(ReturnKeyType::Go);
        password->setDelegate(sharedAs<TextFieldDelegate>());
        login = std::make_shared<Button>(ButtonType::Custom, Rect(20, 220, 335, 44));
        // The space sets the button's text apart from the screen's title "登录", so a search for one
        // does not find the other.
        login->setTitle("登 录");
        login->setBackgroundImage(Image::named("tabbar_back_white")->resizable({2, 2, 2, 2}));
        // The screen holds the button, so its action must not hold the screen in return.
        std::weak_ptr<SignInScreen> weak =
            std::static_pointer_cast<SignInScreen>(sharedAs<ViewController>());
        login->addAction(ControlEventTouchUpInside, [weak] {
            if (auto self = weak.lock()) self->signIn();
        });
        for (auto& v : std::vector<std::shared_ptr<View>>{name, password, login})
            view()->addSubview(v);
    }
    // Names are at most 11 characters (a phone number).
    bool textFieldShouldChangeCharacters(TextField& f, TextRange r, const std::string& s) override {
        if (&f != name.get()) return true;
        // The length the text would have after the edit, in UTF-16 units. With 11 characters
        // present, adding one gives 11 - 0 + 1 = 12 and is refused, while replacing one gives 11 -
        // 1 + 1 = 11 and is allowed.
        return text::utf16Length(f.text()) - r.length + text::utf16Length(s) <= 11;
    }
    bool textFieldShouldReturn(TextField& f) override {
        if (&f == name.get()) {
            password->becomeFirstResponder();
        } else {
            // The keyboard goes first, so it is away even when signIn turns the password down.
            view()->endEditing(true);
            signIn();
        }
        return true;
    }
    void toast(const std::string& message) {
        // An earlier message is dropped at once, because "hud" is about to point to the new one.
        if (hud) hud->hide(false);
        hud = ProgressHUD::showHUDAddedTo(view(), true);
        hud->setMode(ProgressHUDMode::Text);
        hud->setDetailsLabelText(message);
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(true, 2);
    }
    void signIn() {
        // The name is checked before the password, so an empty form complains about the account.
        if (name->text().empty()) return toast("请输入账号");
        if (password->text().size() < 6) return toast("密码长度不对");
        if (hud) hud->hide(false);
        // No mode and no delay are set: it stays a spinner until the answer below hides it.
        hud = ProgressHUD::showHUDAddedTo(view(), true);
        hud->setRemoveFromSuperViewOnHide(true);
        std::weak_ptr<SignInScreen> weak =
            std::static_pointer_cast<SignInScreen>(sharedAs<ViewController>());
        mainQueue().after(1.5, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // The spinner is hidden before signedIn runs, as that may replace the whole screen.
            // The locked "self" keeps this object alive until the call returns.
            self->hud->hide(true);
            if (self->signedIn) self->signedIn();
        });
    }

    std::shared_ptr<TextField> name, password;
    std::shared_ptr<Button> login;
    // The last message or spinner shown; null until there has been one.
    std::shared_ptr<ProgressHUD> hud;
};

class ExampleScreenTest : public UiTest {};

TEST_F(ExampleScreenTest, SignInThenBrowseTheCameraList) {
    auto signInScreen = std::make_shared<SignInScreen>();
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::white(240.0 / 255));
    auto list = std::make_shared<CameraListScreen>();
    auto tabs = std::make_shared<TabBarController>();
    auto cameraTab = std::make_shared<NavigationController>(list);
    // An opaque bar, as the app's own: the list starts under it, so the header a pull
    // brings down shows below the bar, not behind it.
    cameraTab->navigationBar()->setTranslucent(false);
    cameraTab->setTabBarItem(std::make_shared<TabBarItem>(
        "我的摄像机", Image::named("tabBar_mycamera"), Image::named("tabBar_mycamera_sel"), 1));
    auto albumTab = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    albumTab->setTabBarItem(std::make_shared<TabBarItem>(
        "我的相册", Image::named("tabBar_snaps.png"), Image::named("tabBar_snaps_sel.png"), 2));
    tabs->setViewControllers({cameraTab, albumTab});
    // The window holds the form through its root controller and the form holds this callback, so a
    // strong pointer to the window would close a circle.
    std::weak_ptr<Window> weakWindow = window;
    signInScreen->signedIn = [weakWindow, tabs] {
        if (auto w = weakWindow.lock()) w->setRootViewController(tabs);
    };
    window->setRootViewController(std::make_shared<NavigationController>(signInScreen));
    window->makeKeyAndVisible();
    driver.settle();
    // The tree is written out here, once, so a later failure shows the screen as it was at the
    // start.
    SCOPED_TRACE(driver.dumpTree());

    // The form checks its input before it asks anybody.
    ASSERT_TRUE(driver.tap("登 录")) << driver.dumpTree();
    EXPECT_EQ(driver.currentToast(), "请输入账号");
    // As long as the toast's delay; the time passes on the driver's clock.
    driver.advance(2);
    EXPECT_EQ(driver.currentToast(), "");

    // Typing: the name stops at 11 characters; return moves on to the password.
    View* nameField = driver.find("手机号/邮箱");
    ASSERT_TRUE(nameField);
    // Thirteen digits: the first eleven fit, the last two are refused one by one, and the line
    // break acts as the return key.
    EXPECT_TRUE(driver.type(nameField, "1380013800099\n"));
    EXPECT_EQ(signInScreen->name->text(), "13800138000");
    EXPECT_TRUE(signInScreen->password->isFirstResponder());
    // Five characters, one short of the least length; the return key starts the sign-in that
    // refuses them.
    EXPECT_TRUE(driver.type(signInScreen->password.get(), "12345\n"));
    EXPECT_EQ(driver.currentToast(), "密码长度不对");
    EXPECT_FALSE(Keyboard::isShown());
    // The message covers the form until it goes.
    EXPECT_FALSE(driver.type(signInScreen->password.get(), "6"));
    driver.advance(2);

    // A good password: the spinner shows and blocks the form until the answer comes.
    EXPECT_TRUE(driver.type(signInScreen->password.get(), "123456\n"));
    // Had the new typing been added to the old, the text would be "12345123456".
    EXPECT_EQ(signInScreen->password->text(), "123456");  // the secure field started over
    ASSERT_TRUE(driver.currentHud());
    EXPECT_EQ(driver.currentHud()->mode(), ProgressHUDMode::Indeterminate);
    EXPECT_FALSE(driver.tap("登 录"));
    // Exactly the delay in signIn, after which signedIn puts the tab bar in the window.
    driver.advance(1.5);
    EXPECT_EQ(window->rootViewController(), tabs);
    EXPECT_EQ(driver.topViewController(), list.get());
    EXPECT_FALSE(driver.find("登 录"));

    // The list starts empty; pulling it down fetches; the header stays until the answer.
    EXPECT_TRUE(driver.find("我的摄像机"));
    EXPECT_TRUE(driver.pullToRefresh(list->table.get()));
    EXPECT_TRUE(list->table->refreshHeader()->isRefreshing());
    EXPECT_TRUE(driver.find("正在刷新…"));
    // The delay in fetch; until then the header must stay in its refreshing state.
    driver.advance(1);
    EXPECT_FALSE(list->table->refreshHeader()->isRefreshing());
    EXPECT_EQ(list->table->contentInset().top, 0);
    EXPECT_TRUE(driver.find("摄像机 1"));
    // A second pull shows that ending the first refresh left the header ready to fire again.
    EXPECT_TRUE(driver.pullToRefresh(list->table.get()));
    driver.advance(1);
    EXPECT_TRUE(driver.find("摄像机 2"));

    // A row asks before it opens; the answer shows for two seconds.
    ASSERT_TRUE(driver.tap("摄像机 2"));
    ASSERT_TRUE(driver.topAlert());
    EXPECT_EQ(driver.topAlert()->alertMessage(), "要观看“摄像机 2”吗？");
    // The second title comes from the string resources under the key "OK", not from a text in the
    // screen.
    EXPECT_EQ(driver.topAlert()->buttonTitles(), (std::vector<std::string>{"取消", "确定"}));
    EXPECT_TRUE(driver.pressAlertButton("确定"));
    EXPECT_EQ(driver.currentToast(), "正在打开摄像机 2");
    driver.advance(2);
    EXPECT_EQ(driver.currentToast(), "");

    // Switching tabs and back shows the list again.
    int before = list->appearances;
    EXPECT_TRUE(driver.tap("我的相册"));
    EXPECT_TRUE(driver.tap("我的摄像机"));
    // Compared with the count taken just before, so how often the list appeared earlier does not
    // matter; coming back must count once.
    EXPECT_EQ(list->appearances, before + 1);
    EXPECT_NE(driver.dumpTree().find("\"摄像机 1\""), std::string::npos);
}

}  // namespace
}  // namespace platform::uitest
