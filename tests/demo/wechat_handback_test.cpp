// The chat app between two accounts of one machine: the first account's invitation waits in
// the chat app's outbox, and the okavo program, signed in as the second account, opens it in
// the app as the chat app would, accepts it and so gets the camera.

#include <gtest/gtest.h>

#include <string>

#include "app/service/app_configuration.h"
#include "app/shell/ov_app_delegate.h"
#include "app/foundation/ov_app_kits.h"
#include "app/foundation/string_helpers.h"
#include "cmd/main_road.h"
#include "cmd/okavo_config.h"
#include "sim/service/share_routes.h"
#include "sim/stack/sim_stack.h"
#include "tests/demo/run_okavo.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(WeChatHandBackTest, ASecondAccountAcceptsTheFirstAccountsInvitationFromTheOutbox) {
    sim::SimStack::Options options;
    options.relay.lanCamera = false;
    sim::SimStack stack(options);
    std::string error;
    ASSERT_TRUE(stack.start(&error)) << error;
    sim::UCAccountRecord second;
    second.account = "13900139000";
    second.password = "second-pass-7";
    second.nickname = "Ann";
    stack.userCentre().addAccount(second);
    const auto secondRecord = stack.userCentre().account(second.account);
    ASSERT_TRUE(secondRecord);
    const std::string sn = stack.cameras()[0].sn;
    sim::ShareRoutes shares(stack.service());
    shares.addShareCode("Q9W8E7", {{"sn", sn}, {"title", "Living room"}, {"state", 1}});

    // The first account's app sent the invitation: it waits in the chat app's outbox.
    platform::testsupport::TempDir data("okavo-wechat");
    const auto outbox = data.path() / "wechat-outbox";
    WeChatKit::shared().registerApp(AppConfiguration::current().weChatAppId);
    WeChatKit::shared().setOutbox(outbox);
    SendMessageToWXReq invitation;
    invitation.message.title = "来看我家的美景吧";
    invitation.message.extInfo =
        AdditionsFunction::jsonEncodeWithShareCode("Q9W8E7", options.nickname);
    ASSERT_TRUE(WeChatKit::shared().sendReq(invitation));
    const auto messages = WeChatKit::shared().outboxMessages();
    ASSERT_EQ(messages.size(), 1u);

    okavo::OkavoConfig config;
    config.userCentre = stack.userCentreURL();
    config.service = stack.serviceURL();
    config.logServer = stack.logURL();
    config.pushList = stack.pushListURL();
    config.caFile = sim::SimStack::caFile();
    config.account = second.account;
    config.password = second.password;
    config.wechatOutbox = outbox.string();
    const auto file = data.path() / "okavo.conf";
    ASSERT_TRUE(config.write(file, &error)) << error;

    const demotest::RunResult run =
        demotest::runOkavo({"--config", file.string(), "--home", (data.path() / "home").string(),
                            "--open-wechat", messages[0].string()},
                           data.path(), 60);
    ASSERT_FALSE(run.hung) << run.out << run.err;
    EXPECT_EQ(run.exitCode, okavo::kExitOk) << run.out << run.err;
    EXPECT_NE(run.out.find("您收到来自Demo的邀请"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(sn + " (shared)"), std::string::npos) << run.out;
    EXPECT_EQ(shares.accepted(), std::vector<std::string>{"Q9W8E7"});
    bool listed = false;
    for (const auto& camera : stack.service().model().cameras(secondRecord->qid)) {
        listed = listed || camera.value("sn", "") == sn;
    }
    EXPECT_TRUE(listed) << "the service lists the camera for the second account";
    std::printf("%s", run.out.c_str());
}

}  // namespace
