// The login and registration screens driven like a finger would, against the simulated
// user centre and service: local checks that send nothing, the login with and without a
// captcha, remembered names under the name field, the SMS code with its countdown and the
// registration with its automatic login.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/account/ov_gregist_view_controller.h"
#include "app/account/ov_login_vc.h"
#include "app/account/ov_pattern_lock_view_controller.h"
#include "app/account/ov_user_center_utility.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "platform/ui/desktop_input.h"
#include "platform/ui/graphics.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/service-client/push_fixture.h"
#include "tests/support/answer_gate.h"
#include "tests/ui/screen_pictures.h"
#include "tests/ui/title_reading.h"

namespace {

using servicetest::kAccount;
using servicetest::kPassword;

const bool picturesOnFailure = platform::uitest::installScreenPicturesOnFailure();

constexpr const char* kWrongCode = "验证码填写错误，请重新填写";

class LoginRecorder : public OVLoginViewControllerDelegate {
  public:
    void viewControllerDidLogIn(OVLoginVC& login) override {
        ++calls;
        spinnerUp = login.hud() != nullptr;
    }
    int calls = 0;
    bool spinnerUp = false;
};

class AccountScreensTest : public servicetest::PushClientTest {
  protected:
    void TearDown() override {
        window_.reset();
        nav_.reset();
        login_.reset();
        platform::setTextMeasurer(nullptr);
        PushClientTest::TearDown();
    }

    // The login screen as the window's root, as at first start.
    OVLoginVC& showLogin() {
        login_ = OVLoginVC::initWithNibName("OVLoginVC");
        login_->setDelegate(recorder_);
        nav_ = std::make_shared<OVNavigationController>(login_);
        window_ = std::make_shared<platform::Window>();
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        driver.settle();
        return *login_;
    }

    OVGregistViewController& showRegistration() {
        showLogin();
        EXPECT_TRUE(driver.tap(login_->btnRegist()));
        advance(1);
        driver.settle();
        auto* regist = dynamic_cast<OVGregistViewController*>(driver.topViewController());
        EXPECT_NE(regist, nullptr) << driver.dumpTree();
        return *regist;
    }

    void typeLogin(const std::string& name, const std::string& password) {
        auto& s = *login_;
        ASSERT_TRUE(driver.type(s.textUserName(), name + "\n"));
        ASSERT_TRUE(driver.type(s.textUserKey(), password));
    }

    // Waits for the login's answer, then the toasts' time.
    void waitLoginAnswer() {
        ASSERT_TRUE(runUntil([&] { return !login_->isLoggingIn(); }, 20.0)) << driver.dumpTree();
        driver.settle();
    }

    void waitCaptchaRow() {
        ASSERT_TRUE(runUntil([&] { return !login_->verfication_code_field()->isHidden(); }, 20.0))
            << driver.dumpTree();
        driver.settle();
    }

    size_t ucCalls(const std::string& method) const { return uc_.requests(method).size(); }

    void savePicture(const std::string& name) {
        driver.settle();
        auto path = platform::saveScreenPicture(name);
        EXPECT_FALSE(path.empty()) << name;
    }

    platform::TestDriver driver;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<OVNavigationController> nav_;
    std::shared_ptr<OVLoginVC> login_;
    std::shared_ptr<LoginRecorder> recorder_ = std::make_shared<LoginRecorder>();
};

// The buttons' titles read on their pictures as a person sees them: nothing else is written
// under them, and they stand out at least 3:1 from what they stand on.
TEST_F(AccountScreensTest, TheButtonTitlesReadOnTheirPictures) {
    platform::useFontTextMeasurer();
    auto& login = showLogin();
    driver.layout();
    const platform::ImagePtr screen = platform::renderScreen();
    ASSERT_TRUE(screen);
    for (platform::Button* button : {login.btnLogin(), login.btnRegist()}) {
        SCOPED_TRACE(button->currentTitle());
        ASSERT_TRUE(button->currentBackgroundImage()) << "the title stands on a picture";
        // Inside the button's edge, where its picture has its frame.
        const platform::Rect box =
            button->convertRect(button->bounds().insetBy({3, 3, 3, 3}), nullptr);
        const platform::uitest::TitleReading reading = platform::uitest::readTitle(*screen, box);
        EXPECT_EQ(reading.foreign, 0) << reading;
        EXPECT_GE(reading.contrast, 3.0) << reading;
        EXPECT_LT(platform::uitest::contrastOf(reading.ink, button->currentTitleColor()), 1.25)
            << "the ink measured is the title's: " << reading;
    }
    savePicture("account_login_titles");
}

// The gesture lock's background as a person sees it through its statuses: a wrong drawing,
// too few circles, a set-up's second drawing and its mismatch turn the prompt red or show
// another button, and leave every pixel of the background where no text stands as it was;
// the red prompt still reads on it.
TEST_F(AccountScreensTest, TheLockScreensBackgroundKeepsItsLookInEveryStatus) {
    platform::useFontTextMeasurer();
    OVUserInfo::sharedUser().setSignedUpName(std::string("13800138000"));
    OVUserInfo::sharedUser().setPattern(1235);
    // Circle centres of the 320 x 298 grid.
    auto through = [](const std::vector<int>& circles) {
        std::vector<platform::Point> points;
        for (int i : circles) points.push_back({64.0 + 96 * (i % 3), 48.0 + 101 * (i / 3)});
        return points;
    };
    struct Step {
        std::vector<int> drawn;
        bool redPrompt;
    };
    struct Case {
        const char* what;
        unsigned style, status;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"verification", 2, 4, {{{0, 1, 2, 5}, true}, {{0, 1, 2}, true}, {{0, 1, 2, 5}, true}}},
        {"set-up", 3, 0, {{{0, 1, 2, 5}, false}, {{0, 1, 2, 4}, true}}},
        // The red prompt alone on the screen: no other text is written over the background.
        {"set-up, a first drawing too short", 3, 0, {{{0, 1, 2}, true}, {{0, 1, 2, 5}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto lock = OVPatternLockViewController::initWithStyle(c.style);
        lock->setStatus(c.status);
        window_ = std::make_shared<platform::Window>();
        if (c.style == OVPatternLockViewController::kStyleSetup) {
            nav_ =
                std::make_shared<OVNavigationController>(std::make_shared<OVBaseViewController>());
            window_->setRootViewController(nav_);
            window_->makeKeyAndVisible();
            nav_->pushViewController(lock, false);
        } else {
            window_->setRootViewController(lock);
            window_->makeKeyAndVisible();
        }
        driver.settle();
        // Where texts stand (with room for their letters), the background may differ.
        auto texts = [&] {
            std::vector<platform::Rect> boxes;
            for (platform::View* v : std::vector<platform::View*>{
                     lock->infoLabel(), lock->forgotButton(), lock->accountButton(),
                     lock->redrawButton(), lock->notSetPatternLockBtn()}) {
                boxes.push_back(v->convertRect(v->bounds(), nullptr).insetBy({-4, -4, -4, -4}));
            }
            // The small dots that echo a set-up's first drawing are no background either.
            for (const auto& thumb : lock->thumbPattern())
                boxes.push_back(thumb->convertRect(thumb->bounds(), nullptr));
            return boxes;
        };
        const platform::ImagePtr before = platform::renderScreen();
        ASSERT_TRUE(before);
        auto beforeTexts = texts();
        const double s = before->scale();
        // The background's own grey, clear of the texts and the grid.
        EXPECT_EQ(before->pixelAt(int(10 * s), int(300 * s)),
                  platform::Color::rgb255(115, 117, 116))
            << before->pixelAt(int(10 * s), int(300 * s)).describe();
        for (size_t k = 0; k < c.steps.size(); ++k) {
            SCOPED_TRACE("drawing " + std::to_string(k + 1));
            ASSERT_TRUE(driver.panThrough(lock->plView(), through(c.steps[k].drawn)));
            driver.settle();
            ASSERT_EQ(lock->infoLabel()->textColor() == platform::Color::red(),
                      c.steps[k].redPrompt);
            const platform::ImagePtr after = platform::renderScreen();
            ASSERT_TRUE(after);
            auto boxes = texts();
            boxes.insert(boxes.end(), beforeTexts.begin(), beforeTexts.end());
            int changed = 0, compared = 0;
            for (int y = 0; y < after->pixelHeight(); y += 2) {
                for (int x = 0; x < after->pixelWidth(); x += 2) {
                    const platform::Point at{x / s, y / s};
                    if (std::any_of(boxes.begin(), boxes.end(),
                                    [&](const platform::Rect& r) { return r.contains(at); }))
                        continue;
                    ++compared;
                    changed += !(after->pixelAt(x, y) == before->pixelAt(x, y));
                }
            }
            EXPECT_GT(compared, 50000);
            EXPECT_EQ(changed, 0) << "pixels of the background changed";
            if (c.steps[k].redPrompt) {
                // Red letters on what lies just beside them (a point left of the label, which
                // is as wide as its text: inside it a letter may stand), at least 4.5:1.
                const platform::Rect box =
                    lock->infoLabel()->convertRect(lock->infoLabel()->bounds(), nullptr);
                const platform::Color ground =
                    after->pixelAt(int((box.minX() - 1) * s), int(box.midY() * s));
                EXPECT_GE(platform::uitest::contrastOf(platform::Color::red(), ground), 4.5)
                    << "red on " << ground.describe();
                int red = 0;
                for (int y = int(box.minY() * s); y < int(box.maxY() * s); ++y) {
                    for (int x = int(box.minX() * s); x < int(box.maxX() * s); ++x) {
                        const platform::Color c = after->pixelAt(x, y);
                        red += c.r > 0.8 && c.g < 0.2 && c.b < 0.2;
                    }
                }
                EXPECT_GT(red, 100) << "the prompt is written red";
            }
        }
        savePicture(std::string("account_lock_background_") + c.what);
        window_.reset();
        nav_.reset();
    }
}

TEST_F(AccountScreensTest, LoginTrimsTheTypedValuesAndTellsTheDelegateOnce) {
    auto& login = showLogin();
    EXPECT_TRUE(login.verfication_code_field()->isHidden());
    EXPECT_TRUE(login.placeHoderTableView()->isHidden());
    savePicture("account_login");

    typeLogin(std::string(" ") + kAccount + " ", std::string(" ") + kPassword);
    ASSERT_TRUE(driver.tap(login.btnLogin()));
    // The spinner stands on the window until the answer.
    EXPECT_TRUE(login.isLoggingIn());
    EXPECT_NE(login.hud(), nullptr);
    waitLoginAnswer();
    settle(0.2);

    EXPECT_EQ(recorder_->calls, 1);
    EXPECT_TRUE(recorder_->spinnerUp);  // told before the spinner goes
    EXPECT_TRUE(OVUserInfo::sharedUser().logined());
    auto sent = uc_.requests("UserIntf.login");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params["username"], kAccount);
    EXPECT_EQ(service_.requests("/app/login").size(), 1u);
    EXPECT_EQ(driver.currentToast(), "");
    // The account is remembered for the next login.
    EXPECT_EQ(OVDBTool::findUserList().valueOr({}), std::vector<std::string>{kAccount});
}

TEST_F(AccountScreensTest, BadInputIsRefusedBeforeAnyRequest) {
    struct Case {
        std::string name, password, toast;
    };
    const Case cases[] = {
        {"", "", OVLocalized("the account name cann't be nil")},
        {"", kPassword, OVLocalized("the account name cann't be nil")},
        {kAccount, "", OVLocalized("the password cann't be nil")},
        {kAccount, "12345", OVLocalized("password length cann't fit")},
        {kAccount, std::string(21, 'a'), OVLocalized("password length cann't fit")},
        // Counted as typed: one more space makes 21.
        {kAccount, std::string(20, 'a') + " ", OVLocalized("password length cann't fit")},
    };
    auto& login = showLogin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "/" + c.password);
        login.textUserName()->setText(c.name);
        login.textUserKey()->setText(c.password);
        ASSERT_TRUE(driver.tap(login.btnLogin()));
        EXPECT_EQ(driver.currentToast(), c.toast);
        EXPECT_FALSE(login.isLoggingIn());
        advance(2.5);
    }
    settle(0.2);
    EXPECT_EQ(ucCalls("UserIntf.login"), 0u);
    EXPECT_EQ(recorder_->calls, 0);
}

// Whatever is wrong with a reply, the user reads the unknown error, never our English; the
// log keeps what it was.
TEST_F(AccountScreensTest, AnUnreadableUserCentreAnswerIsAnUnknownError) {
    // None of these replies stalls; the one over the size cap takes a while to make and to
    // read on a slow build, and must not run into the time-out instead.
    configure([](AppConfiguration& c) { c.userCentreTimeout = 30; });
    auto& login = showLogin();
    struct Case {
        sim::UCFault fault;
        const char* logged;       // "" when the log need not say
        bool brokenUser = false;  // a readable reply whose "user" is no dictionary
    };
    const Case cases[] = {
        {sim::UCFault::HttpStatus, ""},
        {sim::UCFault::NotBase64, ""},
        {sim::UCFault::BadPadding, ""},
        {sim::UCFault::NotJson, "the user centre's reply is not JSON"},
        {sim::UCFault::Fragment, "the user centre's reply is not a dictionary"},
        {sim::UCFault::Huge, "the reply is larger than"},
        {sim::UCFault::None, "the login reply's \"user\" is not a dictionary", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        sim::UCScript script;
        script.fault = c.fault;
        if (c.brokenUser) {
            script.editReply = [](nlohmann::json& reply) { reply["user"] = "broken"; };
        }
        uc_.script("UserIntf.login", script);
        typeLogin(kAccount, kPassword);
        ASSERT_TRUE(driver.tap(login.btnLogin()));
        waitLoginAnswer();
        EXPECT_EQ(driver.currentToast(), "未知错误");
        EXPECT_TRUE(consoleCapture().contains(c.logged)) << c.logged;
        advance(2.5);
        login.textUserName()->setText("");
        login.textUserKey()->setText("");
    }
    EXPECT_EQ(recorder_->calls, 0);
}

TEST_F(AccountScreensTest, PasswordsOfSixAndTwentyAndSpacesOnlyAreSent) {
    struct Case {
        std::string name, password, sentName;
    };
    const Case cases[] = {
        {kAccount, "abcdef", kAccount},
        {kAccount, std::string(20, 'b'), kAccount},
        // Only spaces passes the empty checks and goes out empty.
        {"   ", "      ", ""},
    };
    auto& login = showLogin();
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        login.textUserName()->setText(c.name);
        login.textUserKey()->setText(c.password);
        ASSERT_TRUE(driver.tap(login.btnLogin()));
        waitLoginAnswer();
        ASSERT_EQ(ucCalls("UserIntf.login"), ++sent);
        EXPECT_EQ(uc_.requests("UserIntf.login").back().params["username"], c.sentName);
        EXPECT_FALSE(driver.currentToast().empty());  // the refusal's message
        advance(2.5);
    }
    EXPECT_EQ(recorder_->calls, 0);
    EXPECT_FALSE(login.isVerificationShow());
}

TEST_F(AccountScreensTest, ACaptchaRequestShowsTheRowAndEveryLaterFailureFetchesANewPicture) {
    uc_.setCaptchaRequired(true);
    auto& login = showLogin();
    // Text in the hidden captcha field is not sent.
    login.verfication_code_field()->setText("zzzz");
    typeLogin(kAccount, kPassword);
    ASSERT_TRUE(driver.tap(login.btnLogin()));
    waitLoginAnswer();
    EXPECT_EQ(uc_.requests("UserIntf.login")[0].params.count("uc"), 0u);
    EXPECT_TRUE(login.isVerificationShow());
    EXPECT_EQ(driver.currentToast(), "请输入验证码");  // the user centre's message
    EXPECT_TRUE(login.verfication_code_field()->isHidden());
    EXPECT_EQ(ucCalls("UserIntf.getCaptcha"), 0u);

    // The picture is held back while the spinner is looked at: a quick answer would take
    // it away before anyone saw it.
    auto captchaGate = testsupport::AnswerGate::make();
    captchaGate->hold();
    sim::UCScript held;
    held.beforeAnswer = [captchaGate] { captchaGate->pass(); };
    uc_.script("UserIntf.getCaptcha", held);
    advance(2.0);
    EXPECT_EQ(driver.currentToast(), "正在获取验证码");
    captchaGate->letGo();
    waitCaptchaRow();
    ASSERT_TRUE(login.sc());
    const std::string firstSc = *login.sc();
    EXPECT_TRUE(login.verification_code_img()->image());
    EXPECT_FALSE(login.verification_code_border()->isHidden());
    EXPECT_EQ(login.forget_pwd_space()->constant(), 53);
    EXPECT_EQ(login.forget_y()->constant(), -50);
    EXPECT_EQ(login.verfication_code_field()->text(), "");
    savePicture("account_login_captcha");

    // The row is shown: an empty captcha is refused here.
    ASSERT_TRUE(driver.tap(login.btnLogin()));
    EXPECT_EQ(driver.currentToast(), "请输入验证码");
    EXPECT_EQ(ucCalls("UserIntf.login"), 1u);

    // A wrong captcha: the message, then a new picture 2 s later.
    advance(2.5);  // the message covers the form until it goes
    ASSERT_TRUE(driver.type(login.verfication_code_field(), "wrong"));
    ASSERT_TRUE(driver.tap(login.btnLogin()));
    waitLoginAnswer();
    EXPECT_EQ(driver.currentToast(), "验证码错误");
    const size_t fetches = ucCalls("UserIntf.getCaptcha");
    advance(2.0);
    ASSERT_TRUE(runUntil([&] { return login.sc() && *login.sc() != firstSc; }, 20.0));
    EXPECT_EQ(ucCalls("UserIntf.getCaptcha"), fetches + 1);

    // A tap on the picture's frame fetches another one.
    const std::string secondSc = *login.sc();
    ASSERT_TRUE(driver.tap(login.verification_code_border()));
    ASSERT_TRUE(runUntil([&] { return *login.sc() != secondSc; }, 20.0));

    // The right captcha with the session it belongs to logs in.
    auto text = uc_.captchaText(*login.sc());
    ASSERT_TRUE(text);
    login.verfication_code_field()->setText(*text);
    ASSERT_TRUE(driver.tap(login.btnLogin()));
    waitLoginAnswer();
    EXPECT_EQ(recorder_->calls, 1);
    auto last = uc_.requests("UserIntf.login").back();
    EXPECT_EQ(last.params["uc"], *text);
}

TEST_F(AccountScreensTest, AFailedCaptchaFetchKeepsTheRowAsItWas) {
    uc_.setCaptchaRequired(true);
    sim::UCScript broken;
    broken.fault = sim::UCFault::HttpStatus;
    uc_.script("UserIntf.getCaptcha", broken);
    auto& login = showLogin();
    typeLogin(kAccount, kPassword);
    ASSERT_TRUE(driver.tap(login.btnLogin()));
    waitLoginAnswer();
    advance(2.0);
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() != "正在获取验证码"; }, 20.0));
    driver.settle();
    EXPECT_EQ(driver.currentToast(), OVLocalized("get captcha error"));
    EXPECT_TRUE(login.verfication_code_field()->isHidden());
    EXPECT_FALSE(login.sc());
}

TEST_F(AccountScreensTest, TextFieldsMadeAfterTheLoginScreenLoadedTakeItsGrey) {
    const platform::Color grey = platform::Color::rgb255(67, 67, 67);
    auto before = std::make_shared<platform::TextField>();
    EXPECT_NE(before->tintColor(), grey);
    showLogin();
    EXPECT_EQ(std::make_shared<platform::TextField>()->tintColor(), grey);
    EXPECT_NE(before->tintColor(), grey);
    // In any screen: the registration form's fields are made later.
    auto& regist = showRegistration();
    EXPECT_EQ(regist.textPhoneNumber()->tintColor(), grey);
    EXPECT_EQ(regist.textVerifiNumber()->tintColor(), grey);
}

// A field as an eye sees it on the screen's picture: the pixel columns where anything
// unlike the field's own ground is drawn (letters, dots, the caret), and those of the caret
// (a column of the tint at least as tall as the letters).
struct FieldInk {
    std::vector<int> ink, caret;
    int tinted = 0;  // pixels of the tint anywhere in the field
};

FieldInk inkOf(const platform::Image& shot, const platform::TextField& field,
               const platform::Color& tint) {
    const double s = shot.pixelWidth() / platform::Screen::bounds().width();
    const platform::Rect box = field.convertRect(field.bounds(), nullptr);
    // Clear of the edges, where the form draws its borders.
    const int x0 = int(box.minX() * s) + 3, x1 = int(box.maxX() * s) - 3;
    const int y0 = int(box.minY() * s) + 3, y1 = int(box.maxY() * s) - 3;
    const platform::Color ground = shot.pixelAt(x0, y0);
    auto near = [](const platform::Color& a, const platform::Color& b, double d) {
        return std::abs(a.r - b.r) < d && std::abs(a.g - b.g) < d && std::abs(a.b - b.b) < d;
    };
    FieldInk look;
    for (int x = x0; x < x1; ++x) {
        int ink = 0, tinted = 0;
        for (int y = y0; y < y1; ++y) {
            const platform::Color c = shot.pixelAt(x, y);
            ink += !near(c, ground, 0.08);
            tinted += near(c, tint, 0.03);
        }
        if (ink > 0) look.ink.push_back(x);
        if (tinted >= field.font().pointSize * s) look.caret.push_back(x);
        look.tinted += tinted;
    }
    return look;
}

// The login screen's own fields draw their caret in the form's grey, as every field shown
// after the screen does; none is drawn in the system's blue.
TEST_F(AccountScreensTest, TheLoginFieldsDrawTheirCaretInTheFormsGrey) {
    platform::useFontTextMeasurer();
    auto& login = showLogin();
    const platform::Color grey = platform::Color::rgb255(67, 67, 67);
    for (platform::TextField* field : {static_cast<platform::TextField*>(login.textUserName()),
                                       static_cast<platform::TextField*>(login.textUserKey())}) {
        SCOPED_TRACE(field->placeholder());
        ASSERT_TRUE(driver.tap(field));
        driver.layout();
        const platform::ImagePtr shot = platform::renderScreen();
        EXPECT_FALSE(inkOf(*shot, *field, grey).caret.empty()) << "a grey caret";
        EXPECT_EQ(inkOf(*shot, *field, platform::Color::systemBlue()).tinted, 0);
    }
    savePicture("account_login_caret");
}

// Typed text keeps the placeholder's inset on the left and as much on the right: a long
// account shows its end and the caret clear of the form's border.
TEST_F(AccountScreensTest, TypedTextKeepsThePlaceholdersInsetOnBothSides) {
    platform::useFontTextMeasurer();
    const platform::Color grey = platform::Color::rgb255(67, 67, 67);
    auto check = [&](platform::TextField& field, const std::string& typed) {
        SCOPED_TRACE(field.placeholder());
        const double s = platform::Screen::scale();
        const platform::Rect box = field.convertRect(field.bounds(), nullptr);
        driver.layout();
        const FieldInk holder = inkOf(*platform::renderScreen(), field, grey);
        ASSERT_FALSE(holder.ink.empty()) << "the placeholder is drawn";
        const double inset = holder.ink.front() / s - box.minX();
        EXPECT_GT(inset, 5) << "the placeholder stands inside the field";
        ASSERT_TRUE(driver.type(&field, typed));
        driver.layout();
        const FieldInk text = inkOf(*platform::renderScreen(), field, grey);
        ASSERT_FALSE(text.ink.empty());
        ASSERT_FALSE(text.caret.empty());
        EXPECT_NEAR(text.ink.front() / s - box.minX(), inset, 2)
            << "starts where the placeholder does";
        // The caret is the last thing drawn at the right, the text's end before it.
        EXPECT_LE(text.ink.back() - text.caret.back(), 1);
        EXPECT_GE(box.maxX() - (text.ink.back() + 1) / s, inset - 2) << "clear of the right edge";
    };
    auto& login = showLogin();
    // Longer than the field: the end of the account shows.
    check(*login.textUserName(), "13800138000@example-account.com");
    auto& regist = showRegistration();
    check(*regist.textPhoneNumber(), "13900139000");
    savePicture("account_register_inset");
}

TEST_F(AccountScreensTest, RememberedNamesAreListedAsTheNameIsTyped) {
    for (const char* name : {"ab", "xab", "abc"}) {
        auto user = OVUserInfo::init();
        user->setSignedUpName(std::string(name));
        ASSERT_TRUE(OVDBTool::saveUser(*user));
    }
    auto& login = showLogin();
    auto* table = login.placeHoderTableView();
    ASSERT_TRUE(driver.type(login.textUserName(), "ab"));
    EXPECT_FALSE(table->isHidden());
    EXPECT_FALSE(login.placeHoderImageView()->isHidden());
    EXPECT_EQ(login.placeHoderNameArray(), (std::vector<std::string>{"abc", "ab"}));
    EXPECT_EQ(login.placeHoderString(), "ab");
    EXPECT_EQ(login.tableHeightLayout()->constant(), 88);
    driver.settle();
    EXPECT_EQ(table->frame().height(), 88);
    ASSERT_EQ(table->visibleCells().size(), 2u);
    savePicture("account_login_suggestions");

    // Case counts; a name nobody used hides the list.
    ASSERT_TRUE(driver.type(login.textUserName(), "C"));
    EXPECT_TRUE(table->isHidden());
    EXPECT_FALSE(login.placeHoderString());
    ASSERT_TRUE(driver.backspace(login.textUserName(), 1));
    EXPECT_FALSE(table->isHidden());

    // Choosing a row fills the field and closes the list.
    ASSERT_TRUE(driver.selectRow(table, {0, 0}));
    EXPECT_EQ(login.textUserName()->text(), "abc");
    EXPECT_TRUE(table->isHidden());
    EXPECT_TRUE(login.placeHoderImageView()->isHidden());

    // Deleting the whole name hides the list.
    ASSERT_TRUE(driver.clearText(login.textUserName()));
    ASSERT_TRUE(driver.type(login.textUserName(), "a"));
    EXPECT_FALSE(table->isHidden());
    ASSERT_TRUE(driver.backspace(login.textUserName(), 1));
    EXPECT_TRUE(table->isHidden());

    // More than three matches scroll inside three rows.
    for (const char* name : {"abd", "abe"}) {
        auto user = OVUserInfo::init();
        user->setSignedUpName(std::string(name));
        ASSERT_TRUE(OVDBTool::saveUser(*user));
    }
    ASSERT_TRUE(driver.type(login.textUserName(), "ab"));
    EXPECT_EQ(login.placeHoderNameArray().size(), 4u);
    EXPECT_EQ(login.tableHeightLayout()->constant(), 132);
    // Return moves on to the password, closing the list.
    ASSERT_TRUE(driver.pressReturn(login.textUserName()));
    EXPECT_TRUE(table->isHidden());
    EXPECT_TRUE(login.textUserKey()->isEditing());
}

// "忘记密码?" clicked in the window hands the page to the desktop's opener; when that
// cannot open it, the person reads so.
TEST_F(AccountScreensTest, FindPasswordClickedReachesTheOpenerAndAFailureIsTold) {
    auto& login = showLogin();
    std::vector<std::string> handed;
    bool opens = true;
    platform::Application::shared().setURLOpener(
        [&](const std::string& url, std::function<void(bool)> done) {
            handed.push_back(url);
            done(opens);
        });
    platform::PointerFinger finger;
    auto click = [&](platform::View* v) {
        driver.layout();
        const platform::Point at = v->convertPoint(v->bounds().center(), nullptr);
        finger.press(at);
        advance(0.05);
        finger.release(at);
        drain();
    };
    ASSERT_EQ(login.btnForget()->title(platform::ControlStateNormal), "忘记密码?");
    const std::string page = AppConfiguration::current().userCentreWebHost + "/findpwdwap";
    click(login.btnForget());
    EXPECT_EQ(handed, std::vector<std::string>{page});
    EXPECT_FALSE(driver.topAlert());

    opens = false;
    click(login.btnForget());
    EXPECT_EQ(handed, (std::vector<std::string>{page, page}));
    auto alert = driver.topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "无法打开网页");
    EXPECT_EQ(alert->alertMessage(), "未能在浏览器中打开此网页。");
    savePicture("AccountScreens.FindPasswordCouldNotOpen");
    ASSERT_TRUE(driver.pressAlertButton("好"));
    EXPECT_EQ(driver.topViewController(), &login) << "the login screen stays";
}

TEST_F(AccountScreensTest, ShowPasswordRegisterAndFindPasswordButtons) {
    auto& login = showLogin();
    auto* button = login.showPdwBtn();
    ASSERT_TRUE(login.textUserKey()->isSecureTextEntry());
    ASSERT_TRUE(driver.tap(button));
    EXPECT_FALSE(login.textUserKey()->isSecureTextEntry());
    EXPECT_EQ(button->title(platform::ControlStateNormal), "隐藏密码");
    ASSERT_TRUE(driver.tap(button));
    EXPECT_TRUE(login.textUserKey()->isSecureTextEntry());
    EXPECT_EQ(button->title(platform::ControlStateNormal), "显示密码");

    ASSERT_TRUE(driver.tap(login.btnForget()));
    ASSERT_FALSE(platform::Application::shared().openedURLs().empty());
    EXPECT_EQ(platform::Application::shared().openedURLs().back(),
              AppConfiguration::current().userCentreWebHost + "/findpwdwap");

    ASSERT_TRUE(driver.tap(login.btnRegist()));
    advance(1);
    auto* regist = dynamic_cast<OVGregistViewController*>(driver.topViewController());
    ASSERT_NE(regist, nullptr);
    EXPECT_FALSE(regist->isFromGuide());
}

TEST_F(AccountScreensTest, PasswordCheckMessages) {
    struct Case {
        std::string password;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"", OVLocalized("password length cann't fit")},
        {"abc12", OVLocalized("password length cann't fit")},
        {"密码abcdef", OVLocalized("password can not include chinese")},
        {"        ", OVLocalized("all chars of password can not be whitespace")},
        {" abc123", OVLocalized("password can not begin or end with space")},
        {"abc123 ", OVLocalized("password can not begin or end with space")},
        {"ab c123", std::nullopt},
        {"123456", OVLocalized("password is weak")},
        {"password", OVLocalized("password is weak")},
        {"Password", std::nullopt},  // compared exactly
        {"x9!kq2mz", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(OVUserCenterUtility::checkPswValid(c.password), c.message);
    }
}

TEST_F(AccountScreensTest, MobileNumbers) {
    struct Case {
        const char* number;
        bool ok;
    };
    const Case cases[] = {
        {"13900139000", true},
        {"8613900139000", true},
        {"+8613900139000", true},
        {"19912345678", true},
        {"1390013900", false},
        {"23900139000", false},
        {"139001390001", false},
        {"+813900139000", false},
        {"1390013900a", false},
        {" 13900139000", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OVGregistViewController::isMobileNumber(c.number), c.ok) << c.number;
    }
}

TEST_F(AccountScreensTest, RegistrationChecksSendNothing) {
    struct Case {
        bool sms;  // the SMS button, else the register button
        std::string number, password, code, message;
    };
    const std::string good = "13900139000";
    const Case cases[] = {
        {true, "", "pw123456", "", OVLocalized("Phone number can not be empty")},
        {true, "1390013900", "pw123456", "", OVLocalized("Mobile number is incorrect")},
        {true, good, "", "", "密码不能为空，请重新输入"},
        {true, good, "pw123", "", OVLocalized("password length cann't fit")},
        {false, good, "pw123456", "", OVLocalized("Verification code must not be empty, enter")},
        {false, good, "", "12345", kWrongCode},
        {false, good, "", "1234567", OVLocalized("Password can not be blank, enter")},
        {false, good, "pw123456", "1234567", kWrongCode},
        {false, good, "pw123", "123456", OVLocalized("password length cann't fit")},
        {false, good, "123456789", "123456", OVLocalized("password is weak")},
    };
    auto& regist = showRegistration();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + " " + c.password + " " + c.code);
        regist.textPhoneNumber()->setText(c.number);
        regist.textPassword()->setText(c.password);
        regist.textVerifiNumber()->setText(c.code);
        ASSERT_TRUE(driver.tap(c.sms ? regist.getVerifiNumberBtn() : regist.registBtn()));
        EXPECT_EQ(driver.currentToast(), c.message);
        advance(2.5);
    }
    settle(0.2);
    EXPECT_EQ(ucCalls("CommonAccount.sendSmsCode"), 0u);
    EXPECT_EQ(ucCalls("CommonAccount.register"), 0u);
}

TEST_F(AccountScreensTest, TheSmsCodeStartsACountdownOfTwoMinutes) {
    auto& regist = showRegistration();
    savePicture("account_registration");
    auto* button = regist.getVerifiNumberBtn();
    ASSERT_TRUE(driver.type(regist.textPhoneNumber(), "+8613900139000"));
    ASSERT_TRUE(driver.type(regist.textPassword(), "pw123456"));
    ASSERT_TRUE(driver.tap(button));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(driver.currentToast(), "正在获取验证码，请稍候");
    ASSERT_TRUE(runUntil([&] { return regist.countdownRunning(); }, 20.0));
    driver.settle();
    // Sent as typed, prefix and all.
    EXPECT_EQ(uc_.requests("CommonAccount.sendSmsCode")[0].params["account"], "+8613900139000");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->title(platform::ControlStateNormal), "120秒后再次获取");
    // It takes no touches while counting.
    EXPECT_FALSE(button->isUserInteractionEnabled());
    driver.tap(button);
    settle(0.2);
    EXPECT_EQ(ucCalls("CommonAccount.sendSmsCode"), 1u);
    savePicture("account_registration_countdown");

    struct Step {
        double after;
        const char* title;
    };
    for (Step s : {Step{1, "119秒后再次获取"}, Step{110, "09秒后再次获取"},
                   Step{8, "01秒后再次获取"}, Step{1, "发送验证码"}}) {
        advance(s.after);
        EXPECT_EQ(button->title(platform::ControlStateNormal), s.title);
    }
    EXPECT_FALSE(regist.countdownRunning());
    EXPECT_TRUE(button->isUserInteractionEnabled());
    EXPECT_EQ(ucCalls("CommonAccount.sendSmsCode"), 1u);
}

TEST_F(AccountScreensTest, TheLongestCountdownTitleFitsItsButton) {
    platform::useFontTextMeasurer();
    struct Case {
        platform::Size points, pixels;
        double scale;
    };
    const Case cases[] = {{{375, 667}, {750, 1334}, 2}, {{414, 736}, {1242, 2208}, 3}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points.width);
        platform::ScreenProfile phone;
        phone.size = c.points;
        phone.pixelMode = c.pixels;
        phone.scale = c.scale;
        platform::Screen::setProfile(phone);
        auto& regist = showRegistration();
        const std::string number = "1390013900" + std::to_string(n++);
        regist.textPhoneNumber()->setText(number);
        regist.textPassword()->setText("pw123456");
        ASSERT_TRUE(driver.tap(regist.getVerifiNumberBtn()));
        ASSERT_TRUE(runUntil([&] { return regist.countdownRunning(); }, 20.0));
        driver.settle();
        auto* button = regist.getVerifiNumberBtn();
        ASSERT_EQ(button->title(platform::ControlStateNormal), "120秒后再次获取");
        auto* title = button->titleLabel();
        EXPECT_GE(title->frame().width(), title->sizeThatFits({}).width);
        // The code field keeps to the left of it.
        EXPECT_LE(regist.textVerifiNumber()->frame().maxX(), button->frame().x());
        EXPECT_LE(button->frame().maxX(), c.points.width);
        if (n == 1) savePicture("account_registration_countdown_fonts");
    }
}

TEST_F(AccountScreensTest, ARefusedSmsRequestShowsTheMessageWithoutCountdown) {
    sim::UCScript refuse;
    refuse.fault = sim::UCFault::Refuse;
    refuse.errnoValue = 1106;
    refuse.errmsg = "发送过于频繁";
    uc_.script("CommonAccount.sendSmsCode", refuse);
    auto& regist = showRegistration();
    regist.textPhoneNumber()->setText("13900139000");
    regist.textPassword()->setText("pw123456");
    ASSERT_TRUE(driver.tap(regist.getVerifiNumberBtn()));
    ASSERT_TRUE(runUntil([&] { return regist.getVerifiNumberBtn()->isEnabled(); }, 20.0));
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "发送过于频繁");
    EXPECT_FALSE(regist.countdownRunning());
    EXPECT_EQ(regist.getVerifiNumberBtn()->title(platform::ControlStateNormal), "发送验证码");
}

// At first start the login screen is the window's root: its owner hears of the login.
TEST_F(AccountScreensTest, RegistrationLogsInAndTellsTheLoginScreensOwner) {
    const std::string number = "13900139000";
    auto& regist = showRegistration();
    std::weak_ptr<platform::ViewController> screen = regist.sharedAs<platform::ViewController>();
    regist.textPhoneNumber()->setText(number);
    regist.textPassword()->setText("pw123456");
    ASSERT_TRUE(driver.tap(regist.getVerifiNumberBtn()));
    ASSERT_TRUE(runUntil([&] { return uc_.smsCode(number).has_value(); }, 20.0));
    ASSERT_TRUE(runUntil([&] { return regist.countdownRunning(); }, 20.0));

    // A wrong code: the user centre's 1351 becomes the wrong-code message; the form stays.
    regist.textVerifiNumber()->setText(*uc_.smsCode(number) == "000000" ? "111111" : "000000");
    ASSERT_TRUE(driver.tap(regist.registBtn()));
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == kWrongCode; }, 20.0));
    EXPECT_EQ(driver.topViewController(), &regist);
    advance(2.5);

    regist.textVerifiNumber()->setText(*uc_.smsCode(number));
    ASSERT_TRUE(driver.pressReturn(regist.textVerifiNumber()));  // the return key registers
    ASSERT_TRUE(runUntil([&] { return recorder_->calls > 0; }, 20.0)) << driver.dumpTree();
    EXPECT_EQ(recorder_->calls, 1);
    EXPECT_TRUE(OVUserInfo::sharedUser().logined());
    EXPECT_TRUE(uc_.account(number).has_value());
    EXPECT_EQ(driver.currentToast(), OVLocalized("ok to reg"));
    // The owner replaces the login screens; this recorder leaves them, and nothing pops.
    EXPECT_FALSE(screen.expired());
    EXPECT_EQ(driver.topViewController(), screen.lock().get());
}

TEST_F(AccountScreensTest, AFailedAutomaticLoginGoesBackToTheLogin) {
    const std::string number = "13900139001";
    sim::ServiceScript refuse;
    refuse.errorCode = 2001;
    refuse.errorMsg = "登录被拒绝";
    service_.script("/app/login", refuse);
    auto& regist = showRegistration();
    regist.textPhoneNumber()->setText(number);
    regist.textPassword()->setText("pw123456");
    ASSERT_TRUE(driver.tap(regist.getVerifiNumberBtn()));
    // The answer has reached the screen once the countdown runs.
    ASSERT_TRUE(runUntil([&] { return regist.countdownRunning(); }, 20.0));
    ASSERT_TRUE(uc_.smsCode(number).has_value());
    regist.textVerifiNumber()->setText(*uc_.smsCode(number));
    ASSERT_TRUE(driver.tap(regist.registBtn()));
    ASSERT_TRUE(runUntil([&] { return driver.topViewController() == login_.get(); }, 20.0));
    EXPECT_TRUE(uc_.account(number).has_value());
    EXPECT_EQ(recorder_->calls, 0);
}

TEST_F(AccountScreensTest, ShowPasswordOnTheRegistrationStartsHiddenOnEveryNewScreen) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto& regist = round == 0 ? showRegistration() : [&]() -> OVGregistViewController& {
            nav_->popToRootViewController(false);
            EXPECT_TRUE(driver.tap(login_->btnRegist()));
            advance(1);
            return *dynamic_cast<OVGregistViewController*>(driver.topViewController());
        }();
        auto* field = regist.textPassword();
        ASSERT_TRUE(field->isSecureTextEntry());
        ASSERT_TRUE(driver.tap(regist.showPasswordBtn()));
        EXPECT_FALSE(field->isSecureTextEntry());
        EXPECT_EQ(regist.showPasswordBtn()->title(platform::ControlStateNormal), "隐藏密码");
        if (round == 0) {
            ASSERT_TRUE(driver.tap(regist.showPasswordBtn()));
            EXPECT_TRUE(field->isSecureTextEntry());
            ASSERT_TRUE(driver.tap(regist.showPasswordBtn()));  // leave it shown
        }
    }
}

}  // namespace
