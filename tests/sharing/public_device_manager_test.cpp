// The public camera manager against the simulated service: the latest and hot lists page
// by page (the manager's own list objects, refreshed in place), publishing, withdrawing and
// the public details of a camera, and refusals, broken answers and bad arguments that fail
// once with the user's message and change nothing.

#include <gtest/gtest.h>

#include "app/model/ov_device_info.h"
#include "app/model/ov_notifications.h"
#include "app/service/ov_monster_error.h"
#include "app/sharing/ov_public_device_manager.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/image.h"
#include "tests/service-paths/paths_fixture.h"
#include "tests/sharing/public_lists.h"

namespace {

using nlohmann::json;
using pathstest::kOnline;
using pathstest::kPublic;
using Devices = OVPublicDeviceManager::Devices;

// With the fixture's own camera the service lists 25, so pages of ten come as 10, 10, 5 and then
// none, and pages of twenty as 20, 5 and then none. Changing this number shifts the sizes and
// serial numbers expected throughout the tests.
constexpr int kListed = 24;  // besides the fixture's own public camera

// What the callbacks of one call delivered. One record serves list, message and detail calls
// alike, and a test reads just the fields its call fills.
struct Heard {
    int successes = 0;
    int failures = 0;
    std::shared_ptr<Devices> list;
    // Starts at -1 so that a reported count of 0, which an empty page gives, can be told from no
    // report at all.
    int32_t newCount = -1;
    bool isHot = false;
    std::string message;
    std::shared_ptr<OVDeviceInfo> device;
    int calls() const { return successes + failures; }
};

using publictest::pubSn;
using publictest::sns;

// Turns the manager's callback calls into plain ones: each helper starts the call, waits until
// either callback has run and returns what was heard. Tests then check both counters, since a call
// must end in exactly one success or one failure.
class PublicDeviceManagerTest : public pathstest::PathsTest {
  protected:
    // The base set-up comes first because the seeding works on the service it provides. The
    // request log is cleared last, so that tests counting requests see none from the set-up.
    void SetUp() override {
        PathsTest::SetUp();
        publictest::seedPublicCameras(service_, kListed);
        service_.clearRequests();
    }

    // Asked for anew on each use instead of kept in a member, because resetForTesting puts another
    // instance in its place and a stored reference would go on naming the old one.
    static OVPublicDeviceManager& manager() {
        return OVPublicDeviceManager::sharedPublicDeviceManager();
    }

    // The serial numbers of the whole list in the service's order.
    std::vector<std::string> expectedOrder(int32_t sortType) {
        return publictest::seededOrder(kListed, sortType, kPublic);
    }

    // Fetches one page of category 0. The record is shared with both callbacks, which hold it by
    // value, so it outlives this function if the manager keeps them longer. The caller gets a copy
    // taken once the wait ends.
    Heard page(int32_t page, int32_t sortType) {
        auto heard = std::make_shared<Heard>();
        manager().getPublicDeviceWithCategory(
            0, page, sortType,
            [heard](const std::shared_ptr<Devices>& list, int32_t count, bool hot) {
                ++heard->successes;
                heard->list = list;
                heard->newCount = count;
                heard->isHot = hot;
            },
            failureInto(heard));
        // Waits for either outcome; waiting for a success alone would sit out the whole timeout in
        // the tests that expect a failure.
        waitFor([&] { return heard->calls() > 0; });
        return *heard;
    }

    // Common path for calls that answer success and failure alike with a text. Both land in the
    // same message field, so the counters tell which of the two it was. Op is a template parameter
    // because the callers pass lambdas with auto parameters.
    template <class Op>
    Heard messageCall(Op op) {
        auto heard = std::make_shared<Heard>();
        op(
            [heard](const std::string& m) {
                ++heard->successes;
                heard->message = m;
            },
            failureInto(heard));
        waitFor([&] { return heard->calls() > 0; });
        return *heard;
    }

    Heard publish(const std::shared_ptr<OVDeviceInfo>& device) {
        return messageCall([&](auto good, auto bad) {
            manager().publicMyDeviceWithDeviceInfo(device, 0, good, bad);
        });
    }
    // The serial is optional so that a test can pass none at all, which the manager must refuse
    // itself without asking the service.
    Heard unpublish(std::optional<std::string> sn) {
        return messageCall(
            [&](auto good, auto bad) { manager().cancelShareMyDeviceWithSn(sn, good, bad); });
    }
    Heard info(std::optional<std::string> sn) {
        auto heard = std::make_shared<Heard>();
        manager().getPublicInfoWithSn(
            sn,
            [heard](const std::shared_ptr<OVDeviceInfo>& d) {
                ++heard->successes;
                heard->device = d;
            },
            failureInto(heard));
        waitFor([&] { return heard->calls() > 0; });
        return *heard;
    }

    // Builds the failure half of a call, shared by the list, message and detail helpers. The
    // record is taken and captured by value, which gives the callback its own share in it.
    static std::function<void(const std::string&)> failureInto(std::shared_ptr<Heard> heard) {
        return [heard](const std::string& m) {
            ++heard->failures;
            heard->message = m;
        };
    }

    // Builds a new, unpublished camera object holding just what publishing sends: serial, public
    // name and place. The serial need not belong to the signed-in account: with kPublic it stands
    // for someone else's camera.
    static std::shared_ptr<OVDeviceInfo> ownCamera(const char* sn) {
        auto d = OVDeviceInfo::init();
        d->setSn(std::string(sn));
        d->setTitlePub(std::string("我家门口"));
        d->setLocationPub(std::string("上海"));
        return d;
    }

    // Lets the service build its normal answer and then changes it before it is sent. One script
    // covers one answer: the empty-page test gets a full page of ten again right after an edited
    // one, without undoing anything.
    void editNextReply(const std::string& path, std::function<void(json&)> edit) {
        sim::ServiceScript s;
        s.editReply = std::move(edit);
        service_.script(path, s);
    }

    // Counts kNotificationNetworkChanged while it lives.
    struct NetworkNotices {
        // Declared before the token, since members are built in order and destroyed in reverse:
        // the counter exists before the observer can fire and outlasts it. The observer captures
        // this object's address, so an instance must not be copied or moved.
        int count = 0;
        platform::ObserverToken token = platform::NotificationCenter::shared().observe(
            kNotificationNetworkChanged, [this](const platform::Notification&) { ++count; });
    };
};

TEST_F(PublicDeviceManagerTest, PagesComeInTheServicesOrderInTheManagersOwnList) {
    // Both orders run against the same manager, the latest list first. The second round therefore
    // finds ten cameras left in the latest list, which the check on the other list further down
    // counts on.
    for (int32_t sortType : {0, 1}) {
        SCOPED_TRACE(sortType);
        // Reads the manager's current list pointer at each call, so the same expression sees the
        // old list before a refresh and the new one after it.
        const auto& held = [&]() -> const std::shared_ptr<Devices>& {
            return sortType == 1 ? manager().hotList() : manager().latestList();
        };
        EXPECT_TRUE(held()->empty());
        service_.clearRequests();

        Heard first = page(0, sortType);
        ASSERT_EQ(first.successes, 1);
        EXPECT_EQ(first.failures, 0);
        // Compares pointers, not contents: the callback must hand over the manager's own list
        // object rather than a copy of it.
        EXPECT_EQ(first.list, held());
        EXPECT_EQ(first.newCount, 10);
        EXPECT_EQ(first.isHot, sortType == 1);
        // A share of its own in the first list, kept so that the later checks can tell growing in
        // place from replacement, and so that the old list survives the refresh at the end.
        const auto list = first.list;

        // Later pages grow that very list; an empty page reports 0 and changes nothing.
        for (auto [n, count, size] : {std::tuple{1, 10, 20u}, {2, 5, 25u}, {3, 0, 25u}}) {
            Heard h = page(n, sortType);
            ASSERT_EQ(h.successes, 1);
            EXPECT_EQ(h.list, list);
            EXPECT_EQ(h.newCount, count);
            EXPECT_EQ(list->size(), size);
        }
        EXPECT_EQ(sns(*list), expectedOrder(sortType));
        // The other list is left as it was (the latest one ends its turn refreshed).
        if (sortType == 0) {
            EXPECT_TRUE(manager().hotList()->empty());
        } else {
            EXPECT_EQ(manager().latestList()->size(), 10u);
        }

        auto sent = service_.requests("/public/getPublicList");
        // Pages 0 to 3 make four requests since the log was cleared at the top of this round, so a
        // request's index is also its page number. The empty fourth page was asked for as well.
        ASSERT_EQ(sent.size(), 4u);
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].parad["category"], 0);
            EXPECT_EQ(sent[i].parad["page"], int(i));
            EXPECT_EQ(sent[i].parad["sortType"], sortType);
        }

        // A refresh replaces the list with a new one of the first page alone.
        Heard again = page(0, sortType);
        ASSERT_EQ(again.successes, 1);
        // The test still holds the old list, so its address cannot be reused and differing
        // pointers prove that a new list was made.
        EXPECT_NE(again.list, list);
        EXPECT_EQ(again.list, held());
        EXPECT_EQ(again.list->size(), 10u);
        EXPECT_EQ(list->size(), 25u);  // whoever kept the old list still has it whole
    }
}

TEST_F(PublicDeviceManagerTest, ALaterPageRefreshesHeldCamerasInPlaceAndAppendsOnlyNewOnes) {
    ASSERT_EQ(page(0, 0).successes, 1);
    const auto list = manager().latestList();
    // Copies the pointers, not the cameras. Comparing with them later shows whether the same
    // objects are still held, while changes made to those objects show through them too.
    const auto before = *list;
    // Two by two pixels at four bytes each make the 16 bytes. The cover and the time are set by
    // hand because the edited reply carries neither, so a merge that replaced the object or
    // cleared those fields would show.
    auto cover = platform::Image::fromRgba(2, 2, std::vector<uint8_t>(16, 0x80));
    before[0]->setThumbnail(cover);
    before[0]->setPubCreateTime(std::string("2015-06-24 10:00:00"));

    // The next page repeats the first two cameras, changed, then brings one new camera
    // twice: copies within one page are not merged with each other.
    editNextReply("/public/getPublicList", [](json& reply) {
        // PUB23 is the first held camera: the latest order starts with the highest seeded number,
        // with PUB22 right behind it.
        json first{{"sn", "PUB23"},
                   {"titlePub", "新名字"},
                   {"viewNum", 999},
                   {"nickName", "新主人"},
                   {"thumbnail", "https://img.example/new.jpg"},
                   {"publicTime", 3}};  // no locationPub and no imageUrl any more
        json second{{"sn", "PUB22"}, {"titlePub", "公开22"}, {"locationPub", "北京"}};
        json fresh{{"sn", "PUBNEW"}, {"titlePub", "新的"}};
        reply["devices"] = json::array({first, second, fresh, fresh});
    });
    Heard h = page(1, 0);
    ASSERT_EQ(h.successes, 1);
    EXPECT_EQ(h.list, list);
    // Four records arrived: two refreshed held cameras and two were appended, so the count says 4
    // while the list grows from 10 to 12.
    EXPECT_EQ(h.newCount, 4);  // repeats are counted
    ASSERT_EQ(list->size(), 12u);
    // Element by element this compares pointers, so it holds only if the first ten places still
    // have the very same camera objects in the same order.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), list->begin()));
    EXPECT_EQ(sns(*list).back(), "PUBNEW");
    // Index 10 is the first appended place and the back is index 11, so together the two checks
    // find both copies of the new camera.
    EXPECT_EQ(list->at(10)->sn(), "PUBNEW");

    const auto& held = before[0];
    EXPECT_EQ(held->titlePub(), "新名字");
    EXPECT_EQ(held->viewNum(), 999);
    EXPECT_EQ(held->nickName(), "新主人");
    EXPECT_EQ(held->thumbURL(), "https://img.example/new.jpg");
    EXPECT_EQ(held->publicTime(), 3);
    // Keys the new record lacks replace the old values with what it holds for them.
    EXPECT_EQ(held->locationPub(), std::optional<std::string>(""));
    EXPECT_EQ(held->imageUrl(), std::nullopt);
    // What the service does not refresh stays: the loaded cover, the time, the own name.
    EXPECT_EQ(held->thumbnail(), cover);
    EXPECT_EQ(held->pubCreateTime(), "2015-06-24 10:00:00");
    EXPECT_EQ(held->title(), "cam");

    // A list never fetched takes a later page whole.
    Heard hot = page(1, 1);
    ASSERT_EQ(hot.successes, 1);
    EXPECT_EQ(hot.list->size(), 10u);
    // No first page was fetched for this order, so the list holds just the second ten, places 10
    // to 19 of the service's order, and does not start with the ten that come before them.
    const auto hotOrder = expectedOrder(1);
    EXPECT_EQ(sns(*hot.list),
              std::vector<std::string>(hotOrder.begin() + 10, hotOrder.begin() + 20));
}

TEST_F(PublicDeviceManagerTest, AnEmptyFirstPageEmptiesTheList) {
    // An answer without the "devices" key counts as an empty page just like one with an empty
    // array. It is a success with count 0, unlike a "devices" value of the wrong type, which
    // fails.
    for (bool absent : {false, true}) {
        for (int32_t sortType : {0, 1}) {
            SCOPED_TRACE(std::to_string(sortType) + (absent ? " absent" : " empty"));
            // Fills the list first, so that its emptiness afterwards can only come from the edited
            // answer.
            ASSERT_EQ(page(0, sortType).list->size(), 10u);
            editNextReply("/public/getPublicList", [absent](json& reply) {
                if (absent) {
                    reply.erase("devices");
                } else {
                    reply["devices"] = json::array();
                }
            });
            Heard h = page(0, sortType);
            ASSERT_EQ(h.successes, 1);
            EXPECT_TRUE(h.list->empty());
            EXPECT_EQ(h.newCount, 0);
            EXPECT_EQ(h.isHot, sortType == 1);
        }
    }
}

// A reset (a new start in the same process) leaves the old manager reachable for work still
// under way, but not the public cameras it listed.
TEST_F(PublicDeviceManagerTest, AResetLetsGoOfTheListedCameras) {
    // The results are used as temporaries on purpose: a stored one would own the list and keep its
    // cameras alive, and the expiry checks below would fail.
    ASSERT_EQ(page(0, 0).list->size(), 10u);
    ASSERT_EQ(page(0, 1).list->size(), 10u);
    OVPublicDeviceManager& old = manager();
    // Puts a camera in the collection set too, so that the reset is checked for all three places
    // that hold cameras and front() below has an element to return.
    old.dictData()->commonDeviceList->push_back(OVDeviceInfo::init());
    // Weak pointers watch the cameras without owning them, so they expire as soon as the manager
    // lets go of its last share.
    const std::weak_ptr<OVDeviceInfo> listed[] = {old.latestList()->front(), old.hotList()->front(),
                                                  old.dictData()->commonDeviceList->front()};
    OVPublicDeviceManager::resetForTesting();
    for (const auto& camera : listed) EXPECT_TRUE(camera.expired());
    // The addresses can be compared because the old manager still exists: two living objects
    // cannot share one address.
    EXPECT_NE(&manager(), &old);
}

TEST_F(PublicDeviceManagerTest, RefusedOrBrokenListAnswersFailOnceAndKeepTheList) {
    ASSERT_EQ(page(0, 0).successes, 1);
    const auto list = manager().latestList();
    // Kept next to the pointer because the two catch different damage: the pointer shows a
    // replaced list, this copy a list changed in place.
    const auto before = *list;
    const std::string serverError = OVLocalized("server unknow error");

    // These three helpers each build a script that departs from the normal answer in one way: an
    // error code with a text, an edited reply, or a raw body in place of the reply.
    auto refused = [](int code, std::string msg) {
        sim::ServiceScript s;
        s.errorCode = code;
        s.errorMsg = std::move(msg);
        return s;
    };
    auto edited = [](std::function<void(json&)> edit) {
        sim::ServiceScript s;
        s.editReply = std::move(edit);
        return s;
    };
    auto body = [](std::string b) {
        sim::ServiceScript s;
        s.body = std::move(b);
        return s;
    };
    sim::ServiceScript status500;
    status500.httpStatus = 500;
    sim::ServiceScript asJson;
    // Leaves the reply itself alone and changes just the content type it is declared with, which
    // is enough for the manager to report a server error.
    asJson.contentType = "application/json";

    struct Case {
        std::string name;
        sim::ServiceScript script;
        std::string message;
        bool sessionNotice = false;
    };
    // Which text the user hears: the reply's own errorMsg where it has one, even if errorCode is
    // missing or is a word, which is how a failure can say "ok". Replies that cannot be read, or
    // have neither key, give the general server text. Code 452 is the exception: its "x" gives way
    // to a fixed request to log in again, and a session notice goes out.
    const std::vector<Case> cases = {
        {"refused", refused(1234, "稍后再试"), "稍后再试"},
        {"session", refused(452, "x"), "验证用户信息失败，请重新登录", true},
        {"no errorCode", edited([](json& r) { r.erase("errorCode"); }), "ok"},
        {"no errorCode nor message", edited([](json& r) {
             r.erase("errorCode");
             r.erase("errorMsg");
         }),
         serverError},
        {"errorCode as a word", edited([](json& r) { r["errorCode"] = "zero"; }), "ok"},
        {"devices not a list", edited([](json& r) { r["devices"] = "PUB01"; }), serverError},
        {"empty body", body(""), serverError},
        {"not JSON", body("<html>busy</html>"), serverError},
        {"array", body("[]"), serverError},
        {"declared JSON", asJson, serverError},
        {"status 500", status500, serverError},
    };
    for (const Case& c : cases) {
        // Page 0 would replace the list and page 1 would merge into it, so both paths must be
        // shown to leave it alone on a failure.
        for (int32_t n : {0, 1}) {
            SCOPED_TRACE(c.name + " page " + std::to_string(n));
            // The session case runs twice, for page 0 and page 1, and must give its notice both
            // times, so each run starts with the failure flag cleared.
            OVUserInfo::sharedUser().setSessionFailure(false);
            int notices = 0;
            auto token = platform::NotificationCenter::shared().observe(
                kNotificationSessionFailure, [&](const platform::Notification&) { ++notices; });
            // Set again for each call, since a script covers a single answer.
            service_.script("/public/getPublicList", c.script);
            Heard h = page(n, 0);
            EXPECT_EQ(h.successes, 0);
            EXPECT_EQ(h.failures, 1);
            EXPECT_EQ(h.message, c.message);
            EXPECT_EQ(notices, c.sessionNotice ? 1 : 0);
            EXPECT_EQ(manager().latestList(), list);
            EXPECT_EQ(*list, before);
        }
    }
    EXPECT_TRUE(manager().hotList()->empty());
}

TEST_F(PublicDeviceManagerTest, AnUnknownSortTypeOrNegativePageFailsWithoutAsking) {
    // Each pair has one bad value next to a good one, so a refusal can be put down to that value:
    // sort type 2, sort type -1, then page -1.
    for (auto [n, sortType] : {std::pair{0, 2}, {0, -1}, {-1, 0}}) {
        SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(sortType));
        Heard h = page(n, sortType);
        EXPECT_EQ(h.successes, 0);
        EXPECT_EQ(h.failures, 1);
        EXPECT_FALSE(h.message.empty());
    }
    // The refusal must come before anything is sent. The callback still runs, so a caller waiting
    // for an answer is not left hanging.
    EXPECT_TRUE(service_.requests("/public/getPublicList").empty());
    EXPECT_TRUE(manager().latestList()->empty());
    EXPECT_TRUE(manager().hotList()->empty());
}

TEST_F(PublicDeviceManagerTest, PublishingListsTheCameraFirstAndWithdrawingTakesItOut) {
    NetworkNotices notices;
    auto camera = ownCamera(kOnline);
    Heard published = publish(camera);
    ASSERT_EQ(published.successes, 1);
    EXPECT_EQ(published.failures, 0);
    EXPECT_EQ(published.message, "公开成功");
    // The manager marks the caller's own camera object as public on success, so screens sharing
    // that object see it without fetching again.
    EXPECT_TRUE(camera->common());
    EXPECT_EQ(notices.count, 1);
    auto sent = onlyRequest("/public/createPublic");
    EXPECT_EQ(sent.parad["sn"], kOnline);
    EXPECT_EQ(sent.parad["titlePub"], "我家门口");
    EXPECT_EQ(sent.parad["locationPub"], "上海");
    EXPECT_EQ(sent.parad["category"], 0);

    // The newest publication heads the latest list.
    Heard latest = page(0, 0);
    ASSERT_EQ(latest.successes, 1);
    EXPECT_EQ(latest.list->front()->sn(), kOnline);
    EXPECT_EQ(latest.list->front()->titlePub(), "我家门口");

    Heard details = info(std::string(kOnline));
    ASSERT_EQ(details.successes, 1);
    ASSERT_NE(details.device, nullptr);
    // Details arrive in a newly built camera object; the published one is neither returned nor
    // needed to read them.
    EXPECT_NE(details.device, camera);
    EXPECT_EQ(details.device->sn(), kOnline);
    EXPECT_EQ(details.device->titlePub(), "我家门口");
    EXPECT_EQ(details.device->locationPub(), "上海");
    EXPECT_TRUE(details.device->common());

    Heard withdrawn = unpublish(std::string(kOnline));
    ASSERT_EQ(withdrawn.successes, 1);
    EXPECT_EQ(withdrawn.message, "已取消公开");
    EXPECT_TRUE(camera->common());  // the caller clears it
    // Still the one notice from publishing: withdrawing sends none of its own.
    EXPECT_EQ(notices.count, 1);
    // With the published camera gone, the newest seeded one heads the refreshed list again.
    EXPECT_EQ(page(0, 0).list->front()->sn(), "PUB23");
}

TEST_F(PublicDeviceManagerTest, AFailedPublishChangesNothing) {
    const std::string serverError = OVLocalized("server unknow error");
    // The two cameras lack a needed value in different ways, one with no name set and the other
    // with an empty serial. Both must be refused before a request goes out.
    auto incomplete = ownCamera(kOnline);
    incomplete->setTitlePub(std::nullopt);
    auto noSn = ownCamera(kOnline);
    noSn->setSn(std::string());

    struct Case {
        std::string name;
        std::shared_ptr<OVDeviceInfo> camera;
        std::optional<sim::ServiceScript> script;
        std::string message;  // empty: any message, nothing sent
        // False for arguments the manager refuses itself. Then the wording is left open, the
        // message just must not be empty, and no request may reach the service.
        bool sent = true;
    };
    sim::ServiceScript noCode, empty;
    // Both keys go, because an errorMsg left in the reply would be reported in place of the
    // general server text.
    noCode.editReply = [](json& r) {
        r.erase("errorCode");
        r.erase("errorMsg");
    };
    empty.body = "";
    const std::vector<Case> cases = {
        {"another's camera", ownCamera(kPublic), std::nullopt, "摄像机不存在"},
        {"no errorCode", ownCamera(kOnline), noCode, serverError},
        {"empty body", ownCamera(kOnline), empty, serverError},
        {"no public name", incomplete, std::nullopt, "", false},
        {"no serial", noSn, std::nullopt, "", false},
        {"no camera", nullptr, std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_.clearRequests();
        NetworkNotices notices;
        if (c.script) service_.script("/public/createPublic", *c.script);
        Heard h = publish(c.camera);
        EXPECT_EQ(h.successes, 0);
        EXPECT_EQ(h.failures, 1);
        if (c.sent) {
            EXPECT_EQ(h.message, c.message);
        } else {
            EXPECT_FALSE(h.message.empty());
        }
        EXPECT_EQ(service_.requests("/public/createPublic").size(), c.sent ? 1u : 0u);
        // The last case passes no camera, so there is no flag to look at.
        if (c.camera) {
            EXPECT_FALSE(c.camera->common());
        }
        EXPECT_EQ(notices.count, 0);
    }
    // Publishing twice: the second is refused and the first stands.
    ASSERT_EQ(publish(ownCamera(pathstest::kOffline)).successes, 1);
    // A second object with the same serial, whose flag starts unset. The refused call must leave
    // it so, though the service already lists that camera.
    auto again = ownCamera(pathstest::kOffline);
    Heard twice = publish(again);
    EXPECT_EQ(twice.failures, 1);
    EXPECT_EQ(twice.message, "摄像机已公开");
    EXPECT_FALSE(again->common());
}

TEST_F(PublicDeviceManagerTest, WithdrawingAndDetailsFailWithTheMessage) {
    const std::string serverError = OVLocalized("server unknow error");
    sim::ServiceScript noCode;
    noCode.editReply = [](json& r) {
        r.erase("errorCode");
        r.erase("errorMsg");
    };
    sim::ServiceScript bare;  // success, but no camera in it
    bare.body = R"({"errorCode":0,"errorMsg":"ok"})";

    struct Case {
        std::string name;
        // Holds the call back until the loop has cleared the log and set the script; calling while
        // the table is built would be too early for both.
        std::function<Heard()> call;
        std::string path;
        std::optional<sim::ServiceScript> script;
        std::string message;  // empty: any message, nothing sent
    };
    // Wraps a literal as an optional serial, so that the table can tell an empty serial from a
    // missing one. Both must be refused without a request.
    auto sn = [](const char* s) { return std::optional<std::string>(s); };
    const std::vector<Case> cases = {
        {"withdraw unknown", [&] { return unpublish(sn("OKV9999NOBODY")); }, "/public/removePublic",
         std::nullopt, "摄像机不存在"},
        {"withdraw another's", [&] { return unpublish(sn(kPublic)); }, "/public/removePublic",
         std::nullopt, "摄像机不存在"},
        {"withdraw no errorCode", [&] { return unpublish(sn(kOnline)); }, "/public/removePublic",
         noCode, serverError},
        {"withdraw no serial", [&] { return unpublish(std::nullopt); }, "/public/removePublic",
         std::nullopt, ""},
        {"details unknown", [&] { return info(sn("OKV9999NOBODY")); }, "/public/getPublicInfo",
         std::nullopt, "摄像机不存在"},
        {"details no errorCode", [&] { return info(sn(kPublic)); }, "/public/getPublicInfo", noCode,
         serverError},
        {"details empty serial", [&] { return info(sn("")); }, "/public/getPublicInfo",
         std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_.clearRequests();
        if (c.script) service_.script(c.path, *c.script);
        Heard h = c.call();
        EXPECT_EQ(h.successes, 0);
        EXPECT_EQ(h.failures, 1);
        // Holds for withdrawals as well, since those never fill the device field.
        EXPECT_EQ(h.device, nullptr);
        if (c.message.empty()) {
            EXPECT_FALSE(h.message.empty());
            EXPECT_TRUE(service_.requests(c.path).empty());
        } else {
            EXPECT_EQ(h.message, c.message);
            // One request per call also shows that a failed call is not quietly tried again before
            // the user hears of it.
            EXPECT_EQ(service_.requests(c.path).size(), 1u);
        }
    }
    // Another account's public camera reads fine.
    Heard other = info(sn(kPublic));
    ASSERT_EQ(other.successes, 1);
    EXPECT_EQ(other.device->titlePub(), "海边日落");

    // A success that leaves out "sn" describes the camera asked about.
    service_.script("/public/getPublicInfo", bare);
    // The reply has a code and a text but no camera fields, so the serial in the result can only
    // be the one passed in the request.
    Heard unnamed = info(sn(kPublic));
    EXPECT_EQ(unnamed.failures, 0);
    ASSERT_EQ(unnamed.successes, 1);
    ASSERT_TRUE(unnamed.device);
    EXPECT_EQ(unnamed.device->sn(), kPublic);
}

// ---- the collection set ----

class CollectionTest : public PublicDeviceManagerTest {
  protected:
    using Collection = OVPublicDeviceManager::Collection;
    using Op = std::function<void(OVPublicDeviceManager::CollectionCallback,
                                  OVPublicDeviceManager::MessageCallback)>;

    // The collection calls hand over the whole set instead of one list, so they get a record of
    // their own, again with both outcomes counted.
    struct Result {
        int successes = 0;
        int failures = 0;
        std::shared_ptr<Collection> set;
        std::string message;
    };
    // Runs one collection call to its end. The operation receives the two callbacks and passes
    // them on, which lets fetching, loading more and collecting share the waiting.
    Result call(const Op& op) {
        auto r = std::make_shared<Result>();
        op(
            [r](const std::shared_ptr<Collection>& set) {
                ++r->successes;
                r->set = set;
            },
            [r](const std::string& m) {
                ++r->failures;
                r->message = m;
            });
        waitFor([&] { return r->successes + r->failures > 0; });
        return *r;
    }
    Result fetch() {
        return call([](auto g, auto b) { manager().fetchPublicDeviceList(g, b); });
    }
    // Takes no page number: the manager itself remembers which page comes next, so the result
    // depends on the calls made before.
    Result more() {
        return call([](auto g, auto b) { manager().loadMorePublicDevices(g, b); });
    }
    Result collect(std::optional<std::string> sn, bool in) {
        return call([sn, in](auto g, auto b) {
            if (in) {
                manager().throwInPubCameraToCollectWithSN(sn, g, b);
            } else {
                manager().throwOffPubCameraToCollectWithSN(sn, g, b);
            }
        });
    }

    // The service lists public cameras by owner: owner-0's, owner-1's, owner-2's, then the
    // fixture's camera of "someone-else".
    static std::vector<std::string> listingOrder() {
        std::vector<std::string> out;
        // Seeded cameras go round the three owners in turn, so owner 0 has numbers 0, 3, 6 up to
        // 21 and each owner has eight. That puts PUB03 at index 1, where the collecting test looks
        // for it.
        for (int owner = 0; owner < 3; ++owner) {
            for (int i = owner; i < kListed; i += 3) out.push_back(pubSn(i));
        }
        out.push_back(kPublic);
        return out;
    }
};

TEST_F(CollectionTest, PagesComeTwentyAtATimeAndCollectingMovesTheCamera) {
    const auto order = listingOrder();
    struct Step {
        bool first;
        size_t size;
        uint32_t next;
    };
    // The first page brings 20 and moves the next page to 2; the second brings the last 5 and
    // moves it to 3. The third call finds page 3 empty, so size and next page stay where they are.
    for (const Step& step : {Step{true, 20, 2}, Step{false, 25, 3}, Step{false, 25, 3}}) {
        Result r = step.first ? fetch() : more();
        ASSERT_EQ(r.successes, 1) << r.message;
        EXPECT_EQ(r.set, manager().dictData());
        EXPECT_EQ(r.set->commonDeviceList->size(), step.size);
        EXPECT_EQ(manager().currentCount(), int32_t(step.size));
        EXPECT_EQ(manager().nextPage(), step.next);
    }
    EXPECT_EQ(sns(*manager().dictData()->commonDeviceList), order);
    std::vector<int64_t> pages;
    for (const auto& r : service_.requests("/public/getPublicList")) {
        EXPECT_EQ(r.parad["category"], "");
        // A request without a page would be recorded as 0 and fail the comparison below, where
        // numbering starts at 1, unlike the latest and hot lists, which start at 0.
        pages.push_back(r.parad.value("page", int64_t(0)));
    }
    EXPECT_EQ(pages, (std::vector<int64_t>{1, 2, 3}));

    auto set = manager().dictData();
    // A share in the camera object itself, used below to show that collecting moves this very
    // object between the two lists instead of making a new one.
    auto camera = set->commonDeviceList->at(1);
    ASSERT_EQ(camera->sn(), "PUB03");
    Result in = collect(std::string("PUB03"), true);
    ASSERT_EQ(in.successes, 1) << in.message;
    EXPECT_EQ(in.set, set);
    // The camera leaves the common list as it enters the collected one, so it is held in one
    // place: 25 becomes 24 and 1.
    EXPECT_EQ(set->commonDeviceList->size(), 24u);
    ASSERT_EQ(set->collectedDeviceList->size(), 1u);
    EXPECT_EQ(set->collectedDeviceList->front(), camera);
    EXPECT_EQ(service_.model().collected(qid_), std::set<std::string>{"PUB03"});

    Result off = collect(std::string("PUB03"), false);
    ASSERT_EQ(off.successes, 1) << off.message;
    EXPECT_TRUE(set->collectedDeviceList->empty());
    // It returns at the end, not at index 1 where it was, so the common list no longer follows the
    // service's order after this.
    EXPECT_EQ(set->commonDeviceList->back(), camera);
    EXPECT_TRUE(service_.model().collected(qid_).empty());

    // The first page again brings nothing new: the held cameras stay, in their order.
    const auto held = *set->commonDeviceList;
    // Starts from page 1 again but merges instead of replacing: its twenty cameras are all held
    // already, so the list stays at 25. This differs from page 0 of the latest and hot lists,
    // which makes a new list.
    Result again = fetch();
    ASSERT_EQ(again.successes, 1);
    EXPECT_EQ(*again.set->commonDeviceList, held);
    EXPECT_EQ(manager().currentCount(), 25);
}

TEST_F(CollectionTest, FailuresLeaveTheSetAsItWas) {
    // Loads one page, so there are 20 held cameras to protect and a second page for the failing
    // call to ask for.
    ASSERT_EQ(fetch().successes, 1);
    const auto set = manager().dictData();
    const auto common = *set->commonDeviceList;
    const std::string serverError = OVLocalized("server unknow error");

    sim::ServiceScript refused;
    refused.errorCode = 1234;
    refused.errorMsg = "稍后再试";
    sim::ServiceScript broken;
    broken.body = "<html>busy</html>";
    struct Case {
        std::string name;
        std::string path;
        std::optional<sim::ServiceScript> script;
        std::function<Result()> run;
        std::string message;  // empty: any message, nothing sent
    };
    // Covers each way into the set: first page, next page, collecting and taking out. They run in
    // turn on the same set, so anything a failed call left behind would also upset the cases after
    // it.
    const std::vector<Case> cases = {
        {"first page refused", "/public/getPublicList", refused, [&] { return fetch(); },
         "稍后再试"},
        {"next page broken", "/public/getPublicList", broken, [&] { return more(); }, serverError},
        {"collect unknown", "/app/common/collectCamera", std::nullopt,
         [&] { return collect(std::string("OKV9999NOBODY"), true); }, "摄像机不存在"},
        {"collect refused", "/app/common/collectCamera", refused,
         [&] { return collect(std::string("PUB03"), true); }, "稍后再试"},
        {"uncollect broken", "/app/common/uncollectCamera", broken,
         [&] { return collect(std::string("PUB03"), false); }, serverError},
        {"collect no serial", "/app/common/collectCamera", std::nullopt,
         [&] { return collect(std::nullopt, true); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_.clearRequests();
        if (c.script) service_.script(c.path, *c.script);
        Result r = c.run();
        EXPECT_EQ(r.successes, 0);
        EXPECT_EQ(r.failures, 1);
        if (c.message.empty()) {
            EXPECT_FALSE(r.message.empty());
            EXPECT_TRUE(service_.requests(c.path).empty());
        } else {
            EXPECT_EQ(r.message, c.message);
        }
        // The pointer, the copied contents and the empty collected list are checked together,
        // since a failed move could replace the set, drop the camera from one list or add it to
        // the other.
        EXPECT_EQ(manager().dictData(), set);
        EXPECT_EQ(*set->commonDeviceList, common);
        EXPECT_TRUE(set->collectedDeviceList->empty());
        // The count must not run ahead of the list: a failed next page adds nothing to the 20 of
        // the first.
        EXPECT_EQ(manager().currentCount(), 20);
    }
}

}  // namespace
