// The end of the add-camera flow against the simulated service: the two-minute wait with a
// poll every five seconds, its outcomes (bound, bound elsewhere, session lost, time-out,
// left), the overlays, the camera-added screen and naming the camera.

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/model/ov_device_info.h"
#include "app/pairing/ov_add_done_view_controller.h"
#include "app/pairing/ov_scan_qr_view_controller.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/render.h"
#include "tests/app-start/launched_app.h"
#include "tests/pairing-screens/pairing_fixture.h"

namespace {

using nlohmann::json;
using pairingtest::PairingTest;

constexpr int64_t kTs = 1433116800;
constexpr const char* kNewCamera = "OKV0042NEW";

class WaitTest : public PairingTest {
  protected:
    void SetUp() override {
        PairingTest::SetUp();
        defaults().setBool(false, "isFromExchangeWiFi");
        successes_ = platform::NotificationCenter::shared().observe(
            kNotificationAddCameraSuccess, [this](const platform::Notification& n) {
                if (n.userInfo.boolValue()) ++posted_;
            });
    }
    // root -> send -> wait, the wait opened by the send screen as its next button does.
    void open(bool sound = true) {
        send_ = push(OVScanQRViewController::initWithSSID("HomeNet", "abcdefgh", kTs, "q", sound));
        send_->btnClick();
        driver.settle();
        wait_ = std::dynamic_pointer_cast<OVAddDoneViewController>(nav_->viewControllers().back());
        ASSERT_TRUE(wait_);
    }
    // Moves the countdown on by whole ticks.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) driver.advance(1.0);
    }
    size_t polls() { return service_.requests("/app/bind").size(); }
    bool waitPolls(size_t n) {
        return runUntil([&] { return polls() >= n; });
    }
    // Lets the answers of the polls sent so far land: a poll the service has seen is in the
    // client's queue until its answer is posted to the main queue, which runUntil runs.
    void answered() {
        ASSERT_TRUE(runUntil([] {
            for (const auto& op :
                 OVMasterServerManager::sharedMaster().operationQueue().operations())
                if (op->request().path().find("/app/bind") != std::string::npos) return false;
            return true;
        }));
        driver.settle();
    }
    // With a gate, every answer waits until the test opens it.
    void answerBind(json reply, std::shared_future<void> gate = {}) {
        service_.setHandler("/app/bind",
                            [reply, gate](const sim::ServiceRequestRecord&, const std::string&) {
                                if (gate.valid()) gate.wait_for(std::chrono::seconds(10));
                                return reply;
                            });
    }
    const OVAddDoneViewController::Outlets& o() { return wait_->outlets(); }
    platform::View* overlay() { return driver.findByClassName("OVAddCameraErrorView"); }

    std::shared_ptr<OVScanQRViewController> send_;
    std::shared_ptr<OVAddDoneViewController> wait_;
    int posted_ = 0;
    platform::ObserverToken successes_;
};

TEST_F(WaitTest, CountdownPollsEveryFiveSecondsAndTimesOut) {
    open();
    EXPECT_EQ(wait_->title(), "等待添加结果");
    EXPECT_TRUE(o().dotImageViewArray[0]->isHighlighted());
    driver.advance(0.5);
    EXPECT_FALSE(o().dotImageViewArray[0]->isHighlighted());
    EXPECT_TRUE(o().dotImageViewArray[1]->isHighlighted());
    EXPECT_EQ(o().highImageView->center(), o().dotImageViewArray[1]->center());

    driver.advance(0.5);  // the first tick
    EXPECT_EQ(o().timeLabel->text(), "120秒");
    EXPECT_EQ(o().phone->text(), "请耐心等待119秒");
    const auto& line = o().phone->attributedText();
    EXPECT_NE(line.attributesAt(5).color, line.attributesAt(0).color);  // the digits stand out
    EXPECT_EQ(line.attributesAt(8).color, line.attributesAt(0).color);
    ticks(3);
    settle(0.2);
    EXPECT_EQ(polls(), 0u);
    ticks(1);
    ASSERT_TRUE(waitPolls(1));
    EXPECT_EQ(wait_->strTime(), 115);
    EXPECT_EQ(service_.requests("/app/bind")[0].parad.value("ts", ""), std::to_string(kTs));
    EXPECT_EQ(o().titelLabel->text(), "您的摄像机正在联网...");
    ticks(4);  // the ninth tick
    EXPECT_EQ(o().titelLabel->text(), "正在连接摄像机...");
    picture("Waiting");

    // Not bound yet: the polls go on, one every five ticks, 24 in all.
    ticks(111);
    ASSERT_TRUE(waitPolls(24));
    answered();
    EXPECT_EQ(wait_->strTime(), 0);
    EXPECT_TRUE(o().phone->isHidden());
    EXPECT_FALSE(overlay());
    ticks(1);
    ASSERT_TRUE(overlay());
    EXPECT_FALSE(wait_->timersRunning());
    settle(0.2);
    EXPECT_EQ(polls(), 24u);
    picture("TimedOut");
}

TEST_F(WaitTest, TimeOutOverlaySendsAgainOrGivesUp) {
    struct Case {
        const char* button;
        bool startSound;
        size_t depth;  // the stack afterwards
        bool qrShown;  // the send screen shows the QR code
    } cases[] = {
        {"重新发送声波", false, 2, false},
        {"使用二维码添加", true, 2, true},
        {"放弃添加", true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        nav_->popToRootViewController(false);
        driver.settle();
        service_.setHandler("/app/bind", [](const sim::ServiceRequestRecord&, const std::string&) {
            return json{{"errorCode", 2002}, {"errorMsg", "摄像机尚未连接"}};
        });
        open(c.startSound);
        ticks(121);
        ASSERT_TRUE(overlay());
        ASSERT_TRUE(driver.tap(c.button));
        driver.settle();
        EXPECT_EQ(depth(), c.depth);
        if (c.depth == 2) {
            EXPECT_EQ(top<OVScanQRViewController>(), send_.get());
            EXPECT_EQ(send_->isSoundStyle(), !c.qrShown);
            auto qr = send_->outlets().qrCodeView;
            EXPECT_EQ(qr && qr->superview() == send_->view(), c.qrShown);
        }
        // The overlay fades out and goes.
        driver.advance(0.3);
        EXPECT_FALSE(overlay());
        answered();
    }
}

TEST_F(WaitTest, ABoundCameraOpensTheAddedScreenOnce) {
    // Two polls in flight when the camera is bound: one added screen, one notification.
    std::promise<void> gate;
    answerBind({{"errorCode", 0}, {"errorMsg", "ok"}, {"sn", kNewCamera}},
               gate.get_future().share());
    open();
    ASSERT_TRUE(driver.tap(o().cancelButton.get()));  // the exit alert is open meanwhile
    ASSERT_TRUE(driver.topAlert());
    EXPECT_TRUE(wait_->alertCancel());
    ticks(10);
    ASSERT_TRUE(waitPolls(2));
    gate.set_value();
    ASSERT_TRUE(runUntil([&] { return top<OVAddCameraSuccessViewController>() != nullptr; }));
    answered();
    EXPECT_EQ(posted_, 1);
    EXPECT_EQ(depth(), 4u);
    EXPECT_FALSE(driver.topAlert());
    EXPECT_FALSE(wait_->alertCancel());
    EXPECT_TRUE(wait_->isAddSucceed());
    EXPECT_FALSE(wait_->timersRunning());
    EXPECT_TRUE(o().phone->isHidden());
    auto* added = top<OVAddCameraSuccessViewController>();
    ASSERT_TRUE(added->deviceInfo());
    EXPECT_EQ(added->deviceInfo()->sn(), kNewCamera);
    EXPECT_TRUE(added->outlets().handImageView->isAnimating());
    EXPECT_EQ(added->outlets().handImageView->animationImages().size(), 2u);
    const double alpha = added->outlets().lightImageView->alpha();
    driver.advance(0.5);
    EXPECT_NE(added->outlets().lightImageView->alpha(), alpha);
    picture("Added");
    // No overlay comes up later.
    ticks(130);
    EXPECT_FALSE(overlay());
}

// The camera-added screen as an eye sees it: the hand moves up and down, a picture each
// quarter of a second, and the light blinks each half second.
TEST_F(WaitTest, TheAddedScreensHandMovesAndItsLightBlinks) {
    answerBind({{"errorCode", 0}, {"errorMsg", "ok"}, {"sn", kNewCamera}});
    open();
    ticks(5);
    ASSERT_TRUE(runUntil([&] { return top<OVAddCameraSuccessViewController>() != nullptr; }));
    answered();
    auto* added = top<OVAddCameraSuccessViewController>();
    const auto& hand = *added->outlets().handImageView;
    const auto& light = *added->outlets().lightImageView;
    ASSERT_TRUE(hand.isEffectivelyVisible() && light.isEffectivelyVisible());
    auto pixels = [](const platform::Image& shot, const platform::View& v) {
        const platform::Rect at = v.convertRect(v.bounds(), nullptr);
        const double s = shot.scale();
        std::vector<platform::Color> px;
        for (int y = int(at.minY() * s); y < int(at.maxY() * s); ++y)
            for (int x = int(at.minX() * s); x < int(at.maxX() * s); ++x)
                px.push_back(shot.pixelAt(x, y));
        return px;
    };
    std::vector<std::vector<platform::Color>> hands, lights;
    for (int i = 0; i < 5; ++i) {
        driver.settle();
        const auto shot = platform::renderScreen();
        ASSERT_TRUE(shot);
        hands.push_back(pixels(*shot, hand));
        lights.push_back(pixels(*shot, light));
        driver.advance(0.25);
    }
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE("a quarter second later, " + std::to_string(i));
        EXPECT_NE(hands[i], hands[i - 1]) << "the hand stands still";
    }
    EXPECT_EQ(hands[2], hands[0]) << "up, down, up again";
    EXPECT_EQ(hands[4], hands[2]);
    EXPECT_NE(lights[2], lights[0]) << "the light does not blink";
    EXPECT_EQ(lights[4], lights[0]);
}

TEST_F(WaitTest, TheLastPollCountsOnlyUntilTheOverlay) {
    // Bound on the last poll: an answer before the next tick ends the wait as bound; one
    // after it finds the wait over and the overlay up, and changes nothing.
    for (bool beforeOverlay : {true, false}) {
        SCOPED_TRACE(beforeOverlay ? "before" : "after");
        nav_->popToRootViewController(false);
        driver.settle();
        service_.clearRequests();
        posted_ = 0;
        std::promise<void> gate;
        auto lastAnswer = gate.get_future().share();
        auto count = std::make_shared<std::atomic<int>>(0);
        service_.setHandler(
            "/app/bind", [lastAnswer, count](const sim::ServiceRequestRecord&, const std::string&) {
                if (++*count < 24) return json{{"errorCode", 2002}, {"errorMsg", "not yet"}};
                lastAnswer.wait_for(std::chrono::seconds(10));
                return json{{"errorCode", 0}, {"errorMsg", "ok"}, {"sn", kNewCamera}};
            });
        open();
        ticks(120);
        ASSERT_TRUE(waitPolls(24));
        if (beforeOverlay) {
            gate.set_value();
            ASSERT_TRUE(
                runUntil([&] { return top<OVAddCameraSuccessViewController>() != nullptr; }));
            ticks(1);
            EXPECT_FALSE(overlay());
            EXPECT_EQ(posted_, 1);
            continue;
        }
        ticks(1);
        ASSERT_TRUE(overlay());
        gate.set_value();
        answered();
        EXPECT_EQ(top<OVAddDoneViewController>(), wait_.get());
        EXPECT_FALSE(wait_->isAddSucceed());
        EXPECT_EQ(posted_, 0);
        ASSERT_TRUE(driver.tap("放弃添加"));
        driver.advance(0.3);
    }
}

TEST_F(WaitTest, TheNewCameraIsNamed) {
    service_.model().addPendingCamera(std::to_string(kTs), {{"sn", kNewCamera}, {"title", "x"}});
    open();
    ticks(5);
    ASSERT_TRUE(runUntil([&] { return top<OVAddCameraSuccessViewController>() != nullptr; }));
    ASSERT_TRUE(driver.tap("给摄像机起个名字"));
    auto* naming = top<OVAddCameraNameViewController>();
    ASSERT_TRUE(naming);
    auto& field = *naming->outlets().textField;
    EXPECT_EQ(field.text(), "我的智能摄像机");
    EXPECT_TRUE(naming->outlets().textImageView->image()->isResizable());
    ASSERT_TRUE(field.becomeFirstResponder());
    EXPECT_EQ(field.text(), "");  // the proposed name goes when editing begins
    ASSERT_TRUE(driver.pressReturn(&field));
    EXPECT_EQ(toast(), "摄像机名称不能为空");
    settle(0.2);
    EXPECT_TRUE(service_.requests("/app/modifyDeviceInfo").empty());

    // Blanks are a name like any other.
    driver.advance(2.5);  // the toast has gone
    ASSERT_TRUE(driver.type(&field, "  "));
    ASSERT_TRUE(driver.tap(naming->stepOutlets().nextButton.get()));
    ASSERT_TRUE(runUntil([&] { return toast() == "修改成功"; }));
    auto sent = service_.requests("/app/modifyDeviceInfo");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parad.value("title", ""), "  ");
    EXPECT_EQ(sent[0].parad.value("sn", ""), kNewCamera);
    driver.advance(1.9);
    EXPECT_EQ(top<OVAddCameraNameViewController>(), naming);
    driver.advance(0.2);
    EXPECT_EQ(depth(), 1u);
    EXPECT_FALSE(nav_->isNavigationBarHidden());
}

TEST_F(WaitTest, ARenameRefusalStaysForAnotherTry) {
    auto device = OVDeviceInfo::init();
    device->setSn(kNewCamera);
    service_.addCamera(qid_, {{"sn", kNewCamera}, {"title", "x"}});
    sim::ServiceScript refuse;
    refuse.errorCode = 500;
    refuse.errorMsg = "busy";
    service_.script("/app/modifyDeviceInfo", refuse);
    auto naming = push(OVAddCameraNameViewController::initWithDeviceInfo(device));
    naming->outlets().textField->setText("客厅");
    naming->buttonPressed();
    EXPECT_EQ(toast(), "");  // the busy spinner
    ASSERT_TRUE(runUntil([&] { return !toast().empty(); }));
    driver.advance(3);
    EXPECT_EQ(top<OVAddCameraNameViewController>(), naming.get());
}

TEST_F(WaitTest, AWiFiChangeEndsWithAnAlertAndTheRefreshedList) {
    defaults().setBool(true, "isFromExchangeWiFi");
    // The flow runs in the launched app's first tab, over the real camera list.
    apptest::LaunchedApp app;
    auto list = app.tabs().cameraList();
    ASSERT_TRUE(list);
    nav_ = std::dynamic_pointer_cast<OVNavigationController>(app.tabs().viewControllers().at(0));
    ASSERT_TRUE(nav_);
    driver.settle();
    // The flow was opened from the camera's settings screen.
    push(std::make_shared<OVBaseViewController>("OVSettingCameraViewController"));
    service_.model().addPendingCamera(std::to_string(kTs), {{"sn", pathstest::kOnline}});
    open();
    ticks(5);
    ASSERT_TRUE(runUntil([&] { return driver.topAlert() != nullptr; }));
    EXPECT_EQ(driver.topAlert()->alertMessage(), "重置摄像机成功");
    EXPECT_EQ(posted_, 0);
    EXPECT_EQ(top<OVAddDoneViewController>(), wait_.get());
    const int before = list->refreshCount();
    ASSERT_TRUE(driver.pressAlertButton(OVLocalized("OK")));
    driver.settle();
    EXPECT_EQ(list->refreshCount(), before + 1);
    EXPECT_EQ(depth(), 2u);
    EXPECT_EQ(nav_->topViewController()->nibName(), "OVSettingCameraViewController");
}

TEST_F(WaitTest, BoundElsewhereNamesTheOtherAccount) {
    struct Case {
        json extra;
        std::string message;
    } cases[] = {
        {{{"phone", ""}, {"mail", ""}, {"nickName", "小王"}},
         "此摄像机已被网友”小王“添加过，需要该帐号删除摄像机后，您才能添加"},
        {{{"phone", "138"}, {"mail", "a@b"}, {"nickName", "小王"}},
         "此摄像机已被网友”138“添加过，需要该帐号删除摄像机后，您才能添加"},
        {{{"mail", "a@b"}}, "此摄像机已被网友”a@b“添加过，需要该帐号删除摄像机后，您才能添加"},
        {json::object(), OVLocalized("the camera has been bind")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        nav_->popToRootViewController(false);
        driver.settle();
        json reply = {{"errorCode", 409}, {"errorMsg", "bound"}};
        reply.update(c.extra);
        answerBind(reply);
        open();
        ticks(5);
        ASSERT_TRUE(runUntil([&] { return driver.topAlert() != nullptr; }));
        EXPECT_EQ(driver.topAlert()->alertMessage(), c.message);
        EXPECT_FALSE(wait_->timersRunning());
        EXPECT_EQ(wait_->strTime(), 0);
        ASSERT_TRUE(driver.pressAlertButton(OVLocalized("OK")));
        driver.settle();
        EXPECT_EQ(depth(), 1u);
    }
}

TEST_F(WaitTest, ALostSessionStopsTheCountdownWhereItIs) {
    answerBind({{"errorCode", 442}, {"errorMsg", "session"}});
    open();
    ticks(5);
    ASSERT_TRUE(runUntil([&] { return !wait_->timersRunning(); }));
    EXPECT_EQ(wait_->strTime(), 115);
    ticks(130);
    settle(0.2);
    EXPECT_EQ(polls(), 1u);
    EXPECT_FALSE(overlay());
    EXPECT_EQ(top<OVAddDoneViewController>(), wait_.get());
}

TEST_F(WaitTest, LeavingNeedsConfirmation) {
    open();
    ASSERT_TRUE(driver.tap(o().cancelButton.get()));
    ASSERT_TRUE(driver.topAlert());
    EXPECT_EQ(driver.topAlert()->alertMessage(), "您确定要退出添加摄像机吗？");
    ASSERT_TRUE(driver.pressAlertButton("继续等待"));
    ticks(6);
    EXPECT_EQ(wait_->strTime(), 114);  // the countdown went on
    ASSERT_TRUE(driver.tap(o().cancelButton.get()));
    ASSERT_TRUE(driver.pressAlertButton("退出"));
    driver.settle();
    EXPECT_EQ(depth(), 1u);
    EXPECT_FALSE(wait_->timersRunning());
    // An answer of a poll still in flight finds nobody waiting.
    answered();
    EXPECT_EQ(posted_, 0);
}

TEST_F(WaitTest, AnOverlayShownTwiceLeavesTheNewerOne) {
    int errorTag = -1;
    OVAddCameraErrorView::showWithButtonBlock([](int) {});
    auto newer = OVAddCameraErrorView::showWithButtonBlock([&](int tag) { errorTag = tag; });
    int successes = 0;
    OVAddSuccessView::showWithButtonBlock([] {});
    auto success = OVAddSuccessView::showWithButtonBlock([&] { ++successes; });
    int errors = 0, added = 0;
    for (const auto& v : window_->subviews()) {
        errors += dynamic_cast<OVAddCameraErrorView*>(v.get()) != nullptr;
        added += dynamic_cast<OVAddSuccessView*>(v.get()) != nullptr;
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(newer->superview(), window_.get());
    EXPECT_EQ(success->frame(), window_->bounds());
    picture("AddedOverlay");
    // The camera-added overlay goes at once.
    ASSERT_TRUE(driver.tap("知道了"));
    EXPECT_EQ(successes, 1);
    EXPECT_FALSE(success->superview());
    ASSERT_TRUE(driver.tap("放弃添加"));
    EXPECT_EQ(errorTag, 2);
    driver.advance(0.3);
    EXPECT_FALSE(newer->superview());
}

}  // namespace
