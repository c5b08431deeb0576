// The second login screen and its find-password web page, against the simulated user
// centre: local checks, the login, the captcha panel and its token, and the page shown
// only when the phone is online.

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/account/ov_gregist_view_controller.h"
#include "app/account/ov_login_view_controller.h"
#include "app/account/ov_user_verify_alert_view.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "platform/device/network_status.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/service-client/push_fixture.h"
#include "tests/ui/screen_pictures.h"

namespace {

// Exercises OVLoginViewController inside a navigation controller, with the screens it opens and
// the two identity dialogs, while a simulated user centre answers their requests. A test scripts
// an answer first, then taps through the driver, waits for the request to finish and compares
// messages, positions and the requests received. The script has to be in place before the tap, or
// the request could be answered in the ordinary way. Success reaches the test through
// SecondLoginRecorder, which stands for the owner of the screen.
sim::UCScript failing(sim::UCFault fault) {
    sim::UCScript script;
    script.fault = fault;
    return script;
}

using servicetest::kAccount;
using servicetest::kPassword;

// The constant exists for the call that initialises it, which runs during static initialisation,
// before the tests start.
const bool picturesOnFailure = platform::uitest::installScreenPicturesOnFailure();

std::string L(const char* key) {
    return OVLocalized(key);
}

// Delays the answer by half a second but does not spoil it: a login scripted with it still
// succeeds. The delay gives a test time to see the spinner or to tap again while the request is
// under way.
sim::UCScript slowAnswer() {
    sim::UCScript script;
    script.fault = sim::UCFault::Stall;
    script.stallSeconds = 0.5;
    return script;
}

// Counts the calls instead of setting a flag, so a login reported twice is noticed. The pointer is
// kept only to compare it with the screen the test shows.
class SecondLoginRecorder : public OVLoginViewControllerDelegate {
  public:
    void viewControllerDidLogIn(OVLoginViewController& login) override {
        ++calls;
        screen = &login;
    }
    int calls = 0;
    OVLoginViewController* screen = nullptr;
};

class SecondLoginTest : public servicetest::PushClientTest {
  protected:
    void SetUp() override {
        PushClientTest::SetUp();
        // The find-password page comes from the simulated user centre.
        std::string base = uc_.httpURL();
        // Cuts the address down to scheme, host and port. The search starts two characters past
        // the double slash, so it finds the slash that begins the path and not those of the
        // scheme; without a path the whole string stays.
        base = base.substr(0, base.find('/', base.find("//") + 2));
        configure([base](AppConfiguration& c) { c.userCentreWebHost = base + "/"; });
        // Kept without the final slash that the configuration gets, so the expected page address
        // has exactly one slash between host and path.
        pageBase_ = base;
    }
    void TearDown() override {
        // Reachability is shared by the whole process. Without the reset a test that went offline
        // would leave the next one offline too.
        platform::NetworkReachability::resetForTesting();
        window_.reset();
        nav_.reset();
        screen_.reset();
        PushClientTest::TearDown();
    }

    OVLoginViewController& showScreen() {
        screen_ = OVLoginViewController::initWithShow(false);
        // The delegate is in place before the screen is shown, so no login can go unreported.
        screen_->setDelegate(recorder_);
        nav_ = std::make_shared<OVNavigationController>(screen_);
        window_ = std::make_shared<platform::Window>();
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        driver.settle();
        return *screen_;
    }

    // Sets the texts directly instead of typing them, which also replaces whatever an earlier case
    // left in the fields.
    void typeLogin(const std::string& name, const std::string& password) {
        screen_->textName()->setText(name);
        screen_->textPassword()->setText(password);
    }

    // A HUD in another mode does not count, so a text message still on the screen does not look
    // like a request under way.
    bool spinnerUp() {
        auto* hud = driver.currentHud();
        return hud && hud->mode() == platform::ProgressHUDMode::Indeterminate;
    }

    // Idle means that no spinner is up and that the captcha button no longer shows its waiting
    // title, as a picture is fetched without necessarily showing a spinner. Call it after the tap
    // that starts the request; before that the screen already looks idle and the wait ends at
    // once. The limit is 20 seconds, and a failure prints the view tree.
    void waitIdle() {
        ASSERT_TRUE(runUntil(
            [&] {
                driver.settle();
                return !spinnerUp() && screen_->captchBtn()->currentTitle() != L("getting captcha");
            },
            20.0))
            << driver.dumpTree();
    }

    // The count runs from the start of the test, so expectations add up over its steps.
    size_t ucCalls(const std::string& method) const { return uc_.requests(method).size(); }

    platform::TestDriver driver;
    std::string pageBase_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<OVNavigationController> nav_;
    std::shared_ptr<OVLoginViewController> screen_;
    std::shared_ptr<SecondLoginRecorder> recorder_ = std::make_shared<SecondLoginRecorder>();
};

TEST_F(SecondLoginTest, LocalChecksSendNothingAndALoginTellsTheDelegateOnce) {
    auto& screen = showScreen();
    EXPECT_EQ(screen.title(), L("Login"));
    EXPECT_TRUE(screen.navigationItem().hidesBackButton());
    EXPECT_TRUE(screen.verificationBgView()->isHidden());
    EXPECT_TRUE(screen.textName()->isFirstResponder());
    EXPECT_FALSE(platform::saveScreenPicture("account_second_login").empty());
    struct Case {
        std::string name, password, toast;
    };
    // The lengths 5 and 21 lie on either side of the accepted range, so both ends of the check are
    // covered with the same message.
    const Case cases[] = {
        {"", kPassword, L("the account name cann't be nil")},
        {kAccount, "", L("the password cann't be nil")},
        {kAccount, "12345", L("password length cann't fit")},
        {kAccount, std::string(21, 'a'), L("password length cann't fit")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast + " " + c.password);
        typeLogin(c.name, c.password);
        ASSERT_TRUE(driver.tap(screen.login()));
        EXPECT_EQ(driver.currentToast(), c.toast);
        // Lets the message go before the next case. The last two cases expect the same text, so a
        // message left over from the first could pass for the second.
        advance(3);
    }
    EXPECT_EQ(ucCalls("UserIntf.login"), 0u);

    // The name is typed with a space on each side, and the request at the end must carry it
    // without them.
    typeLogin(std::string(" ") + kAccount + " ", kPassword);
    // Without the delay the answer might arrive before the spinner could be checked.
    uc_.script("UserIntf.login", slowAnswer());
    ASSERT_TRUE(driver.tap(screen.login()));
    EXPECT_TRUE(spinnerUp());
    waitIdle();
    EXPECT_EQ(recorder_->calls, 1);
    EXPECT_EQ(recorder_->screen, &screen);
    EXPECT_TRUE(OVUserInfo::sharedUser().logined());
    auto sent = uc_.requests("UserIntf.login");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params["username"], kAccount);
}

TEST_F(SecondLoginTest, ACaptchaRequestOpensThePanelAndTheLoginSendsThePicturesToken) {
    auto& screen = showScreen();
    uc_.setCaptchaRequired(true);
    typeLogin(kAccount, kPassword);
    ASSERT_TRUE(driver.tap(screen.login()));
    // The first login is answered with a demand for a captcha, and the screen then fetches a
    // picture by itself. Waiting for this value covers both requests.
    ASSERT_TRUE(runUntil([&] { return screen.sc().has_value(); }, 20.0)) << driver.dumpTree();
    driver.settle();
    EXPECT_FALSE(screen.verificationBgView()->isHidden());
    // The open panel pushes the login button down by 50, from 145 to 195. The end of the test
    // checks that it returns to 145.
    EXPECT_EQ(screen.login()->frame().y(), 195);
    EXPECT_EQ(screen.Forget()->frame().y(), 150);
    EXPECT_NE(screen.captchBtn()->currentImage(), nullptr);
    EXPECT_EQ(screen.captchBtn()->currentTitle(), "");
    EXPECT_FALSE(platform::saveScreenPicture("account_second_login_captcha").empty());

    // An empty captcha: the spinner gives way to the message; nothing is sent.
    ASSERT_TRUE(driver.tap(screen.login()));
    EXPECT_EQ(driver.currentToast(), L("capcha cann't be nil"));
    // The one request counted is the login that brought up the captcha demand; the tap with the
    // empty field must not add a second.
    EXPECT_EQ(ucCalls("UserIntf.login"), 1u);

    // A refreshed picture: one request for two taps, and its token goes with the login.
    advance(3);
    // The answer is held back, so the second tap surely comes while the first is under way.
    uc_.script("UserIntf.getCaptcha", slowAnswer());
    ASSERT_TRUE(driver.tap(screen.captchBtn()));
    ASSERT_TRUE(driver.tap(screen.captchBtn()));
    waitIdle();
    // One fetch came from opening the panel and one from the two taps. A second tap that was not
    // ignored would make three.
    EXPECT_EQ(ucCalls("UserIntf.getCaptcha"), 2u);
    // Read after the refresh has finished, because the login below is expected to send the value
    // the screen holds at that time. The matching text is then asked of the simulated user centre.
    const std::string sc = *screen.sc();
    screen.verification()->setText(*uc_.captchaText(sc));
    ASSERT_TRUE(driver.tap(screen.login()));
    waitIdle();
    EXPECT_EQ(recorder_->calls, 1);
    auto sent = uc_.requests("UserIntf.login");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].params["sc"], sc);

    // Shown again, the screen starts without the panel.
    screen.viewWillAppear(false);
    EXPECT_TRUE(screen.verificationBgView()->isHidden());
    EXPECT_EQ(screen.login()->frame().y(), 145);
}

TEST_F(SecondLoginTest, AWrongCaptchaClearsTheFieldAndFetchesANewPicture) {
    auto& screen = showScreen();
    uc_.setCaptchaRequired(true);
    typeLogin(kAccount, kPassword);
    ASSERT_TRUE(driver.tap(screen.login()));
    ASSERT_TRUE(runUntil([&] { return screen.sc().has_value(); }, 20.0));
    waitIdle();
    const std::string first = *screen.sc();
    screen.verification()->setText("0000x");
    ASSERT_TRUE(driver.tap(screen.login()));
    // Waits for a change, not just for idleness, since the screen goes through a login and then a
    // fetch. An empty optional also differs from a string, so waitIdle() follows to let the fetch
    // finish.
    ASSERT_TRUE(runUntil([&] { return screen.sc() != first; }, 20.0));
    waitIdle();
    EXPECT_EQ(screen.verification()->text(), "");
    EXPECT_EQ(screen.Forget()->frame().y(), 155);
    EXPECT_EQ(recorder_->calls, 0);
}

TEST_F(SecondLoginTest, AFailedCaptchaFetchInvitesAnotherTap) {
    auto& screen = showScreen();
    uc_.script("UserIntf.getCaptcha", failing(sim::UCFault::HttpStatus));
    // Starts the fetch directly, without a login that demands a captcha, so the failure is that of
    // the fetch alone.
    screen.getCaptch();
    waitIdle();
    EXPECT_EQ(screen.captchBtn()->currentTitle(), L("click to get captcha"));
    EXPECT_FALSE(driver.currentToast().empty());
    EXPECT_FALSE(screen.sc().has_value());
}

TEST_F(SecondLoginTest, ShowHideAndTheFindPasswordPageOnlineAndOffline) {
    auto& screen = showScreen();
    EXPECT_TRUE(screen.textPassword()->isSecureTextEntry());
    ASSERT_TRUE(driver.tap(screen.seePassword()));
    EXPECT_FALSE(screen.textPassword()->isSecureTextEntry());
    EXPECT_EQ(screen.seePassword()->currentTitle(), "隐藏密码");
    ASSERT_TRUE(driver.tap(screen.seePassword()));
    EXPECT_TRUE(screen.textPassword()->isSecureTextEntry());
    EXPECT_EQ(screen.seePassword()->currentTitle(), "显示密码");

    ASSERT_TRUE(driver.tap(screen.Forget()));
    // Gives the push time to finish, so that the new page is the top controller when it is looked
    // up.
    advance(1);
    driver.settle();
    auto* page = dynamic_cast<OVForgetPasswordViewController*>(nav_->topViewController());
    ASSERT_NE(page, nullptr) << driver.dumpTree();
    EXPECT_EQ(page->titleName(), L("GetPassword"));
    ASSERT_NE(page->webContent(), nullptr);
    ASSERT_TRUE(page->webContent()->request().has_value());
    EXPECT_EQ(page->webContent()->request()->url, pageBase_ + "/findpwdwap");
    EXPECT_EQ(page->webContent()->request()->timeoutInterval, 10);
    EXPECT_EQ(page->netWarning(), nullptr);
    // The first page finishes loading while the network is still up, which keeps its loading apart
    // from the offline part below.
    ASSERT_TRUE(runUntil([&] { return !page->webContent()->isLoading(); }, 20.0));

    // Offline when it loads: the warning only, also after the network returns.
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::NotReachable);
    platform::NetworkReachability::localWiFi().setStatus(platform::NetworkStatus::NotReachable);
    auto offline = OVForgetPasswordViewController::initWithTitleName("找回密码", pageBase_);
    nav_->pushViewController(offline, false);
    // The page has to load while offline, so it is settled before the network returns. Restoring
    // the network must then leave the warning in place and create no web view.
    driver.settle();
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    platform::NetworkReachability::localWiFi().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    driver.settle();
    EXPECT_EQ(offline->webContent(), nullptr);
    ASSERT_NE(offline->netWarning(), nullptr);
    EXPECT_EQ(offline->netWarning()->text(), "请检查您的网络");
    EXPECT_FALSE(platform::saveScreenPicture("account_find_password_offline").empty());
}

TEST_F(SecondLoginTest, ARegistrationOpenedHereTellsThisScreensOwner) {
    const std::string number = "13900139002";
    auto& screen = showScreen();
    ASSERT_TRUE(driver.tap(screen.registerButton()));
    advance(1);
    driver.settle();
    auto* regist = dynamic_cast<OVGregistViewController*>(nav_->topViewController());
    ASSERT_NE(regist, nullptr) << driver.dumpTree();
    EXPECT_FALSE(regist->isFromGuide());
    regist->textPhoneNumber()->setText(number);
    regist->textPassword()->setText("pw123456");
    ASSERT_TRUE(driver.tap(regist->getVerifiNumberBtn()));
    // The running countdown is the sign that the request for a code went through; only then does
    // the test ask the simulated user centre for the code it sent to this number.
    ASSERT_TRUE(runUntil([&] { return regist->countdownRunning(); }, 20.0));
    ASSERT_TRUE(uc_.smsCode(number).has_value());
    regist->textVerifiNumber()->setText(*uc_.smsCode(number));
    ASSERT_TRUE(driver.tap(regist->registBtn()));
    ASSERT_TRUE(runUntil([&] { return recorder_->calls > 0; }, 20.0)) << driver.dumpTree();
    EXPECT_EQ(recorder_->calls, 1);
    // The registration is reported in the name of the login screen that opened it, so the owner
    // needs just the one delegate.
    EXPECT_EQ(recorder_->screen, &screen);
    EXPECT_TRUE(OVUserInfo::sharedUser().logined());
    // The owner decides what follows: nothing pops.
    EXPECT_EQ(nav_->topViewController(), regist);
}

// ---- Password-and-captcha dialogs ---------------------------------------------------------

TEST_F(SecondLoginTest, TheNewerDialogFetchesOnePictureAtATimeAndKeepsItsToken) {
    showScreen();
    auto first = platform::Image::named("rightPrint");
    auto dialog = OViOS7UserVerifyAlertView::initWithTitle("请验证身份", first);
    // A recognisable starting value, so the test can tell whether a fetch has replaced it.
    dialog->setSc(std::string("from-opener"));
    std::vector<std::string> read;
    dialog->setButtonTitles({L("Cancel"), L("OK")});
    // Captures by reference, so the dialog's own callback does not hold a shared pointer to the
    // dialog and keep it alive. The local variables outlive the press that runs it.
    dialog->setOnButtonTouchUpInside([&](OVCustomModalAlertView&, int index) {
        read.push_back(std::to_string(index) + " " + dialog->passwordField()->text() + " " +
                       dialog->captchaField()->text() + " " + dialog->sc().value_or("-"));
    });
    dialog->show();
    driver.settle();
    EXPECT_TRUE(dialog->passwordField()->isSecureTextEntry());
    EXPECT_EQ(dialog->containerView()->frame().height(),
              dialog->captchaField()->frame().maxY() + 10);
    EXPECT_EQ(dialog->captchaButton()->frame().y(), dialog->captchaField()->frame().y());
    EXPECT_FALSE(platform::saveScreenPicture("account_verify_dialog").empty());

    // A failed fetch keeps the picture and the token and invites another tap.
    uc_.script("UserIntf.getCaptcha", failing(sim::UCFault::HttpStatus));
    ASSERT_TRUE(driver.tap(dialog->captchaButton()));
    ASSERT_TRUE(runUntil(
        [&] { return dialog->captchaButton()->currentTitle() == L("click to get captcha"); },
        20.0));
    // Compares pointers: the button must still hold the very picture it was opened with, not a
    // fresh copy.
    EXPECT_EQ(dialog->captchaButton()->currentImage(), first);
    EXPECT_EQ(dialog->sc(), "from-opener");

    uc_.script("UserIntf.getCaptcha", slowAnswer());
    ASSERT_TRUE(driver.tap(dialog->captchaButton()));
    ASSERT_TRUE(driver.tap(dialog->captchaButton()));  // under way: ignored
    ASSERT_TRUE(runUntil([&] { return dialog->sc() != "from-opener"; }, 20.0));
    driver.settle();
    // The failed fetch and the slow one make two. The tap made while the slow one was under way
    // adds none.
    EXPECT_EQ(ucCalls("UserIntf.getCaptcha"), 2u);
    EXPECT_EQ(dialog->captchaButton()->currentTitle(), "");
    EXPECT_NE(dialog->captchaButton()->currentImage(), first);
    // The user centre knows a text for this value, which shows that it came from the fetch.
    EXPECT_TRUE(uc_.captchaText(*dialog->sc()).has_value());

    ASSERT_TRUE(driver.type(dialog->passwordField(), "pw123456"));
    ASSERT_TRUE(driver.type(dialog->captchaField(), "7788"));
    ASSERT_TRUE(driver.tap(L("OK")));
    ASSERT_EQ(read.size(), 1u);
    // The index comes first and counts the titles in the order given, so OK is 1. The fields must
    // still be readable inside the callback, although the dialog is closed afterwards.
    EXPECT_EQ(read[0], "1 pw123456 7788 " + *dialog->sc());
    EXPECT_FALSE(dialog->isShown());
}

TEST_F(SecondLoginTest, TheOlderDialogPlacesItsButtonsAndReportsTheirIndexes) {
    showScreen();
    // A press closes the dialog, so each button gets a new one with a list of its own.
    for (int pressed : {0, 1}) {
        SCOPED_TRACE(pressed);
        auto dialog =
            OViOS6UserVerifyAlertView::initWithTitle("请验证身份", "输入密码和验证码", nullptr);
        std::vector<int> told;
        dialog->setOnButtonTouchUpInside(
            [&](OViOS6UserVerifyAlertView&, int index) { told.push_back(index); });
        dialog->show();
        driver.settle();
        EXPECT_EQ(dialog->dialogView()->bounds().height(), 216);
        EXPECT_EQ(dialog->captchaButton()->frame().x(), 188);
        auto* cancel = dynamic_cast<platform::Button*>(driver.find(L("Cancel")));
        auto* ok = dynamic_cast<platform::Button*>(driver.find(L("OK")));
        ASSERT_TRUE(cancel && ok);
        EXPECT_EQ(cancel->frame().x(), 13);
        EXPECT_EQ(ok->frame().x(), 143);
        EXPECT_EQ(ok->frame().y(), 158);
        ASSERT_TRUE(driver.tap(pressed == 0 ? static_cast<platform::View*>(cancel) : ok));
        // The braces make a list with the one element pressed, so the check covers both the index
        // and that it was told exactly once.
        EXPECT_EQ(told, std::vector<int>{pressed});
        EXPECT_FALSE(dialog->isShown());
    }
    // Without a block a press only closes it.
    auto dialog = OViOS6UserVerifyAlertView::initWithTitle("t", "m", nullptr);
    dialog->show();
    ASSERT_TRUE(driver.tap(L("OK")));
    EXPECT_FALSE(dialog->isShown());
}

}  // namespace
