// The publish screen: pulling the camera up and down, the title's typing rule and the
// checks at saving, the agreement box, the place from the record, the position or the
// picker, publishing with the hand-over to the discover tab, and the agreement page.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/service/app_configuration.h"
#include "app/sharing/ov_agreement_controller.h"
#include "app/sharing/ov_hot_cell.h"
#include "app/sharing/ov_location_controller.h"
#include "app/sharing/ov_public_title.h"
#include "app/sharing/ov_set_show_controller.h"
#include "platform/ui/graphics.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "sim/common/loopback_server.h"
#include "tests/public-screens/public_screens_fixture.h"
#include "tests/support/closed_port.h"

namespace publicscreens {
namespace {

using platform::Point;

class PublishScreenTest : public PublicScreensTest {
  protected:
    std::shared_ptr<OVSetShowController> open(std::shared_ptr<OVDeviceInfo> device) {
        device_ = std::move(device);
        screen_ = OVSetShowController::initWithNibName();
        screen_->setDeviceInfo(device_);
        home_->presentViewController(screen_, true);
        driver.settle();
        return screen_;
    }
    const OVSetShowController::Outlets& o() { return screen_->outlets(); }
    double cameraTop() {
        driver.layout();
        return o().showCamera->frame().origin.y;
    }
    // A finger on the camera moved by dy points, then lifted.
    void drag(double dy) { ASSERT_TRUE(driver.pan(o().showCamera.get(), Point{0, dy})); }
    void pullUp() {
        drag(screen_->moveCenterY() - cameraTop() - 1);
        ASSERT_TRUE(screen_->state());
        driver.settle();
    }
    bool isShown() { return tabs_->presentedViewController() == screen_; }
    size_t published() { return service_.requests("/public/createPublic").size(); }

    std::shared_ptr<OVDeviceInfo> device_;
    std::shared_ptr<OVSetShowController> screen_;
};

TEST_F(PublishScreenTest, TheCameraFollowsTheFingerInItsBandAndTheMiddleLineDecidesUpOrDown) {
    open(ownCamera(std::string("客厅旁边")));
    // The 667-point geometry; the band's bottom comes from where the layout put the camera.
    EXPECT_EQ(screen_->showCarmeraMinY(), 140);
    EXPECT_EQ(screen_->moveCenterY(), 260);
    EXPECT_EQ(screen_->showCarmeraMaxY(), 667 - 30 - 100 - 32);
    EXPECT_EQ(cameraTop(), 667 - 50 - 100);
    EXPECT_FALSE(screen_->state());
    EXPECT_EQ(o().nameView->alpha(), 0);

    // The hint scrolls its two pictures up a point a tick, wrapping at -64.
    ASSERT_TRUE(screen_->hintRunning());
    const double upper = o().upperGradient->frame().origin.y;
    pass(0.025 * 10);
    EXPECT_EQ(o().upperGradient->frame().origin.y, upper - 10);
    EXPECT_EQ(o().lowerGradient->frame().origin.y, 64 - 1 - 10);
    picture("Publish.Down");

    // A short pull stays down and rests at the band's bottom; the hint comes back after 0.15 s.
    drag(-40);
    EXPECT_FALSE(screen_->state());
    EXPECT_EQ(screen_->moveY(), 517 - 40);
    EXPECT_EQ(o().showCamera->frame().origin.y, screen_->showCarmeraMaxY());
    EXPECT_FALSE(screen_->hintRunning());
    EXPECT_EQ(o().upLab->alpha(), 0);
    pass(0.2);
    EXPECT_TRUE(screen_->hintRunning());
    EXPECT_EQ(o().upLab->alpha(), 1);
    EXPECT_EQ(o().handImage->alpha(), 1);

    // A finger outside the band moves nothing, but the release still goes by the finger.
    const double before = o().showCamera->frame().origin.y;
    drag(+100);
    EXPECT_EQ(screen_->moveY(), before + 100);
    EXPECT_FALSE(screen_->state());

    // Released exactly on the middle line, a picture that was down goes up.
    drag(screen_->moveCenterY() - cameraTop());
    EXPECT_EQ(screen_->moveY(), 260);
    EXPECT_TRUE(screen_->state());
    EXPECT_EQ(o().bottomCarmerConstraint->constant(), -290);
    EXPECT_EQ(cameraTop(), 667 - 290 - 100);
    EXPECT_EQ(o().nameView->alpha(), 1);
    EXPECT_EQ(o().saveView->alpha(), 1);
    EXPECT_EQ(o().handImage->alpha(), 0);
    pass(1);
    EXPECT_FALSE(screen_->hintRunning()) << "the hint stays stopped while the form shows";
    picture("Publish.Up");

    // Up, a pull above the line keeps it up, at the band's top.
    drag(-50);
    EXPECT_TRUE(screen_->state());
    EXPECT_EQ(o().showCamera->frame().origin.y, 140);
    EXPECT_EQ(o().nameView->alpha(), 1);

    // Released on the middle line, a picture that was up goes down; the hint returns 0.35 s on.
    drag(screen_->moveCenterY() - cameraTop());
    EXPECT_FALSE(screen_->state());
    EXPECT_EQ(o().bottomCarmerConstraint->constant(), -50);
    EXPECT_EQ(o().nameView->alpha(), 0);
    EXPECT_EQ(o().name2showEarth->constant(), 720);
    pass(0.3);
    EXPECT_FALSE(screen_->hintRunning());
    pass(0.1);
    EXPECT_TRUE(screen_->hintRunning());
    EXPECT_EQ(o().hintStrip->alpha(), 1);
}

// The drag band, the middle line, the up and down places and the keyboard's constants for
// each screen height the layout was drawn for, and where the save overlay shows.
TEST_F(PublishScreenTest, EachScreenHeightHasItsOwnGeometry) {
    struct Case {
        double height;
        double minY, maxY, middle;
        double up, down;
        std::optional<double> kbShownEarth, kbShownCamera, kbHiddenEarth, kbHiddenCamera;
        double overlay;
    } cases[] = {
        {480, 92, 254, 150, -184, -20, -52, -272, 36, -184, 160},
        {568, 129, 338, 223, -230, -20, 4, -300, 74, -230, 200},
        // On 667 points the band ends 32 above where the layout first put the camera.
        {667, 140, 667 - 30 - 100 - 32, 260, -290, -50, 30, -334, 74, -290, 200},
        {736, 152, 412, 282, -304, -50, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        platform::ScreenProfile profile;
        profile.size = {c.height == 736 ? 414.0 : c.height == 667 ? 375.0 : 320.0, c.height};
        profile.pixelMode = {profile.size.width * 2, c.height * 2};
        platform::Screen::setProfile(profile);
        window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
        driver.settle();

        open(ownCamera(std::string("客厅旁边")));
        EXPECT_EQ(screen_->showCarmeraMinY(), c.minY);
        EXPECT_EQ(screen_->showCarmeraMaxY(), c.maxY);
        EXPECT_EQ(screen_->moveCenterY(), c.middle);

        pullUp();
        EXPECT_EQ(o().bottomCarmerConstraint->constant(), c.up);
        const double earth = o().topEarth->constant();
        ASSERT_TRUE(driver.type(o().caremaName.get(), "x"));
        EXPECT_EQ(o().topEarth->constant(), c.kbShownEarth.value_or(earth));
        EXPECT_EQ(o().bottomCarmerConstraint->constant(), c.kbShownCamera.value_or(c.up));
        screen_->cancelEdit();
        driver.settle();
        EXPECT_EQ(o().topEarth->constant(), c.kbHiddenEarth.value_or(earth));
        EXPECT_EQ(o().bottomCarmerConstraint->constant(), c.kbHiddenCamera.value_or(c.up));

        // Saved without a title: the overlay at this height's offset.
        ASSERT_TRUE(driver.clearText(o().caremaName.get()));
        screen_->cancelEdit();
        ASSERT_TRUE(driver.tap(o().saveBtn.get()));
        platform::ProgressHUD* overlay = nullptr;
        for (auto* hud : platform::ProgressHUD::allHUDsForView(screen_->view()))
            if (hud->detailsLabelText() == "名称不能为空") overlay = hud;
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->yOffset(), c.overlay);
        EXPECT_EQ(published(), 0u);
        pass(1.1);  // the overlay goes after a second

        drag(screen_->moveCenterY() - cameraTop());
        EXPECT_FALSE(screen_->state());
        EXPECT_EQ(o().bottomCarmerConstraint->constant(), c.down);
        screen_->backview();
        pass(1.1);
        ASSERT_FALSE(isShown());
    }
}

TEST_F(PublishScreenTest, TheTitleIsCutWhileTypingAndCheckedWhenSaved) {
    open(ownCamera(std::string("客厅旁边")));
    EXPECT_EQ(o().caremaName->text(), "客厅") << "the public name starts from the camera's";
    pullUp();
    const std::string latin31(31, 'a'), han16 = [] {
        std::string s;
        for (int i = 0; i < 16; ++i) s += "中";
        return s;
    }();
    struct Typed {
        std::string typed, kept;
    } typing[] = {
        {std::string(33, 'a'), std::string(32, 'a')},
        {han16 + "中", han16},
        {latin31 + "中", latin31 + "中"},  // weighs 33: kept whole
        {"🙂🙂", "🙂🙂"},
    };
    for (const auto& c : typing) {
        ASSERT_TRUE(driver.clearText(o().caremaName.get()));
        ASSERT_TRUE(driver.type(o().caremaName.get(), c.typed));
        EXPECT_EQ(o().caremaName->text(), c.kept) << c.typed;
    }
    screen_->cancelEdit();

    // Saving weighs the text as it stands, whatever put it there.
    struct Saved {
        std::string title;
        const char* refusal;  // none: sent
    } saving[] = {
        {"", "名称不能为空"},
        {std::string(34, 'b'), "保存失败，名称长度不合法"},
        {han16 + "中", "保存失败，名称长度不合法"},
        {"   ", nullptr},  // blanks have a length and pass
        {std::string(33, 'c'), nullptr},
    };
    for (const auto& c : saving) {
        service_.clearRequests();
        o().caremaName->setText(c.title);
        if (c.refusal) {
            ASSERT_TRUE(driver.tap(o().saveBtn.get())) << c.title;
            EXPECT_TRUE(overlayShows(screen_->view(), c.refusal)) << c.title;
            settle(0.2);
            EXPECT_EQ(published(), 0u) << c.title;
            pass(1.1);
            EXPECT_FALSE(overlayShows(screen_->view(), c.refusal)) << "gone after a second";
        } else {
            // The service refuses it (already public), but it was sent as it stands.
            service_.script("/public/createPublic", refusal(2005, "已公开"));
            ASSERT_TRUE(driver.tap(o().saveBtn.get())) << c.title;
            ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "已公开"; })) << c.title;
            ASSERT_EQ(published(), 1u);
            EXPECT_EQ(service_.requests("/public/createPublic")[0].parad["titlePub"], c.title);
            pass(2.1);
        }
    }
}

TEST_F(PublishScreenTest, TheAgreementBoxStartsTickedAndEachTapTogglesSave) {
    open(ownCamera(std::string("客厅旁边")));
    pullUp();
    EXPECT_TRUE(o().saveBtn->isEnabled());
    ASSERT_TRUE(driver.tap(o().checkBtn.get()));
    EXPECT_EQ(screen_->clickCount(), 1);
    EXPECT_FALSE(o().saveBtn->isEnabled());
    EXPECT_EQ(o().checkBtn->image(platform::ControlStateNormal)->name(), "agreeNoSelect");
    EXPECT_FALSE(driver.tap(o().saveBtn.get())) << "unticked, Save can't be tapped";
    settle(0.2);
    EXPECT_EQ(published(), 0u);
    ASSERT_TRUE(driver.tap(o().checkBtn.get()));
    EXPECT_TRUE(o().saveBtn->isEnabled());
    EXPECT_EQ(o().checkBtn->image(platform::ControlStateNormal)->name(), "agreenSelect");
}

// The name field as an eye sees it: its placeholder and the typed name start at the same
// inset inside the white box.
TEST_F(PublishScreenTest, TheNameStartsWhereItsPlaceholderDoesInsideTheBox) {
    platform::useFontTextMeasurer();
    auto camera = ownCamera();
    camera->setTitle(std::string());
    open(camera);
    pullUp();
    platform::TextField* name = o().caremaName.get();
    ASSERT_TRUE(name->text().empty());
    const double s = platform::Screen::scale();
    const platform::Rect box = name->convertRect(name->bounds(), nullptr);
    // Pixel columns of the box with anything drawn on its white.
    auto inked = [&] {
        driver.layout();
        const platform::ImagePtr shot = platform::renderScreen();
        std::vector<int> columns;
        for (int x = int(box.minX() * s); x < int(box.maxX() * s); ++x) {
            for (int y = int(box.minY() * s) + 2; y < int(box.maxY() * s) - 2; ++y) {
                const platform::Color c = shot->pixelAt(x, y);
                if (c.r < 0.85 || c.g < 0.85 || c.b < 0.85) {
                    columns.push_back(x);
                    break;
                }
            }
        }
        return columns;
    };
    const std::vector<int> holder = inked();
    ASSERT_FALSE(holder.empty()) << "the placeholder shows";
    const double inset = holder.front() / s - box.minX();
    EXPECT_GE(inset, 8) << "inside the box";
    ASSERT_TRUE(driver.type(name, "Front door"));
    picture("Publish.Named");
    const std::vector<int> typed = inked();
    ASSERT_FALSE(typed.empty());
    EXPECT_NEAR(typed.front() / s - box.minX(), inset, 2);
}

TEST_F(PublishScreenTest, WhileTypingTheCameraCannotBeDraggedAndTheFormMovesUp) {
    open(ownCamera(std::string("客厅旁边")));
    pullUp();
    ASSERT_TRUE(driver.type(o().caremaName.get(), "x"));
    EXPECT_EQ(o().topEarth->constant(), 30);
    EXPECT_EQ(o().bottomCarmerConstraint->constant(), -334);
    EXPECT_FALSE(driver.pan(o().showCamera.get(), Point{0, 200}));
    EXPECT_TRUE(screen_->state());
    picture("Publish.Typing");
    screen_->cancelEdit();
    driver.settle();
    EXPECT_EQ(o().topEarth->constant(), 74);
    EXPECT_EQ(o().bottomCarmerConstraint->constant(), -290);
    EXPECT_TRUE(driver.pan(o().showCamera.get(), Point{0, 200}));
    EXPECT_FALSE(screen_->state());
}

TEST_F(PublishScreenTest, APublishedCameraClosesTheScreenAndGoesToTheDiscoverTab) {
    // No place on record: the phone's position is turned into an address, cut at a colon.
    auto& map = platform::MapService::shared();
    map.setReverseGeocoder([](platform::Coordinate) {
        return std::optional<platform::ReGeocodeResponse>(
            platform::ReGeocodeResponse{"北京市东城区:东长安街", "北京市", "东城区"});
    });
    open(ownCamera(std::string("")));
    ASSERT_TRUE(runUntil([&] { return !o().addressFiled->text().empty(); }));
    EXPECT_EQ(o().addressFiled->text(), "北京市东城区");
    ASSERT_EQ(map.reGeocodeRequests().size(), 1u);
    EXPECT_EQ(map.reGeocodeRequests()[0].location, platform::MapService::defaultPosition());
    ASSERT_TRUE(screen_->mapView());
    EXPECT_FALSE(screen_->mapView()->showsUserLocation()) << "one position is enough";

    pullUp();
    ASSERT_TRUE(driver.clearText(o().caremaName.get()));
    ASSERT_TRUE(driver.type(o().caremaName.get(), "我家门口"));
    screen_->cancelEdit();
    ASSERT_TRUE(driver.tap(o().saveBtn.get()));
    ASSERT_TRUE(runUntil([&] { return !isShown(); }));
    pass(0.5);
    auto sent = service_.requests("/public/createPublic");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parad["sn"], pathstest::kOnline);
    EXPECT_EQ(sent[0].parad["titlePub"], "我家门口");
    EXPECT_EQ(sent[0].parad["locationPub"], "北京市东城区");
    EXPECT_EQ(sent[0].parad["category"], 0);
    EXPECT_TRUE(screen_->dissmissState());
    EXPECT_TRUE(device_->common());
    EXPECT_EQ(tabs_->selectedIndex(), 3u);
    EXPECT_EQ(hot_->deviceInfo(), device_);
    // The discover tab took the hand-over: the camera heads its latest list.
    ASSERT_TRUE(runUntil([&] {
        driver.layout();
        auto* row = dynamic_cast<OVHotCell*>(hot_->latestTableView()->cellForRow({0, 0}));
        return row && row->deviceInfo() == device_;
    }));
    EXPECT_EQ((*hot_->latestList())[0], device_);
}

TEST_F(PublishScreenTest, ARefusedPublishKeepsTheScreenAndBackLeavesTheRecordAlone) {
    open(ownCamera(std::string("客厅旁边")));
    pullUp();
    service_.script("/public/createPublic", refusal(2005, "摄像机已公开"));
    ASSERT_TRUE(driver.tap(o().saveBtn.get()));
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "摄像机已公开"; }));
    EXPECT_TRUE(isShown());
    EXPECT_FALSE(device_->common());
    EXPECT_EQ(device_->titlePub(), "客厅") << "the record keeps what was entered";
    EXPECT_EQ(device_->locationPub(), "客厅旁边");
    pass(2.1);
    EXPECT_EQ(driver.currentToast(), "");

    // Closing by the back button: nothing is published and no tab switch happens.
    auto other = ownCamera(std::string("客厅旁边"));
    screen_->backview();
    pass(0.5);
    EXPECT_FALSE(isShown());
    open(other);
    pullUp();
    ASSERT_TRUE(driver.clearText(o().caremaName.get()));
    screen_->backview();
    pass(0.5);
    EXPECT_EQ(other->titlePub(), "");
    EXPECT_FALSE(screen_->dissmissState());
    EXPECT_EQ(tabs_->selectedIndex(), 0u);
    EXPECT_EQ(published(), 1u);

    // Closed while the publish is on its way: its answer switches no tab.
    sim::ServiceScript slow;
    slow.delaySeconds = 2;
    service_.script("/public/createPublic", slow);
    open(ownCamera(std::string("客厅旁边")));
    pullUp();
    ASSERT_TRUE(driver.tap(o().saveBtn.get()));
    screen_->backview();
    pass(0.5);
    ASSERT_TRUE(runUntil([&] { return device_->common(); })) << "the service published it";
    settle(0.2);
    EXPECT_FALSE(screen_->dissmissState());
    EXPECT_EQ(tabs_->selectedIndex(), 0u);
    EXPECT_FALSE(tabs_->presentedViewController());
}

TEST_F(PublishScreenTest, ThePlacePickedInThePickerFillsTheAddressAndNoPlaceEmptiesIt) {
    open(ownCamera(std::string("客厅旁边")));
    EXPECT_TRUE(platform::MapService::shared().reGeocodeRequests().empty())
        << "a camera with a place starts no lookup";
    EXPECT_EQ(o().addressFiled->text(), "客厅旁边");
    pullUp();
    for (int row : {2, 0}) {
        ASSERT_TRUE(driver.tap(o().locationBtn.get()));
        auto* nav =
            dynamic_cast<platform::NavigationController*>(screen_->presentedViewController().get());
        ASSERT_TRUE(nav);
        auto* picker = dynamic_cast<OVLocationController*>(nav->topViewController());
        ASSERT_TRUE(picker);
        ASSERT_TRUE(runUntil([&] { return picker->locationLists().size() > 1; }));
        driver.settle();
        ASSERT_TRUE(driver.selectRow(picker->tableView(), {0, row}));
        pass(0.5);
        EXPECT_FALSE(screen_->presentedViewController());
        EXPECT_EQ(o().addressFiled->text(),
                  row ? platform::MapService::defaultPlaces()[row - 1].name : "");
    }
    // Publishing then sends an empty place.
    ASSERT_TRUE(driver.tap(o().saveBtn.get()));
    ASSERT_TRUE(runUntil([&] { return published() == 1; }));
    EXPECT_EQ(service_.requests("/public/createPublic")[0].parad["locationPub"], "");
}

// ---- the agreement page ----

class AgreementPageTest : public PublishScreenTest {
  protected:
    void TearDown() override {
        if (serving_.joinable()) sim::stopServing(&pages_, serving_);
        PublishScreenTest::TearDown();
    }

    // Answers the agreement page with `answer` on loopback and points the web page host at
    // it; the host's address, "" when the server could not start.
    std::string serveAgreement(httplib::Server::Handler answer) {
        pages_.Get("/wap/newdevagreement.html", std::move(answer));
        const int port = sim::bindLoopback(pages_);
        if (port <= 0) return "";
        serving_ = sim::serveInBackground(pages_);
        if (!sim::waitUntilListening({&pages_})) return "";
        const std::string host = "http://127.0.0.1:" + std::to_string(port);
        configure([&](AppConfiguration& c) { c.webPageHost = host; });
        return host;
    }

    OVAgreementController* openAgreement() {
        open(ownCamera(std::string("客厅旁边")));
        pullUp();
        EXPECT_EQ(o().agreenBtn->title(platform::ControlStateNormal), "摄像机开放协议");
        EXPECT_TRUE(driver.tap(o().agreenBtn.get()));
        auto* nav =
            dynamic_cast<platform::NavigationController*>(screen_->presentedViewController().get());
        return nav ? dynamic_cast<OVAgreementController*>(nav->topViewController()) : nullptr;
    }

    httplib::Server pages_;
    std::thread serving_;
};

TEST_F(AgreementPageTest, ThePageLoadsTheAgreementFromTheWebPageHostAndCloses) {
    const std::string host = serveAgreement([](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><title>协议</title><body>开放协议</body></html>", "text/html");
    });
    ASSERT_FALSE(host.empty());

    OVAgreementController* page = openAgreement();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "摄像机开放协议");
    ASSERT_TRUE(runUntil([&] { return page->webView()->page().has_value(); }));
    driver.settle();
    EXPECT_EQ(page->webView()->request()->url, host + "/wap/newdevagreement.html");
    EXPECT_EQ(page->webView()->page()->title, "协议");
    EXPECT_EQ(driver.currentToast(), "") << "a loaded page leaves no toast";
    picture("Agreement");
    page->dissclick();
    driver.settle();
    EXPECT_FALSE(screen_->presentedViewController());
    EXPECT_TRUE(isShown()) << "back on the publish screen";
}

TEST_F(AgreementPageTest, AFailedLoadTellsTheUserAndClosesTheSecondAfter) {
    const platform::testsupport::ClosedPort closed;
    configure([&](AppConfiguration& c) {
        c.webPageHost = "http://127.0.0.1:" + std::to_string(closed.port());
    });
    OVAgreementController* page = openAgreement();
    ASSERT_TRUE(page);
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "网络不给力，请稍候重试"; }));
    EXPECT_TRUE(screen_->presentedViewController());
    pass(0.9);
    EXPECT_TRUE(screen_->presentedViewController());
    pass(0.2);
    EXPECT_FALSE(screen_->presentedViewController());
    EXPECT_TRUE(isShown());
}

TEST_F(AgreementPageTest, BackWhileThePageLoadsClosesItAtOnce) {
    // Shared with the server's thread, which may still wait on it after a failed check.
    auto release = std::make_shared<std::atomic<bool>>(false);
    const std::string host =
        serveAgreement([release](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 500 && !*release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("<html></html>", "text/html");
        });
    ASSERT_FALSE(host.empty());

    OVAgreementController* page = openAgreement();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->webView()->isLoading());
    EXPECT_EQ(driver.currentToast(), "正在加载");
    page->dissclick();
    driver.settle();
    EXPECT_FALSE(screen_->presentedViewController());
    EXPECT_EQ(driver.currentToast(), "");
    *release = true;
    settle(0.3);
    pass(1.1);
    EXPECT_TRUE(isShown()) << "whatever the load does later closes nothing more";
}

}  // namespace
}  // namespace publicscreens
