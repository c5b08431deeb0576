// The account's alarm events against the simulated service: paging from the number of
// held events, merging pages without repeating an event, refusals and broken answers that
// leave the held events alone, and the event picture cache.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/model/ov_device_info.h"
#include "app/foundation/ov_system_tool.h"
#include "app/messages/ov_message_manager.h"
#include "app/model/ov_notifications.h"
#include "app/service/ov_business_manager.h"
#include "app/model/ov_event_info.h"
#include "app/service/ov_monster_error.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/ui/image.h"
#include "tests/service-paths/paths_fixture.h"

namespace {

using nlohmann::json;
using pathstest::kOffline;
using pathstest::kOnline;
using platform::Dict;
using Events = OVMessageManager::Events;

// What one manager call did.
struct Heard {
    int successes = 0;
    int failures = 0;
    std::shared_ptr<Events> list;
    std::string message;
    int calls() const { return successes + failures; }
};

class MessageManagerTest : public pathstest::PathsTest {
  protected:
    static OVMessageManager& manager() { return OVMessageManager::sharedMessageManager(); }

    Heard run(void (OVMessageManager::*op)(OVMessageManager::EventsCallback,
                                           OVMessageManager::MessageCallback)) {
        auto heard = std::make_shared<Heard>();
        (manager().*op)(
            [heard](const std::shared_ptr<Events>& list) {
                ++heard->successes;
                heard->list = list;
            },
            [heard](const std::string& message) {
                ++heard->failures;
                heard->message = message;
            });
        waitFor([&] { return heard->calls() > 0; });
        return *heard;
    }
    Heard loadMore() { return run(&OVMessageManager::loadMoreMessages); }
    Heard fetchFirst() { return run(&OVMessageManager::fetchMessageList); }

    // Events at times base, base+1, ... alternating between the two cameras.
    void addEvents(int count, int64_t base) {
        for (int i = 0; i < count; ++i) {
            service_.model().addEvent(i % 2 ? kOffline : kOnline, {1 + i % 4, base + i, ""});
        }
    }

    static std::vector<int64_t> times(const Events& list) {
        std::vector<int64_t> out;
        for (const auto& e : list) out.push_back(e->createtime());
        return out;
    }
    static std::vector<int64_t> descending(int64_t from, int64_t to) {
        std::vector<int64_t> out;
        for (int64_t t = from; t >= to; --t) out.push_back(t);
        return out;
    }

    // The "page" of each account-event request the service saw, with its row count.
    std::vector<int64_t> pagesAsked() {
        std::vector<int64_t> out;
        for (const auto& r : service_.requests("/app/account/event")) {
            EXPECT_EQ(r.parad.value("row", 0), 20);
            out.push_back(r.parad.value("page", int64_t(-1)));
        }
        return out;
    }

    void editNextReply(std::function<void(json&)> edit) {
        sim::ServiceScript s;
        s.editReply = std::move(edit);
        service_.script("/app/account/event", s);
    }
};

TEST_F(MessageManagerTest, PagesFollowTheNumberOfHeldEventsAndNeverRepeatOne) {
    addEvents(45, 1000);
    struct Step {
        int32_t count;  // held afterwards
        int64_t page;   // asked for
    };
    // A short page is followed by the page after it, which brings nothing here.
    const std::vector<Step> steps = {{20, 1}, {40, 2}, {45, 3}, {45, 4}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.page);
        Heard h = loadMore();
        ASSERT_EQ(h.successes, 1);
        EXPECT_EQ(h.failures, 0);
        EXPECT_EQ(h.list, manager().data());
        EXPECT_EQ(manager().currentCount(), step.count);
        EXPECT_EQ(int64_t(manager().data()->size()), step.count);
        EXPECT_EQ(pagesAsked().back(), step.page);
    }
    EXPECT_EQ(times(*manager().data()), descending(1044, 1000));
    // The account list names each event's camera.
    const auto& newest = manager().data()->front();
    ASSERT_NE(newest->camera(), nullptr);
    EXPECT_EQ(newest->camera()->sn(), kOnline);
    EXPECT_EQ(newest->camera()->title(), "客厅");
    EXPECT_EQ(newest->type(), 1 + 44 % 4);
    EXPECT_EQ(manager().data()->at(1)->camera()->title(), "门口");
}

// A reset (a new start in the same process) leaves the old manager reachable for work still
// under way, but not the events it held.
TEST_F(MessageManagerTest, AResetLetsGoOfTheHeldEvents) {
    addEvents(5, 1000);
    ASSERT_EQ(loadMore().successes, 1);
    OVMessageManager& old = manager();
    ASSERT_FALSE(old.data()->empty());
    const std::weak_ptr<OVEventInfo> held = old.data()->front();
    OVMessageManager::resetForTesting();
    EXPECT_TRUE(held.expired());
    EXPECT_NE(&manager(), &old);
}

TEST_F(MessageManagerTest, FirstPutsNewEventsBeforeTheHeldOnesAndTheNextPageSkipsAhead) {
    addEvents(20, 1000);
    ASSERT_EQ(loadMore().successes, 1);
    const auto held = *manager().data();

    // A newer event: the first page now holds it and 19 held ones.
    service_.model().addEvent(kOnline, {3, 5000, ""});
    Heard h = fetchFirst();
    ASSERT_EQ(h.successes, 1);
    EXPECT_EQ(manager().currentCount(), 21);
    EXPECT_EQ(times(*manager().data()).front(), 5000);
    // The held events are the very same records, in their order.
    EXPECT_TRUE(std::equal(held.begin(), held.end(), manager().data()->begin() + 1));
    EXPECT_EQ(manager().nextPage(), 3);

    ASSERT_EQ(loadMore().successes, 1);
    EXPECT_EQ(pagesAsked().back(), 3);
    EXPECT_EQ(manager().currentCount(), 21);  // page 3 of 21 events is empty
}

TEST_F(MessageManagerTest, ALogoutEmptiesTheEventsAndAPageAskedBeforeItIsDropped) {
    addEvents(25, 1000);
    ASSERT_EQ(loadMore().successes, 1);
    ASSERT_EQ(manager().currentCount(), 20);

    // The next page is on its way when the user logs out.
    sim::ServiceScript slow;
    slow.delaySeconds = 1.0;
    service_.script("/app/account/event", slow);
    auto late = std::make_shared<Heard>();
    manager().loadMoreMessages(
        [late](const std::shared_ptr<Events>& list) {
            ++late->successes;
            late->list = list;
        },
        [late](const std::string&) { ++late->failures; });
    ASSERT_TRUE(service_.waitForRequests("/app/account/event", 2, 10));
    bool loggedOut = false;
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationLoginOut, [&](const platform::Notification&) { loggedOut = true; });
    OVBusinessManager::sharedBusinessManager().logoutUserCenter(nullptr);
    waitFor([&] { return loggedOut; });
    EXPECT_TRUE(manager().data()->empty());
    EXPECT_EQ(manager().currentCount(), 0);
    EXPECT_EQ(manager().nextPage(), 1);

    // Whatever the late answer says, it lands nowhere.
    waitFor([&] { return late->calls() > 0; });
    EXPECT_EQ(late->calls(), 1);
    EXPECT_TRUE(manager().data()->empty());

    // The next account starts from its own first page.
    loginFully();
    ASSERT_EQ(loadMore().successes, 1);
    EXPECT_EQ(pagesAsked().back(), 1);
}

TEST_F(MessageManagerTest, AHeldEventKeepsItsRecordAndTakesItsCamerasNewTitle) {
    service_.model().addEvent(kOnline, {3, 700, ""});
    ASSERT_EQ(loadMore().successes, 1);
    auto event = manager().data()->front();
    auto camera = event->camera();

    // The camera was renamed since: the held record stays and takes the name.
    editNextReply([](json& reply) { reply["events"][0]["title"] = "新客厅"; });
    ASSERT_EQ(fetchFirst().successes, 1);
    ASSERT_EQ(manager().data()->size(), 1u);
    EXPECT_EQ(manager().data()->front(), event);
    EXPECT_EQ(event->camera(), camera);
    EXPECT_EQ(camera->title(), "新客厅");

    // The same time from another camera counts as the same event: it is never added.
    service_.model().addEvent(kOffline, {4, 700, ""});
    ASSERT_EQ(fetchFirst().successes, 1);
    ASSERT_EQ(loadMore().successes, 1);
    EXPECT_EQ(manager().currentCount(), 1);
    EXPECT_EQ(manager().data()->front(), event);
    EXPECT_EQ(event->type(), 3);
}

TEST_F(MessageManagerTest, RefusedOrBrokenAnswersFailOnceWithTheMessageAndKeepTheEvents) {
    addEvents(3, 1000);
    ASSERT_EQ(loadMore().successes, 1);
    const auto held = *manager().data();
    const std::string serverError = OVLocalized("server unknow error");

    struct Case {
        std::string name;
        sim::ServiceScript script;
        std::string message;
        bool sessionNotice = false;
    };
    auto refused = [](int code, std::string msg) {
        sim::ServiceScript s;
        s.errorCode = code;
        s.errorMsg = std::move(msg);
        return s;
    };
    auto body = [](std::string b) {
        sim::ServiceScript s;
        s.body = std::move(b);
        return s;
    };
    auto edited = [](std::function<void(json&)> edit) {
        sim::ServiceScript s;
        s.editReply = std::move(edit);
        return s;
    };
    sim::ServiceScript html500;
    html500.httpStatus = 500;
    sim::ServiceScript asJson;
    asJson.contentType = "application/json";

    const std::vector<Case> cases = {
        {"refused", refused(1234, "稍后再试"), "稍后再试"},
        {"offline", refused(441, "x"), "摄像机离线了！"},
        {"session", refused(442, "x"), "验证用户信息失败，请重新登录", true},
        {"no errorCode", edited([](json& r) { r.erase("errorCode"); }), "ok"},
        {"no errorCode nor message", edited([](json& r) {
             r.erase("errorCode");
             r.erase("errorMsg");
         }),
         serverError},
        {"errorCode null", edited([](json& r) { r["errorCode"] = nullptr; }), "ok"},
        {"empty body", body(""), serverError},
        {"not JSON", body("<html>busy</html>"), serverError},
        {"array", body("[]"), serverError},
        {"declared JSON", asJson, serverError},
        {"status 500", html500, serverError},
    };
    for (const Case& c : cases) {
        for (bool first : {false, true}) {
            SCOPED_TRACE(c.name + (first ? " (first page)" : " (next page)"));
            OVUserInfo::sharedUser().setSessionFailure(false);
            int notices = 0;
            auto token = platform::NotificationCenter::shared().observe(
                kNotificationSessionFailure, [&](const platform::Notification&) { ++notices; });
            service_.script("/app/account/event", c.script);
            Heard h = first ? fetchFirst() : loadMore();
            EXPECT_EQ(h.successes, 0);
            EXPECT_EQ(h.failures, 1);
            EXPECT_EQ(h.message, c.message);
            EXPECT_EQ(notices, c.sessionNotice ? 1 : 0);
            EXPECT_EQ(*manager().data(), held);
            EXPECT_EQ(manager().currentCount(), 3);
        }
    }
    // A new event is still fetched afterwards.
    service_.model().addEvent(kOnline, {1, 9000, ""});
    ASSERT_EQ(fetchFirst().successes, 1);
    EXPECT_EQ(manager().currentCount(), 4);
}

TEST_F(MessageManagerTest, OneCamerasPageIsHandedOnWholeAndNothingIsHeld) {
    addEvents(6, 1000);  // three on each camera
    std::optional<OVEventListRecord> got;
    std::optional<Dict> failed;
    auto fetch = [&](std::optional<std::string> sn, int32_t page) {
        got.reset();
        failed.reset();
        manager().fetchMessageListWithSN(
            sn, page, 2, [&](const OVEventListRecord& r) { got = r; },
            [&](const Dict& d) { failed = d; });
        waitFor([&] { return got || failed; });
    };

    fetch(std::string(kOnline), 2);
    ASSERT_TRUE(got);
    EXPECT_FALSE(failed);
    ASSERT_EQ(got->eventList.size(), 1u);  // events 1004, 1002 on page 1; 1000 on page 2
    EXPECT_EQ(got->eventList[0]->createtime(), 1000);
    EXPECT_EQ(got->camera->sn(), kOnline);
    EXPECT_EQ(got->record["page"].integerValue(), 2);
    EXPECT_TRUE(manager().data()->empty());
    EXPECT_EQ(manager().currentCount(), 0);

    // A camera of another account: the failure gets the refusal itself.
    fetch(std::string("OKV9999NOBODY"), 1);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(got);
    EXPECT_EQ((*failed)["errorCode"].integerValue(), 2001);

    // An answer without any "errorCode" is a server error.
    sim::ServiceScript empty;
    empty.body = "";
    service_.script("/app/eventList", empty);
    fetch(std::string(kOnline), 1);
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["errorCode"].integerValue(), OVMonsterErrorServerUnknown);
    EXPECT_TRUE(manager().data()->empty());
}

// ---- pictures ----

std::shared_ptr<OVEventInfo> eventOf(std::optional<std::string> sn, int64_t time, int type = 3) {
    auto e = std::make_shared<OVEventInfo>();
    e->setType(type);
    e->setCreatetime(time);
    if (sn) {
        auto camera = OVDeviceInfo::init();
        camera->setSn(sn);
        e->setCamera(camera);
    }
    return e;
}

TEST_F(MessageManagerTest, AnEventsPictureFromTheServiceIsCachedAsSentAndReadBack) {
    service_.model().addEvent(kOnline, {3, 1433116800123, ""});
    auto event = eventOf(std::string(kOnline), 1433116800123);
    EXPECT_FALSE(OVMessageManager::isExistCacheImageOfEventInfo(*event));
    EXPECT_EQ(OVMessageManager::getLocalEventImageWithEventInfo(*event), nullptr);

    Dict answer;
    master().eventDataSN(
        std::string(kOnline), event->createtime(), event->type(),
        [&](const Dict& d) { answer = d; }, [&](const Dict& d) { answer = d; });
    waitFor([&] { return answer.exists(); });
    ASSERT_TRUE(answer["data"].isBytes()) << answer.describe();
    OVMessageManager::saveEvent(*event, answer["data"].byteValue());

    const auto path = *OVSystemTool::getCacheImagePath() / "OKV0001ONLINE_1433116800123.bmp";
    EXPECT_EQ(OVMessageManager::eventImagePath(*event), path);
    EXPECT_TRUE(OVMessageManager::isExistCacheImageOfEventInfo(*event));
    auto bytes = platform::readFile(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, service_.thumbnailBytes());  // the JPEG as sent, under ".bmp"
    auto image = OVMessageManager::getLocalEventImageWithEventInfo(*event);
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->pixelWidth(), 0);
}

TEST_F(MessageManagerTest, PictureFilesAreNamedBySerialAndTimeInsideTheCache) {
    const auto cache = *OVSystemTool::getCacheImagePath();
    const std::vector<uint8_t> jpeg(service_.thumbnailBytes().begin(),
                                    service_.thumbnailBytes().end());
    struct Case {
        std::string name;
        std::shared_ptr<OVEventInfo> event;
        std::optional<std::string> file;  // none: the event gets no file
    };
    const std::vector<Case> cases = {
        {"plain", eventOf(std::string("OKV1"), 42), "OKV1_42.bmp"},
        {"no time", eventOf(std::string("OKV1"), 0), "OKV1_0.bmp"},
        {"negative time", eventOf(std::string("OKV1"), -5), "OKV1_-5.bmp"},
        {"path in serial", eventOf(std::string("../../etc/x"), 7), "..%2F..%2Fetc%2Fx_7.bmp"},
        {"no camera", eventOf(std::nullopt, 7), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OVMessageManager::saveEvent(*c.event, jpeg);
        EXPECT_EQ(OVMessageManager::isExistCacheImageOfEventInfo(*c.event), c.file.has_value());
        EXPECT_EQ(OVMessageManager::getLocalEventImageWithEventInfo(*c.event) != nullptr,
                  c.file.has_value());
        if (c.file) {
            EXPECT_TRUE(std::filesystem::is_regular_file(cache / *c.file));
        }
    }
    // Every file landed in the cache folder itself, and nothing else was written.
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bmp") continue;
        ++files;
        EXPECT_EQ(entry.path().parent_path(), cache);
    }
    EXPECT_EQ(files, 4u);

    // Two events of one camera without a time share one picture.
    auto other = eventOf(std::string("OKV1"), 0, 4);
    EXPECT_TRUE(OVMessageManager::isExistCacheImageOfEventInfo(*other));
}

TEST_F(MessageManagerTest, APictureThatCannotBeWrittenOrReadIsNotCached) {
    auto event = eventOf(std::string("OKV1"), 9);
    const auto path = *OVMessageManager::eventImagePath(*event);
    // A folder in the file's place: the write fails, is told, and nothing counts as cached.
    std::filesystem::create_directories(path);
    OVMessageManager::saveEvent(*event, {0xFF, 0xD8, 0xFF});
    EXPECT_TRUE(consoleCapture().contains("event picture not cached"));
    EXPECT_FALSE(OVMessageManager::isExistCacheImageOfEventInfo(*event));
    EXPECT_EQ(OVMessageManager::getLocalEventImageWithEventInfo(*event), nullptr);
    std::filesystem::remove(path);

    // Bytes that are no picture are kept as sent but give no image.
    OVMessageManager::saveEvent(*event, {'n', 'o', 'p', 'e'});
    EXPECT_TRUE(OVMessageManager::isExistCacheImageOfEventInfo(*event));
    EXPECT_EQ(platform::readFile(path), "nope");
    EXPECT_EQ(OVMessageManager::getLocalEventImageWithEventInfo(*event), nullptr);
}

}  // namespace
