// The location picker, the screen that manages a publication and the rename screen.

#include "app/model/ov_device_info.h"
#include "app/sharing/ov_location_controller.h"
#include "app/sharing/ov_managepub_controller.h"
#include "app/sharing/ov_setting_pub_view_controller.h"
#include "platform/device/network_status.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/graphics.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "tests/support/answer_gate.h"
#include "tests/public-screens/public_screens_fixture.h"

namespace publicscreens {
namespace {

using platform::Value;

// Drives the location picker, the manage screen and the rename screen of a launched app against a
// scripted service and map, and checks what the user sees, what is sent and what is posted. The
// picker is presented over the camera list, while the manage and rename screens are pushed on the
// first tab's stack. The screens pass a picked place or a new name on by notification, which Heard
// collects, and the manage screen turns a picked place into an update request. pass() moves the
// main loop's clock for timed steps, and runUntil() waits for answers of the service.
constexpr const char* kPublished = "OKV0003PUBLISHED";

// Notes every kNotificationLocationDidSelectedName / kNotificationTitlePub / reload posted.
struct Heard {
    // The userInfo of the notifications in the order they were posted, so an index tells which tap
    // or save a value came from.
    std::vector<Value> places, titles;
    int reloads = 0;
    platform::ObserverToken a, b, c;
    Heard() {
        auto& center = platform::NotificationCenter::shared();
        // The observers capture this, so a Heard has to stay where it was built: a copy would
        // leave them filling the first object.
        a = center.observe(
            kNotificationLocationDidSelectedName,
            [this](const platform::Notification& n) { places.push_back(n.userInfo); });
        b = center.observe(kNotificationTitlePub, [this](const platform::Notification& n) {
            titles.push_back(n.userInfo);
        });
        c = center.observe(kNotificationReloadData,
                           [this](const platform::Notification&) { ++reloads; });
    }
};

// ---- the location picker ----

class LocationPickerTest : public PublicScreensTest {
  protected:
    // Puts the picker in a navigation controller of its own and shows that over the camera list.
    // The local shared pointer ends here, so the raw pointer returned is good only as long as the
    // shown stack keeps the picker. A later call replaces nav_.
    OVLocationController* present() {
        auto picker = OVLocationController::initWithNibName();
        nav_ = std::make_shared<OVNavigationController>(picker);
        home_->presentViewController(nav_, true);
        driver.settle();
        return picker.get();
    }
    // The presented controller is the navigation stack around the picker, not the picker itself,
    // so nav_ is what has to be compared.
    bool pickerShown() { return tabs_->presentedViewController() == nav_; }
    std::vector<std::string> rowNames(OVLocationController* picker) {
        std::vector<std::string> out;
        for (const auto& row : picker->locationLists()) out.push_back(row["name"].text());
        return out;
    }
    // Makes n places in a line going north from the default position, 0.0001 degree of latitude
    // apart. Place 24 is 0.0024 degree away, under 300 metres, so the whole set lies inside the
    // 3000 metre radius the picker asks for.
    static std::vector<platform::MapPlace> manyPlaces(int n) {
        std::vector<platform::MapPlace> out;
        const auto at = platform::MapService::defaultPosition();
        for (int i = 0; i < n; ++i) {
            out.push_back({"地点" + std::to_string(i),
                           "东城区" + std::to_string(i) + "号",
                           {at.latitude + 0.0001 * i, at.longitude},
                           "北京市",
                           "东城区"});
        }
        return out;
    }
    std::shared_ptr<OVNavigationController> nav_;
};

TEST_F(LocationPickerTest, ListsThePlacesAroundThePhonePageByPageAndPostsTheTappedRow) {
    auto& map = platform::MapService::shared();
    // At 20 places a page, 25 places give a full page, a second one of 5 and an empty third, which
    // are the three cases checked below.
    map.setPlaces(manyPlaces(25));
    // The delay keeps the places back long enough to see the hidden table and the loading toast,
    // and to ask for page 2 before page 1 has landed.
    map.setLatency(0.5);
    Heard heard;
    OVLocationController* picker = present();
    EXPECT_EQ(picker->title(), "选择地址");
    EXPECT_TRUE(picker->tableView()->isHidden());
    EXPECT_EQ(driver.currentToast(), "正在加载");
    EXPECT_EQ(OVLocationManager::requests(), std::vector<std::string>{"whenInUse"});

    // The next page asked before the first arrived: both land, in order.
    pass(0.5);
    picker->loadNextPageData();
    pass(0.6);
    ASSERT_EQ(map.placeRequests().size(), 2u) << "page 1 once the position was known, then 2";
    const auto& first = map.placeRequests()[0];
    EXPECT_EQ(first.page, 1);
    EXPECT_EQ(first.offset, 20);
    EXPECT_EQ(first.sortrule, 1);
    EXPECT_TRUE(first.requireExtension);
    EXPECT_EQ(first.searchType, 3);
    EXPECT_EQ(first.radius, 3000);
    EXPECT_EQ(first.keywords, "");
    EXPECT_EQ(first.location, platform::MapService::defaultPosition());
    EXPECT_EQ(map.placeRequests()[1].page, 2);
    // The row for no place comes first and is not part of a page, so place n stands at index n +
    // 1. Index 21 is therefore place 20, the first of page 2, which shows that the second page was
    // added behind the first.
    ASSERT_EQ(picker->locationLists().size(), 1u + 20 + 5);
    EXPECT_EQ(rowNames(picker)[0], kNoLocationName);
    EXPECT_EQ(rowNames(picker)[1], "地点0");
    EXPECT_EQ(rowNames(picker)[21], "地点20");
    EXPECT_FALSE(picker->tableView()->isHidden());
    EXPECT_EQ(driver.currentToast(), "");
    driver.layout();
    auto* noPlace = picker->tableView()->cellForRow({0, 0});
    ASSERT_TRUE(noPlace);
    EXPECT_EQ(noPlace->textLabel()->text(), kNoLocationName);
    EXPECT_EQ(noPlace->detailTextLabel()->text(), "");
    auto* place = picker->tableView()->cellForRow({0, 1});
    ASSERT_TRUE(place);
    EXPECT_EQ(place->detailTextLabel()->text(), "东城区0号");
    EXPECT_EQ(place->textLabel()->font().pointSize, 14);
    EXPECT_EQ(place->detailTextLabel()->font().pointSize, 10);
    picture("LocationPicker");

    // Pulling up asks for the next page; one with nothing on it changes nothing.
    ASSERT_TRUE(driver.pullUpToLoadMore(picker->tableView()));
    pass(0.6);
    EXPECT_EQ(map.placeRequests().back().page, 3);
    // Still 1 + 25 rows: page 3 was asked for, but the rows already there are neither dropped nor
    // repeated.
    EXPECT_EQ(picker->locationLists().size(), 26u);

    ASSERT_TRUE(driver.selectRow(picker->tableView(), {0, 2}));
    pass(0.5);
    ASSERT_EQ(heard.places.size(), 1u);
    EXPECT_EQ(heard.places[0]["name"].text(), "地点1");
    EXPECT_EQ(heard.places[0]["address"].text(), "东城区1号");
    EXPECT_FALSE(pickerShown());

    // The first row posts its name alone.
    picker = present();
    // Covers in one go the 0.5 and 0.6 seconds that the first picker needed for the position and
    // its places.
    pass(1.1);
    ASSERT_TRUE(driver.selectRow(picker->tableView(), {0, 0}));
    ASSERT_EQ(heard.places.size(), 2u);
    // Comparing the whole JSON, and not just the name, also fails when an address key is posted
    // along, even an empty one.
    EXPECT_EQ(heard.places[1].toJson(), (Value{{"name", kNoLocationName}}).toJson());
}

TEST_F(LocationPickerTest, WithoutLocationServicesOrNetworkOrPositionTheUserIsTold) {
    // Location services off, network up: the hint and one row that takes taps; no spinner
    // waits for a search that never comes.
    OVLocationManager::setState(false, OVLocationManager::kAuthorizedWhenInUse);
    Heard heard;
    OVLocationController* picker = present();
    EXPECT_FALSE(picker->tableView()->isHidden());
    // The row is there right after presenting, because no search has to answer first. It is what
    // lets the user leave the picker by choosing no place.
    EXPECT_EQ(rowNames(picker), std::vector<std::string>{kNoLocationName});
    EXPECT_EQ(driver.currentToast(), "请开启定位功能");
    pass(3);
    EXPECT_EQ(driver.currentToast(), "");
    EXPECT_TRUE(platform::MapService::shared().placeRequests().empty());
    EXPECT_TRUE(pickerShown());
    ASSERT_TRUE(driver.selectRow(picker->tableView(), {0, 0}));
    pass(0.5);
    ASSERT_EQ(heard.places.size(), 1u);
    EXPECT_EQ(heard.places[0].toJson(), (Value{{"name", kNoLocationName}}).toJson());
    EXPECT_FALSE(pickerShown());
    // The state is static and outlives the picker, so it is switched back here. Otherwise the next
    // picker would still find location services off.
    OVLocationManager::setState(true, OVLocationManager::kAuthorizedWhenInUse);

    // No network: the picker says so and closes itself a second later.
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::NotReachable);
    // The reachability status and the map service are set apart from each other, so both have to
    // be put offline for a consistent picture, and both are reset after this part.
    platform::MapService::shared().setFailure(
        platform::MapError{platform::map_error::kNoConnection, "offline"});
    present();
    EXPECT_EQ(driver.currentToast(), "网络不给力，请稍候重试");
    // The two waits bracket the delay of one second: after 0.9 seconds the picker must still be
    // up, after 1.1 it must be gone.
    pass(0.9);
    EXPECT_TRUE(pickerShown());
    pass(0.2);
    EXPECT_FALSE(pickerShown());
    platform::NetworkReachability::resetForTesting();
    platform::MapService::shared().setFailure(std::nullopt);

    // Locating fails: an alert by the failure's code.
    struct Case {
        // The code 7 is neither of the two named ones and so gets the general message, as the
        // third case shows.
        int code;
        const char* message;
    } cases[] = {{platform::map_error::kLocationUnknown, "位置服务不可用!"},
                 {platform::map_error::kLocationDenied, "请打开该app的位置服务!"},
                 {7, "定位发生错误!"}};
    for (const auto& c : cases) {
        // Has to be set before present(), which settles the screen: the picker starts locating by
        // itself, and the alert is expected as soon as present() returns.
        platform::MapService::shared().setLocationFailure(c.code);
        present();
        auto alert = driver.topAlert();
        ASSERT_TRUE(alert) << c.code;
        EXPECT_EQ(alert->alertTitle(), "提示：");
        EXPECT_EQ(alert->alertMessage(), c.message);
        EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
        EXPECT_EQ(driver.currentToast(), "") << "the spinner goes with the failure";
        ASSERT_TRUE(driver.pressAlertButton("确定"));
        // Each case presents a new picker from the same camera list, so this one is taken down
        // first, without animation, and given half a second to finish.
        nav_->dismissViewController(false);
        pass(0.5);
    }
}

// ---- managing a publication ----

class ManagePublicTest : public PublicScreensTest {
  protected:
    void SetUp() override {
        PublicScreensTest::SetUp();
        // The values are chosen for what the screen makes of them: the empty titlePub shows as a
        // text saying the name is hidden, publicTime 12 becomes "12天", and 12345 views show that
        // no thousands separator is put in.
        service_.addCamera(qid_, {{"sn", kPublished},
                                  {"title", "阳台"},
                                  {"state", 1},
                                  {"role", 0},
                                  {"public", 1},
                                  {"titlePub", ""},
                                  {"locationPub", "北京"},
                                  {"publicTime", 12},
                                  {"viewNum", 12345}});
        // The client's own record of the same camera, tied to the service's by the serial number
        // alone. It starts without a public name or place, so what the tests later read from it
        // was put there by an update.
        device_ = OVDeviceInfo::init();
        device_->setSn(std::string(kPublished));
        device_->setTitle(std::string("阳台"));
        device_->setCommon(true);
        // Launching the app may already have sent requests. Dropping them lets the tests count
        // from at(0).
        service_.clearRequests();
    }
    // Pushed on the first tab's stack; `loaded`: wait for the public information.
    std::shared_ptr<OVManagepubController> push(bool loaded = true) {
        screen_ = OVManagepubController::initWithNibName();
        // The record goes in before the push, since the screen asks for the public information by
        // this record's serial number.
        screen_->setDeviceInfo(device_);
        screen_->setHidesBottomBarWhenPushed(true);  // as the camera list pushes it
        homeNav_->pushViewController(screen_, true);
        driver.settle();
        // pubDviceInfo() stays null until the service has answered. Tests that hold back or refuse
        // the answer pass false, as this wait could not succeed for them.
        if (loaded) {
            EXPECT_TRUE(runUntil([&] { return screen_->pubDviceInfo() != nullptr; }));
            driver.settle();
        }
        return screen_;
    }
    // Reads through screen_, so push() has to come first.
    const OVManagepubController::Outlets& o() { return screen_->outlets(); }

    std::shared_ptr<OVDeviceInfo> device_;
    std::shared_ptr<OVManagepubController> screen_;
};

TEST_F(ManagePublicTest, ShowsTheServicesPublicInformation) {
    // Holds the answer at the service, so that the loading toast is checked while the request is
    // surely still open. The script captures the shared pointer by value, which keeps the gate
    // alive as long as the script may use it.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::ServiceScript held;
    held.beforeAnswer = [gate] { gate->pass(); };
    service_.script("/public/getPublicInfo", held);
    push(false);
    pass(0.5);
    EXPECT_EQ(driver.currentToast(), "正在加载");
    gate->letGo();
    ASSERT_TRUE(runUntil([&] { return screen_->pubDviceInfo() != nullptr; }));
    driver.settle();
    EXPECT_EQ(service_.requests("/public/getPublicInfo").at(0).parad["sn"], kPublished);
    EXPECT_EQ(o().titleTextFiled->text(), "不显示名称") << "published without a name";
    EXPECT_EQ(o().addressTextFiled->text(), "北京");
    EXPECT_EQ(o().countDay->text(), "12天");
    EXPECT_EQ(o().countWatch->text(), "12345人") << "no grouping here";
    EXPECT_EQ(o().nameUplineHeight->constant(), 0.5);
    EXPECT_EQ(driver.currentToast(), "");
    EXPECT_TRUE(homeNav_->isNavigationBarHidden());
    picture("ManagePublic");
    homeNav_->popViewController(false);
    driver.settle();

    service_.script("/public/getPublicInfo", refusal(2001));
    push(false);
    // Waits for the toast and not for pubDviceInfo(), which stays null after a refusal.
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "获取信息失败"; }));
    EXPECT_EQ(o().countWatch->text(), "");
    EXPECT_FALSE(screen_->pubDviceInfo());
}

// Follows a place along its whole way: the notification reaches the manage screen, which sends
// locationPub, and the address field and device_ take the new place once the service accepts it. A
// refusal leaves both as they were.
TEST_F(ManagePublicTest, APickedPlaceIsSentAloneAndNoPlaceSendsTheEmptyText) {
    push();
    // Through the picker itself once.
    ASSERT_TRUE(driver.tap(o().locationBtn.get()));
    auto* nav =
        dynamic_cast<platform::NavigationController*>(tabs_->presentedViewController().get());
    ASSERT_TRUE(nav);
    auto* picker = dynamic_cast<OVLocationController*>(nav->topViewController());
    // The row for no place is always first, so more than one row means that real places have
    // arrived. Row 1 is then the first default place.
    ASSERT_TRUE(picker && runUntil([&] { return picker->locationLists().size() > 1; }));
    driver.settle();
    ASSERT_TRUE(driver.selectRow(picker->tableView(), {0, 1}));
    const std::string place = platform::MapService::defaultPlaces()[0].name;
    ASSERT_TRUE(runUntil([&] { return o().addressTextFiled->text() == place; }));
    pass(0.5);
    auto sent = service_.requests("/public/updatePublicInfo");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parad["sn"], kPublished);
    EXPECT_EQ(sent[0].parad["locationPub"], place);
    EXPECT_FALSE(sent[0].parad.contains("titlePub")) << "only the place is sent";
    EXPECT_EQ(device_->locationPub(), place);
    EXPECT_EQ(driver.currentToast(), "");

    // Posted by hand from here on. To the manage screen this is the same as a tap in the picker,
    // and it shows that the screen goes on listening after the first place.
    platform::NotificationCenter::shared().post(kNotificationLocationDidSelectedName, nullptr,
                                                Value{{"name", kNoLocationName}});
    EXPECT_EQ(driver.currentToast(), "正在加载");
    ASSERT_TRUE(runUntil([&] { return o().addressTextFiled->text().empty(); }));
    // The text of the first row is only a label: it is turned into an empty place before sending,
    // so the service never gets the label as a place name.
    EXPECT_EQ(service_.requests("/public/updatePublicInfo").at(1).parad["locationPub"], "");
    EXPECT_EQ(device_->locationPub(), "");

    service_.script("/public/updatePublicInfo", refusal(2001));
    platform::NotificationCenter::shared().post(kNotificationLocationDidSelectedName, nullptr,
                                                Value{{"name", "故宫"}});
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "修改公开的位置失败！"; }));
    // Empty since the step before, so the refused "故宫" got neither into the field nor into the
    // record.
    EXPECT_EQ(o().addressTextFiled->text(), "");
    EXPECT_EQ(device_->locationPub(), "");
}

TEST_F(ManagePublicTest, StoppingAsksFirstThenWithdrawsAndReturnsToTheList) {
    push();
    Heard heard;
    ASSERT_TRUE(driver.tap(o().cancelPubBtn.get()));
    auto alert = driver.topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "停止给大家看");
    EXPECT_EQ(alert->alertMessage(), "是否不再给大家看您的摄像机？");
    ASSERT_TRUE(driver.pressAlertButton("取消"));
    // Gives a request sent by mistake time to reach the service; checking at once could pass just
    // because it was still on its way.
    settle(0.2);
    EXPECT_TRUE(service_.requests("/public/removePublic").empty());

    service_.script("/public/removePublic", refusal(2001, "不能取消"));
    ASSERT_TRUE(driver.tap(o().cancelPubBtn.get()));
    ASSERT_TRUE(driver.pressAlertButton("我要停止"));
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "取消失败：不能取消"; }));
    EXPECT_TRUE(device_->common());
    EXPECT_EQ(heard.reloads, 0);
    EXPECT_EQ(homeNav_->topViewController(), screen_.get());
    // Lets the failure toast run out before the next try. The script covered one answer only, so
    // that try is accepted.
    pass(2.1);

    ASSERT_TRUE(driver.tap(o().cancelPubBtn.get()));
    ASSERT_TRUE(driver.pressAlertButton("我要停止"));
    ASSERT_TRUE(runUntil([&] { return heard.reloads == 1; }));
    driver.settle();
    // One refused and one accepted request; the attempt that ended with "取消" sent none.
    EXPECT_EQ(service_.requests("/public/removePublic").size(), 2u);
    EXPECT_FALSE(device_->common());
    // The screen has left the stack by now, but screen_ still holds it, so its view can be
    // searched for the overlay.
    EXPECT_TRUE(overlayShows(screen_->view(), "取消成功")) << "on the screen that leaves";
    EXPECT_EQ(homeNav_->topViewController(), home_.get());
}

TEST_F(ManagePublicTest, RenamingFromTheManageScreenShowsTheNewName) {
    push();
    Heard heard;
    ASSERT_TRUE(driver.tap(o().nameBtn.get()));
    auto* rename = dynamic_cast<OVSettingPubViewController*>(homeNav_->topViewController());
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->deviceInfo(), screen_->pubDviceInfo());
    // The field starts empty and not with the text the manage screen shows for a missing name,
    // which would otherwise be saved as a name.
    EXPECT_EQ(rename->nameTextField()->text(), "");
    EXPECT_FALSE(homeNav_->isNavigationBarHidden());
    picture("RenamePublic");
    ASSERT_TRUE(driver.type(rename->nameTextField(), "阳台风景"));
    ASSERT_TRUE(driver.tap("保存"));
    ASSERT_TRUE(runUntil([&] { return heard.titles.size() == 1; }));
    driver.settle();
    EXPECT_EQ(service_.requests("/public/updatePublicInfo").at(0).parad["titlePub"], "阳台风景");
    EXPECT_EQ(o().titleTextFiled->text(), "阳台风景");
    // The rename screen was given the public information, not device_, yet the camera's own record
    // has the new name too.
    EXPECT_EQ(device_->titlePub(), "阳台风景");
    EXPECT_EQ(driver.currentToast(), "保存成功");
    // Brackets the two seconds the success message stays before the rename screen pops itself:
    // still there at 1.9, gone at 2.1.
    pass(1.9);
    EXPECT_EQ(homeNav_->topViewController(), rename);
    pass(0.2);
    EXPECT_EQ(homeNav_->topViewController(), screen_.get());
}

// ---- renaming ----

class RenamePublicTest : public ManagePublicTest {};

TEST_F(RenamePublicTest, TheNameIsWeighedAsTypedAndSentTrimmedOfSpaces) {
    // Each of these characters takes three bytes in UTF-8, so han(16) has 48 bytes and still
    // passes while 34 Latin letters fail: the limit does not count bytes.
    auto han = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "景";
        return s;
    };
    const std::string whitespace =
        platform::Resources::localizedString("camera name can not be whitespace");
    // The cases fit a weight of 2 for a Chinese character and 1 for a Latin letter, with 33 as the
    // most allowed: 16 characters weigh 32 and pass, 17 weigh 34 and fail, and 15 with "abc" weigh
    // 30 + 3 = 33 and just pass.
    struct Case {
        std::string typed;
        std::optional<std::string> sent;  // none: refused with `shown`
        std::string shown;
        // False for the name of spaces only, whose message is read as the current toast instead of
        // an overlay on the screen's view.
        bool overlay = true;
    } cases[] = {
        {std::string(33, 'a'), std::string(33, 'a'), ""},
        {std::string(34, 'a'), std::nullopt, "名称修改失败，名称长度不合法"},
        {han(16), han(16), ""},
        {han(17), std::nullopt, "名称修改失败，名称长度不合法"},
        {han(15) + "abc", han(15) + "abc", ""},
        {"  abc  ", std::string("abc"), ""},
        {"", std::nullopt, "名称不能为空"},
        {"   ", std::nullopt, whitespace, false},
        {"\tabc\u3000", std::string("\tabc\u3000"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Fresh in each round, so that one title heard means one posted by this case.
        Heard heard;
        service_.clearRequests();
        auto rename = OVSettingPubViewController::init();
        rename->setTitlePub(std::string("旧名字"));
        rename->setDeviceInfo(device_);
        homeNav_->pushViewController(rename, false);
        driver.settle();
        EXPECT_EQ(rename->nameTextField()->text(), "旧名字");
        rename->nameTextField()->setText(c.typed);
        rename->save();
        if (!c.sent) {
            if (c.overlay) {
                EXPECT_TRUE(overlayShows(rename->view(), c.shown));
            } else {
                EXPECT_EQ(driver.currentToast(), c.shown);
            }
            settle(0.2);
            EXPECT_TRUE(service_.requests("/public/updatePublicInfo").empty());
            EXPECT_TRUE(heard.titles.empty());
            // A refused name leaves the screen on the stack, so it is popped by hand, and the wait
            // lets its message go before the next case. After an accepted name the screen pops
            // itself.
            homeNav_->popViewController(false);
            pass(2.1);
            continue;
        }
        EXPECT_EQ(driver.currentToast(), "正在保存...");
        ASSERT_TRUE(runUntil([&] { return heard.titles.size() == 1; }));
        EXPECT_EQ(heard.titles[0]["titlePub"].text(), *c.sent);
        auto sent = service_.requests("/public/updatePublicInfo");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].parad["titlePub"], *c.sent);
        EXPECT_FALSE(sent[0].parad.contains("locationPub"));
        pass(2.1);
        EXPECT_EQ(homeNav_->topViewController(), home_.get()) << "popped itself";
    }
}

// The name field's clear button, as an eye and a finger find it at the field's right end:
// drawn while there is a name, and a tap there empties the field; then it is gone.
TEST_F(RenamePublicTest, TheClearButtonAtTheFieldsEndEmptiesIt) {
    auto rename = OVSettingPubViewController::init();
    rename->setTitlePub(std::string("旧名字"));
    rename->setDeviceInfo(device_);
    homeNav_->pushViewController(rename, false);
    driver.settle();
    platform::TextField* field = rename->nameTextField();
    ASSERT_TRUE(field);
    // The right end of the field, clear of its border.
    const platform::Rect end =
        field->convertRect(platform::Rect(field->bounds().width() - 24, 8, 20, 28), nullptr);
    const platform::Point middle{end.midX(), end.midY()};
    auto inkAtTheEnd = [&] {
        driver.layout();
        const platform::ImagePtr shot = platform::renderScreen();
        // Pixels per point of the picture. The strip is in points, so its edges are multiplied by
        // this to find the pixels.
        const double scale = shot->pixelWidth() / platform::Screen::bounds().width();
        int ink = 0;
        for (int y = int(end.y() * scale); y < int(end.maxY() * scale); ++y) {
            for (int x = int(end.x() * scale); x < int(end.maxX() * scale); ++x) {
                const platform::Color c = shot->pixelAt(x, y);
                // White adds up to 3, so a pixel counts once its channels average below 0.8, which
                // leaves out faint edges. The comparison adds 0 or 1.
                ink += c.r + c.g + c.b < 2.4;
            }
        }
        return ink;
    };
    EXPECT_GT(inkAtTheEnd(), 40) << "nothing drawn at the field's end";
    picture("RenamePublicClearButton");

    platform::View* hit = platform::hitTest(middle);
    ASSERT_NE(hit, nullptr);
    ASSERT_NE(hit, field) << "the field's end takes the touch as the field";
    ASSERT_TRUE(driver.tap(hit));
    driver.settle();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(inkAtTheEnd(), 0);
    // With the cross gone the same point belongs to the field again, so a tap there reaches the
    // text.
    EXPECT_EQ(platform::hitTest(middle), field);
    rename->save();
    EXPECT_TRUE(overlayShows(rename->view(), "名称不能为空"));
}

// A tap on the cross of the name field, while nobody is typing in it, empties the field and
// starts editing it: the keyboard comes up for it, and the next keystrokes are seen in it.
TEST_F(RenamePublicTest, ATapOnTheClearButtonStartsEditingTheEmptiedField) {
    platform::useFontTextMeasurer();
    auto rename = OVSettingPubViewController::init();
    rename->setTitlePub(std::string("旧名字"));
    rename->setDeviceInfo(device_);
    homeNav_->pushViewController(rename, false);
    driver.settle();
    platform::TextField* field = rename->nameTextField();
    ASSERT_TRUE(field);
    // Neither editing nor a keyboard may be there beforehand, or the checks after the tap would
    // not show that the tap started them.
    ASSERT_FALSE(field->isEditing());
    ASSERT_FALSE(platform::Keyboard::isShown());
    const platform::Control* button = field->clearButton();
    ASSERT_TRUE(button && !button->isHidden());
    const platform::Rect end = button->convertRect(button->bounds(), nullptr);
    platform::View* hit = platform::hitTest({end.midX(), end.midY()});
    ASSERT_NE(hit, field) << "the cross takes the touch";
    ASSERT_TRUE(driver.tap(hit));
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(platform::Keyboard::isShown());
    platform::TextInput* keyboard = platform::Keyboard::current();
    // The keyboard knows its target as a TextInput, so the field is cast to that base before the
    // two pointers are compared.
    ASSERT_EQ(keyboard, static_cast<platform::TextInput*>(field)) << "editing the field";

    // Keystrokes on the keyboard, as a person types them next.
    for (const char* key : {"新", "名", "字"}) ASSERT_TRUE(keyboard->insertText(key));
    driver.settle();
    EXPECT_EQ(field->text(), "新名字");
    // Seen in the field: its letters on the white, and the caret after them.
    const platform::ImagePtr shot = platform::renderScreen();
    picture("RenamePublicClearedAndTyped");
    const double s = shot->pixelWidth() / platform::Screen::bounds().width();
    const platform::Rect box = field->convertRect(field->bounds(), nullptr);
    int dark = 0, caret = 0;
    const platform::Color tint = field->tintColor();
    // Two pixels are left out at the top, bottom and left to keep the border from counting, and
    // the scan stops where the cross begins, as it may be drawn again once there is text.
    for (int y = int(box.minY() * s) + 2; y < int(box.maxY() * s) - 2; ++y) {
        for (int x = int(box.minX() * s) + 2; x < int(end.minX() * s); ++x) {
            const platform::Color c = shot->pixelAt(x, y);
            dark += c.r < 0.4 && c.g < 0.4 && c.b < 0.4;
            // The caret is recognised by the field's tint colour, to within 0.03 in each channel,
            // and the letters by being dark in all three channels.
            caret += std::abs(c.r - tint.r) < 0.03 && std::abs(c.g - tint.g) < 0.03 &&
                     std::abs(c.b - tint.b) < 0.03;
        }
    }
    EXPECT_GT(dark, 100) << "the typed name shows";
    // Asks for more pixels than a line one pixel wide and as tall as the font: a 14 point font at
    // two pixels a point would need more than 28.
    EXPECT_GT(caret, int(field->font().pointSize * s)) << "the caret shows";
}

TEST_F(RenamePublicTest, ARefusedNameKeepsTheScreenAndTellsNobody) {
    Heard heard;
    service_.script("/public/updatePublicInfo", refusal(2001, "名字不行"));
    auto rename = OVSettingPubViewController::init();
    rename->setTitlePub(std::string("旧名字"));
    rename->setDeviceInfo(device_);
    homeNav_->pushViewController(rename, false);
    driver.settle();
    ASSERT_TRUE(driver.type(rename->nameTextField(), "新"));
    rename->save();
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "名字不行"; }));
    // Longer than the two seconds after which a saved name closes the screen, so a late pop would
    // be noticed.
    pass(3);
    EXPECT_EQ(homeNav_->topViewController(), rename.get());
    // Typing adds to the old name, and the refusal leaves the typed text in place for another try.
    EXPECT_EQ(rename->nameTextField()->text(), "旧名字新");
    EXPECT_TRUE(heard.titles.empty());
    EXPECT_EQ(device_->titlePub(), "") << "the record is not changed here";
}

}  // namespace
}  // namespace publicscreens
