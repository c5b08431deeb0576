// The account page, the nickname editors, the change-password screen and the
// account-and-security page, driven like a finger would against the simulated user centre:
// local checks that send nothing, the changes that reach the user centre, the gesture
// password switched and changed after a password check, and the log-out.

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/account/ov_about_me_view_controller.h"
#include "app/account/ov_account_pages.h"
#include "app/account/ov_pattern_lock_view_controller.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "platform/device/network_status.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/graphics.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/account-pages/refused_user_rows.h"
#include "tests/service-client/push_fixture.h"
#include "tests/ui/screen_pictures.h"

namespace {

// The script's `times` stays at its default of 1, so only the next matching request is refused and
// a retry is answered normally.
sim::UCScript refusal(int errnoValue, std::string errmsg) {
    sim::UCScript script;
    script.fault = sim::UCFault::Refuse;
    script.errnoValue = errnoValue;
    script.errmsg = std::move(errmsg);
    return script;
}

using servicetest::kAccount;
using servicetest::kPassword;
using testing::ElementsAre;

// Initialised before main, so the hook is in place before the first test runs. The constant is
// there only to make that call happen.
const bool picturesOnFailure = platform::uitest::installScreenPicturesOnFailure();

// Expected texts go through the app's own lookup, so those tests follow the string table and not
// one wording.
std::string L(const char* key) {
    return OVLocalized(key);
}

class PagesTest : public servicetest::PushClientTest {
  protected:
    void SetUp() override {
        PushClientTest::SetUp();
        // The pictures are drawn with the real fonts, so the pages are laid out with them.
        platform::useFontTextMeasurer();
    }

    void TearDown() override {
        // The window and the stack go first, while the base fixture is still set up. The text
        // measurer is not a member of the fixture and would outlive the test, so it is taken back
        // by hand.
        window_.reset();
        nav_.reset();
        platform::setTextMeasurer(nullptr);
        PushClientTest::TearDown();
    }

    // `page` pushed over a root screen, as the More page pushes it.
    void show(std::shared_ptr<platform::ViewController> page) {
        // The plain root screen underneath is what a page returns to when it leaves, so a stack of
        // one screen means that the page has gone. Each call replaces the window and the stack of
        // the call before.
        nav_ = std::make_shared<OVNavigationController>(std::make_shared<OVBaseViewController>());
        window_ = std::make_shared<platform::Window>();
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        nav_->pushViewController(std::move(page), false);
        driver.settle();
    }

    // `root` alone in the key window, as the app shows a screen over everything.
    void showAlone(std::shared_ptr<platform::ViewController> root) {
        // Leaves nav_ alone, so top() works after this only when the caller has set nav_ itself.
        window_ = std::make_shared<platform::Window>();
        window_->setRootViewController(std::move(root));
        window_->makeKeyAndVisible();
        driver.settle();
    }

    // The gesture lock asking for the account's pattern, as the app shows it at launch.
    std::shared_ptr<OVPatternLockViewController> showVerifyingLock() {
        auto lock =
            OVPatternLockViewController::initWithStyle(OVPatternLockViewController::kStyleVerify);
        lock->setStatus(OVPatternLockViewController::kStatusVerify);
        showAlone(lock);
        return lock;
    }

    // Null when the top screen is of another type, so callers assert before they use it. The
    // pointer owns nothing and is good only as long as something else, such as the stack, holds
    // the screen.
    template <class T>
    T* top() {
        driver.settle();
        return dynamic_cast<T*>(nav_->topViewController());
    }

    // Pumps until the spinner has gone and a toast or screen change shows the answer.
    void waitAnswer(platform::ViewController& screen) {
        // The screen must derive from OVBaseViewController, whose hud() is polled below. A failed
        // ASSERT here leaves only this helper, and the calling test goes on.
        auto* base = dynamic_cast<OVBaseViewController*>(&screen);
        ASSERT_TRUE(runUntil(
            [&] {
                driver.settle();
                const auto& hud = base->hud();
                // Done when there is no HUD, when it has finished, or when it no longer spins, as
                // when it has turned into a message. With no spinner at all the first check
                // succeeds, so this can also be called after actions that send nothing.
                return !hud || hud->isFinished() ||
                       hud->mode() != platform::ProgressHUDMode::Indeterminate;
            },
            20.0))
            << driver.dumpTree();
    }

    size_t ucCalls(const std::string& method) const { return uc_.requests(method).size(); }

    // Settles first so that the picture shows the finished layout. An empty result marks the test
    // as failed but does not end it.
    void savePicture(const std::string& name) {
        driver.settle();
        EXPECT_FALSE(platform::saveScreenPicture(name).empty()) << name;
    }

    platform::TestDriver driver;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<OVNavigationController> nav_;
};

// ---- Account page and nickname editors --------------------------------------------------

TEST_F(PagesTest, TheAccountPageChangesTheNicknameAndShowsItWhenTheEditorIsDone) {
    loginFully();
    show(OVUserCountManageController::openAccountPage());
    auto* page = top<OVUserCountManageController>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), "我的Tessel账号");
    EXPECT_EQ(page->nickNameBtn()->currentTitle(), "Neo");
    savePicture("account_page");

    ASSERT_TRUE(driver.tap(page->nickNameBtn()));
    auto* editor = top<OVSettingUserNameController>();
    ASSERT_NE(editor, nullptr) << driver.dumpTree();
    EXPECT_TRUE(editor->hidesBottomBarWhenPushed());
    EXPECT_EQ(editor->nameTextField()->text(), "Neo");
    EXPECT_TRUE(editor->nameTextField()->isFirstResponder());
    savePicture("account_nickname_editor");

    ASSERT_TRUE(driver.clearText(editor->nameTextField()));
    ASSERT_TRUE(driver.type(editor->nameTextField(), "Trinity"));
    ASSERT_TRUE(driver.tap("保存"));
    waitAnswer(*editor);
    EXPECT_EQ(driver.currentToast(), L("ok to change nick name"));
    // The new name is checked in three places: in the user centre's own record, on the button of
    // the page underneath, and in the value that page holds.
    EXPECT_EQ(uc_.account(kAccount)->nickname, "Trinity");
    EXPECT_EQ(page->nickNameBtn()->currentTitle(), "Trinity");
    EXPECT_EQ(page->nickName(), "Trinity");
    // The editor leaves two seconds later.
    advance(1.9);
    // The two checks bracket the delay: after 1.9 seconds the editor is still there, and 0.2
    // seconds later, at 2.1, it has gone.
    EXPECT_EQ(top<OVSettingUserNameController>(), editor);
    advance(0.2);
    EXPECT_EQ(top<OVUserCountManageController>(), page);
}

TEST_F(PagesTest, NicknamesThatAreRefusedLocallySendNothing) {
    loginFully();
    show(OVUserCountManageController::openAccountPage());
    ASSERT_TRUE(driver.tap(top<OVUserCountManageController>()->nickNameBtn()));
    auto* editor = top<OVSettingUserNameController>();
    ASSERT_NE(editor, nullptr);
    struct Case {
        std::string typed;
        std::string toast;
    };
    // Each text trips a different check. "Neo" is the current nickname, "tesselu_me" shows that
    // the prefix is matched whatever its case, and the eight Chinese characters are too long for
    // 2-14 because they count for more than one each.
    const Case cases[] = {
        {"", "昵称不能为空"},
        {"Neo", "昵称未修改"},
        {"12345", L("nick name cann't be all digits")},
        {"tesselu_me", L("nick name cann't not begin with TesselU")},
        {"一二三四五六七八", L("nick name length should be 2-14")},
        {"   ", L("nick name should be in valid characters")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        editor->nameTextField()->setText(c.typed);
        ASSERT_TRUE(driver.tap("保存"));
        EXPECT_EQ(driver.currentToast(), c.toast);
        // Gives the toast time to go, so the next case does not read this one's.
        advance(3);
    }
    // Counted once after the loop, so a request from any of the cases would show here.
    EXPECT_EQ(ucCalls("UserIntf.modifyNickName"), 0u);
}

TEST_F(PagesTest, ARefusedNicknameShowsTheUserCentresMessageAndKeepsTheEditor) {
    loginFully();
    show(OVUserCountManageController::openAccountPage());
    ASSERT_TRUE(driver.tap(top<OVUserCountManageController>()->nickNameBtn()));
    auto* editor = top<OVSettingUserNameController>();
    uc_.script("UserIntf.modifyNickName", refusal(1207, "昵称已被占用"));
    editor->nameTextField()->setText("Morpheus");
    ASSERT_TRUE(driver.tap("保存"));
    waitAnswer(*editor);
    EXPECT_EQ(driver.currentToast(), "昵称已被占用");
    // A successful save closes the editor after two seconds. Waiting three shows that the refusal
    // did not start that timer.
    advance(3);
    EXPECT_EQ(top<OVSettingUserNameController>(), editor);
    // The refused name stays in the field, so the user can change it and try again.
    EXPECT_EQ(editor->nameTextField()->text(), "Morpheus");
}

TEST_F(PagesTest, TheLayoutEditorLimitsTypingByWeightedLength) {
    // The length counts the non-zero bytes of each UTF-16 unit: "a" is 00 61 and counts one, while
    // 二 is 4E 8C and counts two, so "二三" gives 4.
    EXPECT_EQ(OVSettingUserNameViewController::lenghtWithString("abc"), 3u);
    EXPECT_EQ(OVSettingUserNameViewController::lenghtWithString("二三"), 4u);
    // A zero byte in the unit counts once: U+4E00 and U+0100.
    EXPECT_EQ(OVSettingUserNameViewController::lenghtWithString("一\xC4\x80"), 2u);
    // This one counts characters, not weight: 一 adds a full one here although its length above is
    // only 1.
    EXPECT_EQ(OVSettingUserNameViewController::stringhasZH("a一b二"), 2u);

    loginFully();
    auto editor = OVSettingUserNameViewController::initWithNibName();
    show(editor);
    EXPECT_EQ(editor->textName()->text(), "Neo");
    // The navigation bar takes the top 64 points, so the field starts 10 below it.
    EXPECT_EQ(editor->constraintTop()->constant(), 10 + 64);
    savePicture("account_nickname_layout_editor");

    // The language is set through a static function and so outlives this editor. The test puts it
    // back to en-US once the typing part is over.
    OVSettingUserNameViewController::setKeyboardPrimaryLanguage("en-US");
    ASSERT_TRUE(driver.clearText(editor->textName()));
    ASSERT_TRUE(driver.type(editor->textName(), "abcdefghijklmn"));
    EXPECT_EQ(editor->textName()->text(), "abcdefghijklmn");
    ASSERT_TRUE(driver.type(editor->textName(), "o"));  // the 15th unit goes again
    EXPECT_EQ(editor->textName()->text(), "abcdefghijklmn");

    OVSettingUserNameViewController::setKeyboardPrimaryLanguage("zh-Hans");
    ASSERT_TRUE(driver.clearText(editor->textName()));
    // These seven weigh 13, because 一 (4E 00) counts once and the other six twice. 八 (51 6B) would
    // bring them to 15, one over the limit of 14.
    ASSERT_TRUE(driver.type(editor->textName(), "一二三四五六七"));
    EXPECT_EQ(editor->textName()->text(), "一二三四五六七");
    ASSERT_TRUE(driver.type(editor->textName(), "八"));  // an eighth is refused
    EXPECT_EQ(editor->textName()->text(), "一二三四五六七");
    // Past 15 with a few Chinese characters the text is cut to 13 less their count.
    ASSERT_TRUE(driver.clearText(editor->textName()));
    ASSERT_TRUE(driver.type(editor->textName(), "abcdefghijklm"));
    ASSERT_TRUE(driver.paste(editor->textName(), "二三"));
    // Thirteen letters and two Chinese characters weigh 13 + 4 = 17. The cut keeps 13 - 2 = 11
    // units, which drops both pasted characters and also the letters "l" and "m".
    EXPECT_EQ(editor->textName()->text(), "abcdefghijk");
    OVSettingUserNameViewController::setKeyboardPrimaryLanguage("en-US");

    // Saving reaches the user centre and leaves after two seconds without a notification.
    int notified = 0;
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationUpdateUserName, [&](const platform::Notification&) { ++notified; });
    editor->textName()->setText("Switch");
    ASSERT_TRUE(driver.tap(L("Save")));
    waitAnswer(*editor);
    EXPECT_EQ(uc_.account(kAccount)->nickname, "Switch");
    // The editor on the account page updates that page's button, but this one posts nothing, so
    // observers of the notification are not told of the new name.
    EXPECT_EQ(notified, 0);
    advance(2.1);
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

// ---- Change password ----------------------------------------------------------------------

TEST_F(PagesTest, ThePasswordFormRefusesBadInputBeforeAnyRequest) {
    loginFully();
    auto screen = OVSettingPasswordViewController::init();
    show(screen);
    EXPECT_TRUE(screen->passwordOldText()->isFirstResponder());
    savePicture("account_password");
    struct Case {
        std::string oldPass, newPass, again, toast;
    };
    // Each row has one thing wrong, so the toast tells which check caught it. "123456" is long
    // enough and fails only as weak; "abc中文123" mixes letters and digits and fails only for its
    // Chinese characters.
    const Case cases[] = {
        {"", "abcdef12", "abcdef12", L("please input old password")},
        {kPassword, "", "abcdef12", L("password is nill")},
        {kPassword, "abcdef12", "", L("password is nill")},
        {kPassword, "abc12", "abc12", L("password length cann't fit")},
        {kPassword, "123456", "123456", L("password is weak")},
        {kPassword, "abc中文123", "abc中文123", L("password can not include chinese")},
        {kPassword, "abcdef12", "abcdef13", L("the two passwords are not the same")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newPass + "/" + c.again);
        screen->passwordOldText()->setText(c.oldPass);
        screen->passwordNewText()->setText(c.newPass);
        screen->passwordNewAgainText()->setText(c.again);
        ASSERT_TRUE(driver.tap(L("Save")));
        EXPECT_EQ(driver.currentToast(), c.toast);
        advance(3);
    }
    EXPECT_EQ(ucCalls("CommonAccount.modifyAccountPwd"), 0u);

    // The show/hide button turns all three fields together.
    for (int press = 0; press < 3; ++press) {
        ASSERT_TRUE(driver.tap(screen->seePasswordBtn()));
        // The fields start hidden, so presses 0 and 2 show the text and press 1 hides it again.
        // The button's title names what the next press will do, not the present state.
        const bool shown = press % 2 == 0;
        EXPECT_EQ(screen->seePasswordBtn()->currentTitle(), shown ? "隐藏密码" : "显示密码");
        for (auto* f : {screen->passwordOldText(), screen->passwordNewText(),
                        screen->passwordNewAgainText()}) {
            EXPECT_EQ(f->isSecureTextEntry(), !shown);
        }
    }
    // The counter adds up presses and does not go back to zero when the text is hidden.
    EXPECT_EQ(screen->seePasswordCount(), 3);
}

TEST_F(PagesTest, PasswordChangesAndTheUserCentresRefusals) {
    struct Case {
        std::string oldPass, newPass, toast;
        bool changed;
    };
    // The order matters: the last row really changes the password, after which kPassword is no
    // longer the right old one. Its toast is empty because the success branch below checks a text
    // of its own.
    const Case cases[] = {
        {"wrong-one", "abcdef12", "修改密码失败，输入的旧密码错误", false},
        {kPassword, kPassword, "新旧密码不能一致", false},
        {kPassword, "abcdef12", "", true},
    };
    loginFully();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldPass + " -> " + c.newPass);
        // Every case needs a fresh screen, since a successful change closes the one it was made
        // on.
        auto screen = OVSettingPasswordViewController::init();
        show(screen);
        screen->passwordOldText()->setText(c.oldPass);
        screen->passwordNewText()->setText(c.newPass);
        screen->passwordNewAgainText()->setText(c.newPass);
        ASSERT_TRUE(driver.tap(L("Save")));
        // The spinner must be up straight after the tap. Without it waitAnswer would return at
        // once, before the user centre has answered.
        EXPECT_NE(driver.currentHud(), nullptr);
        waitAnswer(*screen);
        if (c.changed) {
            // Gone at once; the window tells the user.
            EXPECT_EQ(nav_->viewControllers().size(), 1u);
            EXPECT_EQ(driver.currentToast(), L("ok to change password"));
        } else {
            EXPECT_EQ(driver.currentToast(), c.toast);
            EXPECT_EQ(nav_->topViewController(), screen.get());
        }
        advance(3);
    }
}

// ---- Account-and-security page --------------------------------------------------------------

class SecurityPageTest : public PagesTest {
  protected:
    OVAboutMeViewController& showSecurity() {
        // The fixture shares ownership of the page, so the returned reference stays good even
        // after the page leaves the stack, until page_ is replaced or reset.
        page_ = OVAboutMeViewController::initWithNibName();
        show(page_);
        return *page_;
    }

    // The page as the first screen of its stack.
    OVAboutMeViewController& showSecurityAsRoot() {
        page_ = OVAboutMeViewController::initWithNibName();
        // Set here because showAlone does not touch nav_, and top() reads it.
        nav_ = std::make_shared<OVNavigationController>(page_);
        showAlone(nav_);
        return *page_;
    }

    // Flips the switch and answers its password alert.
    void flipSwitch(bool on, const std::string& password, size_t button = 1) {
        // setOn alone moves the switch without asking for the password, which the tests use to
        // preset it. The action sent afterwards is what stands for the user's touch.
        page_->patternSwitch()->setOn(on);
        page_->patternSwitch()->sendActions(platform::ControlEventValueChanged);
        answerAlert(password, button);
    }

    // Button 0 cancels and button 1 confirms; the password is filled in either way. The alert must
    // have exactly one field, and that field must hide its text.
    void answerAlert(const std::string& password, size_t button) {
        driver.settle();
        auto alert = driver.topAlert();
        ASSERT_NE(alert, nullptr);
        auto fields = alert->alertTextFields();
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_TRUE(fields[0]->isSecureTextEntry());
        fields[0]->setText(password);
        ASSERT_TRUE(driver.pressAlertButton(button));
    }

    void waitPage() { waitAnswer(*page_); }

    std::shared_ptr<OVAboutMeViewController> page_;
};

TEST_F(SecurityPageTest, SwitchingOnChecksThePasswordClearsThePatternAndSetsANewOne) {
    loginFully();
    // A pattern is a number whose digits are the dots in the order they were drawn, and 0 means
    // that there is none. One is stored here so that the test can see it being cleared.
    OVUserInfo::sharedUser().setPattern(9874);
    auto& page = showSecurity();
    EXPECT_EQ(page.title(), "账号与安全");
    EXPECT_EQ(page.email()->text(), kAccount);
    EXPECT_EQ(page.cellUserName()->currentTitle(), "Neo");
    savePicture("account_security");

    flipSwitch(true, kPassword);
    waitPage();
    auto* lock = top<OVPatternLockViewController>();
    ASSERT_NE(lock, nullptr) << driver.dumpTree();
    EXPECT_EQ(lock->style(), 3u);
    EXPECT_EQ(lock->status(), 0u);
    // Switching on drops the old pattern as soon as the password is accepted, before a new one is
    // drawn. Changing the pattern, tested further down, keeps the old one until then.
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 0);
    EXPECT_TRUE(page.patternSwitch()->isOn());
    auto sent = uc_.requests("CommonAccount.checkAccountPwd");
    ASSERT_EQ(sent.size(), 1u);

    // The pattern is drawn twice, the second time to confirm it. Dots are numbered by rows of
    // three from 1, so the top row from left to right and then the middle dot give 1235.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(
            driver.panThrough(lock->plView(), {{64, 48}, {160, 48}, {256, 48}, {160, 149}}));
    }
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 1235);
    // A failed lookup turns into a null row, so the assertion below catches both an error and a
    // missing account.
    auto row = OVDBTool::findUserInfoWithUserName(std::string(kAccount)).valueOr({});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pattern(), 1235);
    EXPECT_EQ(top<OVAboutMeViewController>(), &page);
}

// The opaque views drawn after `view` that hide some of it, by name: empty when the whole
// of it shows.
std::vector<std::string> coveringViews(const platform::TestDriver& driver, platform::View* view) {
    std::vector<std::string> over;
    for (platform::View* v : driver.coveringViews(view))
        over.push_back(v->className() + " " + v->displayText());
    return over;
}

// The account shows above the panels: its picture, name and account name, none of them
// under an opaque view, whether the page was pushed or is its stack's first screen.
TEST_F(SecurityPageTest, TheAccountNameShowsAboveThePanels) {
    loginFully();
    // The two ways of showing the page are laid out separately, so each gets its own round with a
    // new window, stack and page.
    for (bool asRoot : {false, true}) {
        SCOPED_TRACE(asRoot ? "first screen of its stack" : "pushed");
        auto& page = asRoot ? showSecurityAsRoot() : showSecurity();
        driver.layout();
        ASSERT_EQ(page.email()->text(), kAccount);
        const auto& o = page.outlets();
        for (platform::View* v :
             std::vector<platform::View*>{o.email.get(), o.userImage.get(), o.userName.get()}) {
            SCOPED_TRACE(v->className());
            // Both checks are needed: a view that is not hidden can still lie under an opaque one
            // drawn after it.
            EXPECT_TRUE(v->isEffectivelyVisible());
            EXPECT_THAT(coveringViews(driver, v), testing::IsEmpty()) << driver.dumpTree();
            // On screen, under the navigation bar.
            const platform::Rect r = v->convertRect(v->bounds(), v->window());
            // The rectangle is in window coordinates, where the navigation bar ends at 64. A view
            // that starts higher would be partly behind it.
            EXPECT_GE(r.y(), 64);
            EXPECT_LE(r.maxY(), v->window()->bounds().height());
        }
        savePicture(asRoot ? "account_security_root" : "account_security_pushed");
        // Everything from this round is let go before the next, so `page` and the views taken from
        // it must not be used past this point.
        window_.reset();
        nav_.reset();
        page_.reset();
    }
}

TEST_F(SecurityPageTest, SwitchAnswersThatChangeNothingPutTheSwitchBack) {
    loginFully();
    OVUserInfo::sharedUser().setPattern(9874);
    auto& page = showSecurity();
    struct Case {
        const char* what;
        bool on;
        std::string password;
        size_t button;
        bool offline;
        std::string toast;
    };
    // Cancelling shows no toast, a password of only blanks counts as empty, and being offline is
    // noticed before anything is sent. Only the two wrong passwords get as far as the user centre.
    const Case cases[] = {
        {"cancel", true, kPassword, 0, false, ""},
        {"empty", true, " \t", 1, false, L("Password cannot be empty")},
        {"offline", true, kPassword, 1, true, "已断开与互联网的连接"},
        {"wrong", true, "not-the-password", 1, false, "密码错误"},
        {"wrong, switching off", false, "not-the-password", 1, false, "密码错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the opposite position, so the flip is a real change and "put back" means
        // !c.on. This does not open the alert.
        page.patternSwitch()->setOn(!c.on);
        // Set in every round, so the offline case does not carry over into the ones after it.
        platform::NetworkReachability::internet().setStatus(
            c.offline ? platform::NetworkStatus::NotReachable
                      : platform::NetworkStatus::ReachableViaWiFi);
        flipSwitch(c.on, c.password, c.button);
        waitPage();
        EXPECT_EQ(page.patternSwitch()->isOn(), !c.on);
        EXPECT_EQ(driver.currentToast(), c.toast);
        EXPECT_EQ(nav_->topViewController(), &page);
        EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 9874);
        advance(3);
    }
    // The reachability object is shared by the whole program, so a state left offline would reach
    // later tests.
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    // Two of them reached the user centre.
    EXPECT_EQ(ucCalls("CommonAccount.checkAccountPwd"), 2u);
}

TEST_F(SecurityPageTest, SwitchingOffWithTheRightPasswordOnlyClearsThePattern) {
    loginFully();
    OVUserInfo::sharedUser().setPattern(9874);
    auto& page = showSecurity();
    page.patternSwitch()->setOn(true);
    flipSwitch(false, kPassword);
    waitPage();
    EXPECT_FALSE(page.patternSwitch()->isOn());
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 0);
    // The page is still on top: switching off opens no set-up screen.
    EXPECT_EQ(nav_->topViewController(), &page);
    auto row = OVDBTool::findUserInfoWithUserName(std::string(kAccount)).valueOr({});
    ASSERT_TRUE(row);
    // The pattern has to be cleared in the store as well as in memory, or the old one would still
    // be in the account's row.
    EXPECT_EQ(row->pattern(), 0);
}

TEST_F(SecurityPageTest, ChangingOfflineAsksAgainTwoSecondsLaterWithAnEmptyField) {
    loginFully();
    OVUserInfo::sharedUser().setPattern(9874);
    auto& page = showSecurity();
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::NotReachable);
    ASSERT_TRUE(driver.tap(page.outlets().changeGesture.get()));
    answerAlert(kPassword, 1);
    EXPECT_EQ(driver.currentToast(), "已断开与互联网的连接");
    EXPECT_EQ(driver.topAlert(), nullptr);
    advance(1.9);
    // Nothing at 1.9 seconds and an alert at 2.1 bracket the two-second delay. The pause leaves
    // the offline toast to be read before the question comes back.
    EXPECT_EQ(driver.topAlert(), nullptr);
    advance(0.2);
    auto again = driver.topAlert();
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->alertTextFields().size(), 1u);
    // The password typed the first time is not carried over and has to be entered again.
    EXPECT_EQ(again->alertTextFields()[0]->text(), "");
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    answerAlert(kPassword, 1);
    waitPage();
    // The change keeps the old pattern until the new one is complete.
    auto* lock = top<OVPatternLockViewController>();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 9874);
    // Only the second answer counts, as the offline one was stopped before a request was made.
    EXPECT_EQ(ucCalls("CommonAccount.checkAccountPwd"), 1u);
    // Leaving the set-up with the back button returns to the first screen of the stack (here
    // the one under the page) and keeps the pattern.
    ASSERT_EQ(nav_->viewControllers().size(), 3u);
    // The back button is a custom view inside the bar item, so the tap goes to that view.
    auto back = lock->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(back && back->customView()) << driver.dumpTree();
    ASSERT_TRUE(driver.tap(back->customView().get()));
    driver.settle();
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 9874);
}

TEST_F(SecurityPageTest, TheSwitchShowsWhetherAPatternIsStored) {
    loginFully();
    OVUserInfo::sharedUser().setPattern(2589);
    // Shown as the first screen because the set-up's back button returns to the bottom of the
    // stack, which has to be this page for the last checks.
    auto& page = showSecurityAsRoot();
    EXPECT_TRUE(page.patternSwitch()->isOn());

    // Switched on from off: the set-up opens over a cleared pattern; left with the back
    // button, the page reads off again.
    OVUserInfo::sharedUser().setPattern(0);
    // Covering the page and uncovering it makes it appear again and read the stored pattern anew.
    nav_->pushViewController(std::make_shared<OVBaseViewController>(), false);
    nav_->popViewController(false);
    driver.settle();
    EXPECT_FALSE(page.patternSwitch()->isOn());
    flipSwitch(true, kPassword);
    waitPage();
    auto* lock = top<OVPatternLockViewController>();
    ASSERT_NE(lock, nullptr) << driver.dumpTree();
    auto back = lock->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(back && back->customView()) << driver.dumpTree();
    ASSERT_TRUE(driver.tap(back->customView().get()));
    EXPECT_EQ(top<OVAboutMeViewController>(), &page);
    // The old pattern was cleared before the set-up opened and no new one was drawn, so the switch
    // has to fall back to off although the password was right.
    EXPECT_FALSE(page.patternSwitch()->isOn());
}

TEST_F(SecurityPageTest, AClearTheStoreRefusesPutsTheSwitchBackAndOpensNoSetUp) {
    loginFully();
    OVUserInfo::sharedUser().setPattern(2589);
    // Saved before the refusals begin: the row must hold 2589 for the comparison at the end, and
    // this save has to succeed.
    ASSERT_TRUE(OVDBTool::saveUser(OVUserInfo::sharedUser()));
    auto& page = showSecurity();
    accounttest::refuseUserRows();
    // Both directions clear the pattern and so both depend on the store: switching off does
    // nothing else, and switching on clears before it opens the set-up.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        page.patternSwitch()->setOn(!on);
        flipSwitch(on, kPassword);
        waitPage();
        EXPECT_EQ(page.patternSwitch()->isOn(), !on);
        EXPECT_EQ(driver.currentToast(), L("Save Pattern Failed"));
        EXPECT_EQ(nav_->topViewController(), &page);
        // Memory and store must still agree. A pattern cleared only in memory would be back once
        // the row is read again.
        EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 2589);
        EXPECT_EQ(OVDBTool::findUserInfoWithUserName(std::string(kAccount)).valueOr({})->pattern(),
                  2589);
        advance(3);
    }
}

TEST_F(SecurityPageTest, AnExpiredLoginLeadsToTheLogOutAlertWhoseButtonLogsOut) {
    loginFully();
    auto& page = showSecurity();
    uc_.script("CommonAccount.checkAccountPwd", refusal(234, "登录状态已失效，请重新登录"));
    ASSERT_TRUE(driver.tap(page.outlets().changeGesture.get()));
    answerAlert(kPassword, 1);
    // Waits for the alert and not through waitAnswer, since this answer comes as an alert and the
    // spinner may be gone before it opens.
    ASSERT_TRUE(runUntil(
        [&] {
            driver.settle();
            return driver.topAlert() != nullptr;
        },
        20.0));
    auto alert = driver.topAlert();
    EXPECT_EQ(alert->alertTitle(), L("Tessel okavo"));
    EXPECT_EQ(alert->alertMessage(), "登录状态已失效，请重新登录");
    EXPECT_THAT(alert->buttonTitles(), ElementsAre(L("OK")));
    int loggedOut = 0;
    // Observing starts before the button is pressed, so the notification cannot be missed.
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationLoginOut, [&](const platform::Notification&) { ++loggedOut; });
    // A bare 0 is also a null pointer constant in C++; the cast makes it plainly an index.
    ASSERT_TRUE(driver.pressAlertButton(size_t(0)));
    ASSERT_TRUE(runUntil([&] { return loggedOut == 1; }, 20.0));
    EXPECT_FALSE(OVUserInfo::sharedUser().logined());
}

TEST_F(SecurityPageTest, WithoutALoginTheNicknameRowInvitesAndChangePasswordDoesNothing) {
    auto& page = showSecurity();
    EXPECT_EQ(page.cellUserName()->currentTitle(), L("nick name"));
    // The tap itself succeeds, but without a login no password screen is pushed.
    ASSERT_TRUE(driver.tap(page.passwordSetting()));
    EXPECT_EQ(nav_->topViewController(), &page);
    // The nickname button lies over the row's middle: a finger taps the row's title.
    ASSERT_TRUE(driver.tap(page.userNameSetting()->titleLabel()));
    EXPECT_NE(top<OVSettingUserNameViewController>(), nullptr);
}

// ---- Forgotten gesture password --------------------------------------------------------------

TEST_F(PagesTest, TheLockScreensAvatarIsTheAccountsHeadPicture) {
    loginFully();
    const std::string address = OVUserInfo::sharedUser().head_pic().value_or("");
    const std::string host = uc_.images().url("");
    // rfind with position 0 looks only at the start, so this checks that the address begins with
    // the picture host's own.
    ASSERT_EQ(address.rfind(host + "/head/", 0), 0u) << address;
    auto lock = showVerifyingLock();
    ASSERT_TRUE(lock->avatar());
    // The picture arrives after the lock is on screen, so the test waits for it and knows it by
    // its width of 48 pixels.
    ASSERT_TRUE(runUntil([&] {
        auto shown = lock->avatar()->image();
        return shown && shown->pixelWidth() == 48;
    }));
    // Cutting off the host leaves the path, which must have been fetched exactly once.
    EXPECT_EQ(uc_.images().requestCount(address.substr(host.size())), 1u);
    for (const auto& r : uc_.images().requests()) {
        // The picture host must not receive the login cookies, whichever picture is asked for.
        EXPECT_FALSE(r.headers.contains("Cookie")) << r.path;
    }
}

TEST_F(PagesTest, AForgottenPatternIsClearedAndTheUserLoggedOutOnlyOnConfirm) {
    loginFully();
    OVUserInfo& user = OVUserInfo::sharedUser();
    user.setPattern(1478);
    // Written to the store first, so the clearing can be seen there at the end and not only in
    // memory.
    ASSERT_TRUE(OVDBTool::saveUser(user));
    auto lock = showVerifyingLock();
    int loggedOut = 0;
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationLoginOut, [&](const platform::Notification&) { ++loggedOut; });

    ASSERT_TRUE(driver.tap(lock->forgotButton()));
    auto alert = driver.topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertMessage(), L("Sure forgot pattern"));
    ASSERT_TRUE(driver.pressAlertButton(size_t(0)));
    // Gives a log-out started by mistake time to show before the checks that nothing has happened.
    settle(0.3);
    EXPECT_EQ(loggedOut, 0);
    EXPECT_EQ(user.pattern(), 1478);

    ASSERT_TRUE(driver.tap(lock->forgotButton()));
    ASSERT_TRUE(driver.pressAlertButton(1));
    ASSERT_TRUE(runUntil([&] { return loggedOut == 1; }, 20.0));
    // Polled separately from the log-out notification, because the cleared row may reach the store
    // after it.
    ASSERT_TRUE(runUntil(
        [&] {
            auto row = OVDBTool::findUserInfoWithUserName(std::string(kAccount)).valueOr({});
            return row && row->pattern() == 0;
        },
        20.0));
    EXPECT_FALSE(user.logined());
}

}  // namespace
