// The More page, the feedback screen and the about page against the simulated service:
// the counts and rows, what each row and header control opens, the version check and the
// logout with their alerts, the feedback form's checks and its request, and the about
// page's version line and agreements.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "app/album/ov_about_comment_view_controller.h"
#include "app/album/ov_about_us_view_controller.h"
#include "app/album/ov_more_pages.h"
#include "app/album/ov_more_view_controller.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/app_info_utility.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/foundation/ov_system_tool.h"
#include "app/model/ov_user_data_model.h"
#include "app/service/app_configuration.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "platform/ui/text.h"
#include "platform/ui/text_input_geometry.h"
#include "platform/ui/graphics.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/service-paths/paths_fixture.h"
#include "tests/support/closed_port.h"
#include "tests/store/store_test_util.h"
#include "tests/support/damaged_page.h"
#include "tests/support/set_aside.h"
#include "tests/ui/screen_pictures.h"

namespace {

std::string localized(const char* key) {
    return platform::Resources::localizedString(key, "TesselOkavo", "");
}

using platform::Application;
using platform::IndexPath;

// The pages now load: both hosts are a loopback port that refuses, so no test reaches
// another address (a failed page closes itself only while it is still on top).
std::string refusingHost(const char* path) {
    static platform::testsupport::ClosedPort closed;
    return "http://127.0.0.1:" + std::to_string(closed.port()) + path;
}
const std::string kWebHost = refusingHost("/web");
const std::string kForumHost = refusingHost("/forum");
constexpr const char* kMicroblog = "http://blog.test/okavo";

sim::ServiceScript refusal(int code, const std::string& message = {}) {
    sim::ServiceScript s;
    s.errorCode = code;
    if (!message.empty()) s.errorMsg = message;
    return s;
}

class MoreScreensTest : public pathstest::PathsTest {
  protected:
    void SetUp() override {
        PathsTest::SetUp();
        platform::uitest::installScreenPicturesOnFailure();
        configure([](AppConfiguration& c) {
            c.webPageHost = kWebHost;
            c.forumHost = kForumHost;
            c.microblogURL = kMicroblog;
        });
        AppInfoUtility::setInfoDictionary(platform::Dict{{"CFBundleShortVersionString", "1.2.3"}});
    }
    void TearDown() override {
        OVMoreViewController::setAccountPageOpener({});
        window_.reset();
        tabs_.reset();
        nav_.reset();
        PathsTest::TearDown();
    }

    // `screen` pushed over a root screen that stands for the camera list, in the first tab
    // of a tab bar on a key window.
    template <class Screen>
    std::shared_ptr<Screen> show(std::shared_ptr<Screen> screen) {
        root_ = std::make_shared<OVBaseViewController>();
        nav_ = std::make_shared<OVNavigationController>(root_);
        tabs_ = std::make_shared<platform::TabBarController>();
        tabs_->setViewControllers({nav_, std::make_shared<OVBaseViewController>()});
        window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
        driver.settle();
        // As the camera list does: marked for the push only.
        root_->setHidesBottomBarWhenPushed(true);
        nav_->pushViewController(screen, false);
        root_->setHidesBottomBarWhenPushed(false);
        driver.settle();
        return screen;
    }
    std::shared_ptr<OVMoreViewController> openMore() {
        return show(OVMoreViewController::initWithNibName("OVMoreViewController"));
    }
    platform::ViewController* top() { return nav_->topViewController(); }
    size_t depth() { return nav_->viewControllers().size(); }
    void picture(const std::string& name) {
        driver.layout();
        EXPECT_FALSE(platform::saveScreenPicture("MoreScreens." + name).empty());
    }
    void saveAlbumRecord(int type) {
        auto model = std::make_shared<OVUserDataModel>();
        model->setSignedName(OVUserInfo::sharedUser().signedUpName());
        model->setSnCode(std::string(pathstest::kOnline));
        model->setFilePath("assets-library://asset/" + std::to_string(++records_));
        model->setDataType(type);
        model->setTitle("客厅");
        ASSERT_TRUE(OVSystemTool::saveUserDataWithDataModel(model));
    }
    void fetchCameras() {
        bool done = false;
        OVMyDeviceManager::sharedMyDeviceManager().fetchMyDeviceList(
            [&](auto&&) { done = true; }, [&](const std::string&) { done = true; });
        ASSERT_TRUE(runUntil([&] { return done; }));
    }
    // Lets the toast's own two-second timer pass.
    void toastGone() {
        advance(2.1);
        drain();
    }

    std::shared_ptr<OVBaseViewController> root_;
    std::shared_ptr<OVNavigationController> nav_;
    std::shared_ptr<platform::TabBarController> tabs_;
    std::shared_ptr<platform::Window> window_;
    platform::TestDriver driver;
    int records_ = 0;
};

// ---- More page

TEST_F(MoreScreensTest, TheCountsAreTakenWhenThePageIsMade) {
    auto empty = openMore();
    EXPECT_EQ(empty->outlets().pics_count->text(), "0 张");
    EXPECT_EQ(empty->outlets().cameras_count->text(), "0 台");
    EXPECT_TRUE(nav_->isNavigationBarHidden());

    saveAlbumRecord(0);
    saveAlbumRecord(0);
    saveAlbumRecord(1);
    fetchCameras();
    driver.settle();
    // Only the rows reload on the album's change notice; the counts stay.
    EXPECT_EQ(empty->outlets().pics_count->text(), "0 张");
    EXPECT_EQ(empty->outlets().cameras_count->text(), "0 台");

    nav_->popViewController(false);
    driver.settle();
    EXPECT_FALSE(nav_->isNavigationBarHidden()) << "the bar comes back when the page goes";
    // A downloaded head picture shows blurred and washed with white behind the header.
    OVUserInfo& user = OVUserInfo::sharedUser();
    auto head = platform::Image::filled({40, 40}, platform::Color::black());
    user.setHead_img(head);
    user.setIsLoadHeaderSuc(true);
    user.setIsTheDefaultHeader(false);
    auto again = openMore();
    EXPECT_EQ(again->outlets().pics_count->text(), "3 张");
    EXPECT_EQ(again->outlets().cameras_count->text(), "2 台");
    EXPECT_EQ(again->outlets().userHeader->image(), head);
    auto backdrop = again->outlets().upBGImg->image();
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->pixelWidth(), head->pixelWidth());
    EXPECT_NEAR(backdrop->rgba()[0], 77, 1);
    EXPECT_EQ(backdrop->rgba()[3], 255);
    // The larger phone's header.
    driver.layout();
    EXPECT_DOUBLE_EQ(again->outlets().userHeader->frame().width(), 90);
    EXPECT_DOUBLE_EQ(again->outlets().userHeader->layer().cornerRadius, 45);
    EXPECT_DOUBLE_EQ(again->outlets().tabHeight->constant(), 60);
    EXPECT_DOUBLE_EQ(again->outlets().pics_count->font().pointSize, 24);
    picture("More");
}

// A damaged page of the album's table: the count that meets it has the store repaired and
// is made again from the repaired store. A store that cannot count at all (another
// connection holds it) gives no number rather than none saved.
TEST_F(MoreScreensTest, ACountThatMetDamageIsMadeAgainAndOneTheStoreCouldNotMakeShowsNoNumber) {
    for (int i = 0; i < 120; ++i) saveAlbumRecord(i % 3 ? 0 : 1);
    OVDBTool::resetForTesting();
    {
        testsupport::StoreFile file(OVDBTool::databasePath());
        const auto leaves = file.leaves("mediaFile");
        ASSERT_GE(leaves.size(), 3u);
        ASSERT_TRUE(file.overwrite(leaves[leaves.size() / 2]));
    }
    auto more = openMore();
    EXPECT_EQ(testsupport::setAsideCopies(OVDBTool::databasePath()).size(), 1u);
    const auto counts = OVDBTool::countMediaFile();
    ASSERT_FALSE(counts.failed());
    const platform::Dict made = *counts.answer();
    const int64_t left = made["photoCount"].integerValue() + made["videoCount"].integerValue();
    EXPECT_LT(left, 120) << "records without files are not found again";
    EXPECT_EQ(more->outlets().pics_count->text(), std::to_string(left) + " 张");

    storetest::RawDb other(OVDBTool::databasePath());
    ASSERT_TRUE(other.exec("begin exclusive"));
    more = openMore();
    EXPECT_EQ(more->outlets().pics_count->text(), "-- 张");
    ASSERT_TRUE(other.exec("rollback"));
}

TEST_F(MoreScreensTest, RowsHaveTheirTextsHeightsAndActions) {
    auto more = openMore();
    auto* table = more->outlets().myTableview.get();
    ASSERT_EQ(table->numberOfRows(0), 9);
    EXPECT_EQ(more->imageNameArray().size(), 10u);

    bool accountOpened = false;
    OVMoreViewController::setAccountPageOpener([&] {
        accountOpened = true;
        return std::make_shared<OVBaseViewController>();
    });
    struct Row {
        int row;
        std::string text;
        double height;
        std::string opens;  // class of the screen pushed, "" for none
        std::string title, url;
    } rows[] = {
        {0, "官方微博", 49, "", "", ""},
        {1, "意见反馈", 49, "OVAboutCommentViewController", "", ""},
        {2, "常见问题", 49, "OVBuyEquipmentViewController", "常见问题",
         std::string(kWebHost) + "/wap/iosxcjvhakyewdhsfajk.html"},
        {4, "", 22, "", "", ""},
        {5, "关于", 49, "OVAboutUsViewController", "", ""},
        {6, "", 22, "", "", ""},
        {8, "", 22, "", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        driver.layout();
        EXPECT_DOUBLE_EQ(table->rectForRow({0, r.row}).height(), r.height);
        table->scrollToRow({0, r.row}, platform::TableViewScrollPosition::Top, false);
        driver.layout();
        auto* cell = table->cellForRow({0, r.row});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), "UserSettingCell");
        EXPECT_EQ(cell->textLabel()->text(), r.text);
        ASSERT_TRUE(driver.selectRow(table, {0, r.row}));
        driver.settle();
        EXPECT_FALSE(table->cellForRow({0, r.row}) && table->cellForRow({0, r.row})->isSelected());
        if (r.opens.empty()) {
            EXPECT_EQ(depth(), 2u);
            continue;
        }
        ASSERT_EQ(depth(), 3u);
        EXPECT_EQ(top()->className(), r.opens);
        EXPECT_TRUE(top()->hidesBottomBarWhenPushed() || more->hidesBottomBarWhenPushed());
        if (!r.title.empty()) {
            EXPECT_EQ(top()->title(), r.title);
        }
        if (auto* web = dynamic_cast<OVBuyEquipmentViewController*>(top())) {
            EXPECT_EQ(web->url(), r.url);
        }
        nav_->popViewController(false);
        driver.settle();
    }
    EXPECT_TRUE(more->hidesBottomBarWhenPushed());
    const auto& opened = Application::shared().openedURLs();
    EXPECT_EQ(std::count(opened.begin(), opened.end(), kMicroblog), 1);

    // The logout row is centred and red; a spacer takes the table's colour.
    table->scrollToRow({0, 7}, platform::TableViewScrollPosition::Top, false);
    driver.layout();
    auto* logout = table->cellForRow({0, 7});
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->textLabel()->text(), "退出登录");
    EXPECT_EQ(logout->textLabel()->textAlignment(), platform::TextAlignment::Center);
    EXPECT_EQ(logout->textLabel()->textColor(), platform::Color::rgb255(217, 67, 67));

    // Header: the picture opens the account page; the two header buttons go back to the
    // camera list (tag 1) or to the album tab (tag 0).
    ASSERT_TRUE(driver.tap(more->outlets().userHeader.get()));
    driver.settle();
    EXPECT_TRUE(accountOpened);
    EXPECT_EQ(depth(), 3u);
    nav_->popViewController(false);
    driver.settle();
    auto* albumButton = more->outlets().pics_count->superview();
    ASSERT_TRUE(albumButton);
    ASSERT_TRUE(driver.tap(albumButton));
    EXPECT_EQ(tabs_->selectedIndex(), 1u);
    tabs_->setSelectedIndex(0);
    driver.settle();
    ASSERT_TRUE(driver.tap(more->outlets().backBtn.get()));
    driver.settle();
    EXPECT_EQ(depth(), 1u);

    // Tags no row sends still open their pages; unknown tags nothing.
    nav_->pushViewController(more, false);
    driver.settle();
    more->gotViewTag(10003, nullptr);
    driver.settle();
    auto* buy = dynamic_cast<OVBuyEquipmentViewController*>(top());
    ASSERT_TRUE(buy);
    EXPECT_EQ(buy->title(), "购买摄像机");
    EXPECT_EQ(buy->url(), std::string(kWebHost) + "/wap/sdfuixcvjsadhdfv.html");
    nav_->popViewController(false);
    more->gotViewTag(10004, nullptr);
    driver.settle();
    EXPECT_EQ(top()->className(), "OVTellFriendViewController");
    nav_->popViewController(false);
    for (int tag : {1, 6, 8, 10, 11, -1}) more->gotViewTag(tag, nullptr);
    driver.settle();
    EXPECT_EQ(depth(), 2u);
}

TEST_F(MoreScreensTest, SmallScreensGetTheSmallerHeaderAndRows) {
    platform::Screen::setProfile({{320, 568}, 2, {640, 1136}, 9.0});
    auto more = openMore();
    driver.layout();
    EXPECT_DOUBLE_EQ(more->outlets().userHeaderWidth->constant(), 70);
    EXPECT_DOUBLE_EQ(more->outlets().tabHeight->constant(), 50);
    EXPECT_DOUBLE_EQ(more->outlets().userHeader->frame().width(), 70);
    EXPECT_DOUBLE_EQ(more->outlets().userHeader->layer().cornerRadius, 35);
    EXPECT_DOUBLE_EQ(more->outlets().myTableview->rectForRow({0, 1}).height(), 44);
    EXPECT_DOUBLE_EQ(more->outlets().myTableview->rectForRow({0, 4}).height(), 22);
    EXPECT_DOUBLE_EQ(more->outlets().lineConstrait->constant(), 0.5);
    // The default head picture is not blurred behind the header.
    EXPECT_FALSE(more->outlets().upBGImg->image());
    picture("MoreSmall");
}

TEST_F(MoreScreensTest, TheVersionCheckOffersANewerVersionOrSaysThereIsNone) {
    auto more = openMore();
    const std::string download = "http://dl.test/okavo.ipa";
    service_.setVersionRecord({{"newVersion", "1.3.0"}, {"desc", "修复问题"}, {"url", download}});

    more->gotViewTag(5, nullptr);
    EXPECT_TRUE(driver.currentHud()) << "a spinner while the service is asked";
    ASSERT_TRUE(runUntil([&] { return driver.topAlert() != nullptr; }));
    auto alert = driver.topAlert();
    EXPECT_EQ(alert->alertTitle(), "发现新版本");
    EXPECT_EQ(alert->alertMessage(), "修复问题");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "确认"}));
    EXPECT_EQ(more->updateURL(), download);
    EXPECT_TRUE(driver.currentToast().empty());
    picture("NewVersion");
    ASSERT_TRUE(driver.pressAlertButton("取消"));
    EXPECT_TRUE(more->updateURL().empty());
    EXPECT_TRUE(Application::shared().openedURLs().empty());

    more->PushToVersionUprate();
    ASSERT_TRUE(runUntil([&] { return driver.topAlert() != nullptr; }));
    ASSERT_TRUE(driver.pressAlertButton("确认"));
    EXPECT_EQ(Application::shared().openedURLs(), std::vector<std::string>{download});
    EXPECT_TRUE(more->updateURL().empty());

    // A newer version without an address opens nothing.
    service_.setVersionRecord({{"newVersion", "2.0"}});
    more->PushToVersionUprate();
    ASSERT_TRUE(runUntil([&] { return driver.topAlert() != nullptr; }));
    EXPECT_EQ(driver.topAlert()->alertMessage(), "");
    ASSERT_TRUE(driver.pressAlertButton("确认"));
    EXPECT_EQ(Application::shared().openedURLs().size(), 1u);

    // The same version: a note, no alert.
    service_.setVersionRecord({{"newVersion", "1.2.3"}, {"url", download}});
    more->PushToVersionUprate();
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "当前App已经是最新版本"; }));
    EXPECT_FALSE(driver.topAlert());
    toastGone();
    EXPECT_TRUE(driver.currentToast().empty());

    // A refusal: its message, nothing else.
    service_.script("/app/getNewApp", refusal(3001, "服务繁忙"));
    more->PushToVersionUprate();
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "服务繁忙"; }));
    EXPECT_FALSE(driver.topAlert());
    EXPECT_TRUE(more->updateURL().empty());
    EXPECT_EQ(depth(), 2u);
    toastGone();

    // An answer for a page that is gone is dropped.
    sim::ServiceScript slow;
    slow.delaySeconds = 0.3;
    service_.script("/app/getNewApp", slow);
    service_.setVersionRecord({{"newVersion", "9.0"}, {"url", download}});
    more->PushToVersionUprate();
    std::weak_ptr<OVMoreViewController> gone = more;
    nav_->popViewController(false);
    more.reset();
    driver.settle();
    EXPECT_TRUE(gone.expired());
    ASSERT_TRUE(service_.waitForRequests("/app/getNewApp", 6, 10));
    settle(1.0);
    EXPECT_FALSE(driver.topAlert());
}

TEST_F(MoreScreensTest, LogoutAsksFirstAndEndsTheSession) {
    auto more = openMore();
    bool loggedOut = false;
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationLoginOut, [&](const platform::Notification&) { loggedOut = true; });

    more->gotViewTag(9, nullptr);
    auto alert = driver.topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "退出登录");
    EXPECT_EQ(alert->alertMessage(), "退出后将无法观看您的摄像机了，是否继续退出？");
    EXPECT_EQ(alert->alertTag(), OVMoreViewController::kLogoutAlertTag);
    picture("Logout");
    ASSERT_TRUE(driver.pressAlertButton("暂不退出"));
    driver.settle();
    EXPECT_TRUE(service_.requests("/app/logout").empty());
    EXPECT_TRUE(OVUserInfo::sharedUser().logined());

    more->gotViewTag(9, nullptr);
    sim::ServiceScript slow;
    slow.delaySeconds = 0.5;
    service_.script("/app/logout", slow);
    ASSERT_TRUE(driver.pressAlertButton("继续退出"));
    EXPECT_EQ(driver.currentToast(), "正在退出登录");
    ASSERT_TRUE(runUntil([&] { return loggedOut; }));
    driver.settle();
    EXPECT_FALSE(driver.currentHud() &&
                 driver.currentHud()->mode() == platform::ProgressHUDMode::Indeterminate);
    EXPECT_EQ(service_.requests("/app/logout").size(), 1u);
    EXPECT_FALSE(OVUserInfo::sharedUser().logined());
}

// ---- Feedback screen

TEST_F(MoreScreensTest, ContactsThatPassAndThatAreRefused) {
    struct Case {
        std::string contact;
        bool ok;
    } cases[] = {
        {"", true},
        {"12345", true},
        {"13800138000", true},
        {"1234", false},
        {"01234567", false},
        {"     ", false},
        {"a.b+c@mail.example.com", true},
        {"user@host.info", true},
        {"user@host.c", false},
        {"user@host.abcde", false},
        {"user@localhost", false},
        {"@host.com", false},
        {"user@.com", false},
        {"us er@host.com", false},
        {"user@host.c0m", false},
        {"用户@host.com", false},
        {"a@b@c.com", false},
        {std::string(100000, '7'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contact.substr(0, 40));
        EXPECT_EQ(OVAboutCommentViewController::isValidContact(c.contact), c.ok);
    }
}

TEST_F(MoreScreensTest, TheFeedbackFormIsCheckedThenSentAndTheScreenCloses) {
    auto screen = show(OVAboutCommentViewController::init());
    EXPECT_EQ(screen->title(), localized("Feedback"));
    EXPECT_EQ(screen->inputTextView()->maxCount(), 500);
    auto* field = screen->phoneNumber();
    auto* comment = screen->inputTextView()->textView();
    picture("Feedback");

    struct Check {
        std::string contact, comment, toast;
    } checks[] = {
        // The contact is looked at first.
        {"1234", "", "输入的联系方式不正确"},
        {"", "", localized("comment is nil")},
        {"", localized("place holder for comment"), localized("comment is nil")},
        {"user@host.com", "七个字的意见啊", localized("min comment length is 8")},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.toast);
        if (!field->text().empty()) {
            ASSERT_TRUE(driver.clearText(field));
        }
        if (!c.contact.empty()) {
            ASSERT_TRUE(driver.type(field, c.contact));
        }
        comment->setText(c.comment);
        ASSERT_TRUE(driver.tap(localized("Submit")));
        EXPECT_EQ(driver.currentToast(), c.toast);
        toastGone();
    }
    driver.settle();
    EXPECT_TRUE(service_.requests("/app/feedback").empty());

    // The return key of the contact moves on to the comment.
    if (!field->text().empty()) {
        ASSERT_TRUE(driver.clearText(field));
    }
    ASSERT_TRUE(driver.type(field, "13800138000"));
    ASSERT_TRUE(driver.pressReturn(field));
    EXPECT_TRUE(comment->isEditing());
    comment->setText("");
    ASSERT_TRUE(driver.type(comment, "八个字的意见反馈"));

    // A refusal keeps the form and shows the service's message.
    service_.script("/app/feedback", refusal(3002, "提交太频繁"));
    ASSERT_TRUE(driver.tap(localized("Submit")));
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "提交太频繁"; }));
    EXPECT_EQ(field->text(), "13800138000");
    EXPECT_EQ(comment->text(), "八个字的意见反馈");
    toastGone();
    EXPECT_EQ(top(), screen.get());

    // A good send: the request carries both texts; the screen closes a second later.
    ASSERT_TRUE(driver.tap(localized("Submit")));
    ASSERT_TRUE(runUntil(
        [&] { return driver.currentToast() == localized("ok msg for submitting feedback"); }));
    auto sent = service_.requests("/app/feedback");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].parad["contact"], "13800138000");
    EXPECT_EQ(sent[1].parad["content"], "八个字的意见反馈");
    EXPECT_EQ(sent[1].parad["appversion"], "iOS_1.2.3");
    EXPECT_EQ(top(), screen.get());
    advance(1.1);
    drain();
    EXPECT_EQ(top(), root_.get());
}

// Pixel columns of `box` (points) in `shot` where anything darker than the white ground is
// drawn, and the columns of a caret of `tint` (a column of it at least `tall` pixels high).
struct Columns {
    std::vector<int> ink, caret;
};

Columns columnsOf(const platform::Image& shot, const platform::Rect& box,
                  const platform::Color& tint, int tall) {
    const double s = shot.pixelWidth() / platform::Screen::bounds().width();
    Columns look;
    for (int x = int(box.minX() * s); x < int(box.maxX() * s); ++x) {
        int ink = 0, tinted = 0;
        for (int y = int(box.minY() * s); y < int(box.maxY() * s); ++y) {
            const platform::Color c = shot.pixelAt(x, y);
            ink += c.r < 0.8 || c.g < 0.8 || c.b < 0.8;
            tinted += std::abs(c.r - tint.r) < 0.03 && std::abs(c.g - tint.g) < 0.03 &&
                      std::abs(c.b - tint.b) < 0.03;
        }
        if (ink > 0) look.ink.push_back(x);
        if (tinted >= tall) look.caret.push_back(x);
    }
    return look;
}

// The comment as an eye sees it: a caret where typing goes, blinking as a field's does, on
// the line the typing reached; a long Latin word broken across lines with no hyphen the text
// does not have.
TEST_F(MoreScreensTest, TheCommentShowsItsBlinkingCaretAndBreaksALongWordWithoutAHyphen) {
    platform::useFontTextMeasurer();
    auto screen = show(OVAboutCommentViewController::init());
    platform::TextView* comment = screen->inputTextView()->textView();
    const platform::Rect box = comment->convertRect(comment->bounds(), nullptr);
    const double s = platform::Screen::scale();
    const int tall = int(comment->font().pointSize * s * 0.8);
    const platform::Color tint = comment->tintColor();
    auto look = [&] {
        driver.layout();
        return columnsOf(*platform::renderScreen(), box, tint, tall);
    };
    EXPECT_TRUE(look().caret.empty()) << "no caret before the comment is tapped";
    ASSERT_TRUE(driver.tap(comment));
    Columns at = look();
    ASSERT_FALSE(at.caret.empty()) << "a caret once the comment is tapped";
    EXPECT_LT(at.caret.front(), int((box.minX() + 20) * s)) << "at the start";
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown again" : "hidden");
        advance(platform::TextInput::kCaretBlinkSeconds);
        EXPECT_EQ(look().caret.empty(), !shown);
    }

    // One word of thin letters, longer than a line: the first line ends in letters.
    const std::string word(120, 'l');
    ASSERT_TRUE(driver.type(comment, word));
    driver.layout();
    const platform::ImagePtr shot = platform::renderScreen();
    picture("FeedbackLongWord");
    const double line = platform::FontTextMeasurer().lineHeight(comment->font());
    const platform::Rect area = platform::textViewTextArea(*comment);
    const platform::Rect first =
        comment->convertRect({area.x(), area.y(), area.width(), line}, nullptr);
    const Columns firstLine = columnsOf(*shot, first, tint, tall);
    ASSERT_FALSE(firstLine.ink.empty());
    EXPECT_TRUE(firstLine.caret.empty()) << "the caret went on with the typing";
    // The last mark on the first line (its run of inked columns) stands as tall as an l, not
    // as a hyphen's dash.
    size_t from = firstLine.ink.size() - 1;
    while (from > 0 && firstLine.ink[from - 1] == firstLine.ink[from] - 1) --from;
    int top = -1, bottom = -1;
    for (int y = int(first.minY() * s); y < int(first.maxY() * s); ++y) {
        for (size_t i = from; i < firstLine.ink.size(); ++i) {
            if (shot->pixelAt(firstLine.ink[i], y).r < 0.6) {
                if (top < 0) top = y;
                bottom = y;
            }
        }
    }
    EXPECT_GE(bottom - top, comment->font().pointSize * s * 0.5) << "a hyphen ends the line";
    // The caret stands after the last letter, on a later line.
    const Columns all = look();
    ASSERT_FALSE(all.caret.empty());
}

// A contact longer than its field keeps the placeholder's inset on both sides of its white
// frame: the end of the typed text and the caret show whole, clear of the frame's border.
TEST_F(MoreScreensTest, ALongContactShowsItsEndClearOfTheFramesBorder) {
    platform::useFontTextMeasurer();
    auto screen = show(OVAboutCommentViewController::init());
    platform::TextField* field = screen->phoneNumber();
    platform::View* frame = field->superview();
    ASSERT_TRUE(frame);
    const platform::Rect box = frame->convertRect(frame->bounds().insetBy({2, 2, 2, 2}), nullptr);
    const double s = platform::Screen::scale();
    const int tall = int(field->font().pointSize * s);
    driver.layout();
    const Columns holder = columnsOf(*platform::renderScreen(), box, field->tintColor(), tall);
    ASSERT_FALSE(holder.ink.empty()) << "the placeholder shows";
    const double inset = holder.ink.front() / s - box.minX();
    ASSERT_TRUE(driver.type(field, "someone.with.a.rather.long.name@example-mail.com"));
    driver.layout();
    picture("FeedbackLongContact");
    const Columns typed = columnsOf(*platform::renderScreen(), box, field->tintColor(), tall);
    ASSERT_FALSE(typed.caret.empty());
    EXPECT_NEAR(typed.ink.front() / s - box.minX(), inset, 2)
        << "starts where the placeholder does";
    // The text ends at the caret, and both stand clear of the frame's right border.
    const double rightGap = box.maxX() - (typed.caret.back() + 1) / s;
    EXPECT_GE(rightGap, inset - 2);
    // Left alone, the text shows its start and stops as far from the border (with an
    // ellipsis, no letter cut through).
    ASSERT_TRUE(field->resignFirstResponder());
    driver.layout();
    picture("FeedbackLongContactLeft");
    const Columns left = columnsOf(*platform::renderScreen(), box, field->tintColor(), tall);
    EXPECT_TRUE(left.caret.empty());
    EXPECT_GE(box.maxX() - (left.ink.back() + 1) / s, inset - 2);
}

TEST_F(MoreScreensTest, LongCommentsAreCutAndTheForumLinkOpensItsPage) {
    auto screen = show(OVAboutCommentViewController::init());
    auto* comment = screen->inputTextView()->textView();

    auto* link = screen->forumLink();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), "去论坛吐槽");
    ASSERT_TRUE(driver.tap(link));
    driver.settle();
    auto* forum = dynamic_cast<OVBuyEquipmentViewController*>(top());
    ASSERT_TRUE(forum);
    EXPECT_EQ(forum->title(), "去论坛吐槽");
    EXPECT_EQ(forum->url(), std::string(kForumHost) + "/forum-2145-1.html");
    nav_->popViewController(false);
    driver.settle();

    // A paste past the limit ends at 500 units, never splitting a pair.
    std::string pasted;
    for (int i = 0; i < 260; ++i) pasted += "好😀";  // 3 units each
    screen->inputTextView()->setText(pasted);
    EXPECT_EQ(comment->text(), platform::text::prefix(pasted, 500));
    EXPECT_EQ(platform::text::utf16Length(comment->text()), 499u);
    ASSERT_TRUE(driver.tap(localized("Submit")));
    ASSERT_TRUE(runUntil(
        [&] { return driver.currentToast() == localized("ok msg for submitting feedback"); }));
    ASSERT_EQ(service_.requests("/app/feedback").size(), 1u);
    EXPECT_EQ(service_.requests("/app/feedback")[0].parad["content"], comment->text());

    // Another screen went on top before the close: the late close leaves it there.
    auto over = std::make_shared<OVBaseViewController>();
    nav_->pushViewController(over, false);
    driver.settle();
    advance(1.1);
    drain();
    EXPECT_EQ(top(), over.get());
    EXPECT_EQ(depth(), 3u);
}

// ---- About page

TEST_F(MoreScreensTest, TheAboutPageShowsTheVersionAndOpensTheThreeAgreements) {
    auto about = show(OVAboutUsViewController::initWithNibName("OVAboutUsViewController"));
    const auto& o = about->outlets();
    EXPECT_EQ(about->title(), localized("About"));
    EXPECT_EQ(o.labTitle->text(), "Tessel智能摄像机");
    EXPECT_EQ(o.labVersion->text(), "版本 V1.2.3");
    EXPECT_DOUBLE_EQ(o.constraintTopSpace->constant(), 90);
    EXPECT_DOUBLE_EQ(o.imageLogo->layer().cornerRadius, 13);
    EXPECT_FALSE(o.labCopyright->text().empty());
    picture("About");

    const std::string titles[] = {"Tessel智能摄像机免责协议", "Tessel智能摄像机隐私保护说明",
                                  "Tessel智能摄像机产品软件许可协议"};
    int tag = 1;
    for (const auto& b : {o.btn_1, o.btn_2, o.btn_3}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(b->title(platform::ControlStateNormal), titles[tag - 1]);
        EXPECT_EQ(b->tag(), tag);
        ASSERT_TRUE(driver.tap(b.get()));
        driver.settle();
        auto* page = dynamic_cast<OVBuyEquipmentViewController*>(top());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->title(), "用户协议");
        EXPECT_EQ(page->url(), std::string(kWebHost) + "/wap/newappagreementapp" +
                                   std::to_string(tag) + ".html");
        nav_->popViewController(false);
        driver.settle();
        ++tag;
    }
    EXPECT_TRUE(about->hidesBottomBarWhenPushed());
}

TEST_F(MoreScreensTest, BelowSystemVersionSevenTheAboutContentStartsHigher) {
    platform::Screen::setProfile({{320, 480}, 2, {640, 960}, 6.1});
    auto about = show(OVAboutUsViewController::initWithNibName("OVAboutUsViewController"));
    EXPECT_DOUBLE_EQ(about->outlets().constraintTopSpace->constant(), 25);
    auto more = show(OVMoreViewController::initWithNibName("OVMoreViewController"));
    EXPECT_DOUBLE_EQ(more->outlets().topLayout->constant(), 20);
    auto feedback = show(OVAboutCommentViewController::init());
    EXPECT_DOUBLE_EQ(feedback->inputTextView()->frame().height(), 106);
}

}  // namespace
