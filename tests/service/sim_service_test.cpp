// The simulated business service as its clients meet it: public cameras listed with their
// owners, views counted by the plays handed out, a member's plays shown in the owner's
// share list, new cameras waiting to be paired.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/service/camera_model.h"
#include "sim/service/service_server.h"
#include "sim/service/share_routes.h"

namespace {

using nlohmann::json;
using sim::CameraModel;

constexpr const char* kOwner = "owner-1";
constexpr const char* kViewer = "viewer-2";
constexpr const char* kSky = "OKV-SKY-1";
constexpr const char* kSea = "OKV-SEA-2";

class SimServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model().setNicknames([](const std::string& qid) {
            return qid == kOwner ? std::string("Owner") : std::string();
        });
        for (const char* sn : {kSky, kSea}) {
            model().addCamera(kOwner, {{"sn", sn}, {"title", sn}, {"state", 1}, {"role", 0}});
        }
    }

    CameraModel& model() { return server_.model(); }

    json ask(const std::string& path, const json& parad, const std::string& qid) {
        CameraModel::Later later;
        auto out = model().answer(path, parad, CameraModel::Caller{qid, "", ""}, later);
        for (auto& work : later) work();
        return out ? *out : json(nullptr);
    }

    void publish(const std::string& sn) {
        ASSERT_EQ(
            ask("/public/createPublic",
                {{"sn", sn}, {"titlePub", sn}, {"locationPub", "here"}, {"category", 0}}, kOwner)
                .value("errorCode", -1),
            0);
    }

    // The public cameras of a list page (sort type 0 latest, 1 hot) or of the listing
    // beside the collected ones (no sort type), in order.
    std::vector<json> listed(std::optional<int> sortType) {
        json parad{{"category", 0}, {"page", sortType ? 0 : 1}};
        if (sortType) parad["sortType"] = *sortType;
        json out = ask("/public/getPublicList", parad, kViewer);
        const json& devices = sortType ? out["devices"] : out["commons"];
        return devices.is_array() ? devices.get<std::vector<json>>() : std::vector<json>{};
    }

    sim::ServiceServer server_;
};

TEST_F(SimServiceTest, PublicCamerasCarryTheirOwnersNicknameOnEveryList) {
    publish(kSky);
    // A member's listing of the camera, from an account the service lists first.
    model().addCamera("a-member", {{"sn", kSky}, {"state", 1}, {"public", 1}, {"role", 1}});
    for (std::optional<int> sortType :
         {std::optional<int>(0), std::optional<int>(1), std::optional<int>()}) {
        SCOPED_TRACE(sortType ? "sort type " + std::to_string(*sortType) : "collection listing");
        const auto cameras = listed(sortType);
        ASSERT_EQ(cameras.size(), 1u);
        EXPECT_EQ(cameras[0].value("nickName", ""), "Owner") << cameras[0].dump();
    }
    // An owner without a nickname is listed without one.
    model().addCamera("nameless", {{"sn", "OKV-N"}, {"state", 1}, {"public", 1}});
    for (const json& c : listed(0)) {
        if (c.value("sn", "") == "OKV-N") EXPECT_FALSE(c.contains("nickName"));
    }
}

TEST_F(SimServiceTest, EachPublicPlayCountsAViewAndTheHotListRanksByThem) {
    publish(kSky);
    publish(kSea);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ask("/public/play", {{"sn", kSea}}, kViewer).value("errorCode", -1), 0);
    }
    EXPECT_EQ(ask("/public/play", {{"sn", kSky}}, kViewer).value("errorCode", -1), 0);
    // The owner's own play of the camera is not a public view; a refused play is none.
    ask("/app/play", {{"sn", kSky}}, kOwner);
    model().setCameraState(kSky, 0);
    EXPECT_NE(ask("/public/play", {{"sn", kSky}}, kViewer).value("errorCode", 0), 0);

    const auto hot = listed(1);
    ASSERT_EQ(hot.size(), 2u);
    EXPECT_EQ(hot[0].value("sn", ""), kSea);
    EXPECT_EQ(hot[0].value("viewNum", -1), 2);
    EXPECT_EQ(hot[1].value("sn", ""), kSky);
    EXPECT_EQ(hot[1].value("viewNum", -1), 1);
    json info = ask("/public/getPublicInfo", {{"sn", kSea}}, kViewer);
    EXPECT_EQ(info.value("viewNum", -1), 2);
}

TEST_F(SimServiceTest, AMembersPlaysShowInTheOwnersShareList) {
    sim::ShareRoutes routes(server_);
    const json neverWatched = {{"sqid", kViewer},
                               {"accept", 1},
                               {"totleNum", 0},
                               {"lastTime", ""},
                               {"imgUrl", ""},
                               {"shareCode", "C1"},
                               {"acceptTime", "2026-01-02 03:04:05"}};
    const json other = {{"sqid", "someone"}, {"accept", 1}, {"totleNum", 0}, {"lastTime", ""}};
    routes.setShares(kSky, json::array({neverWatched, other}));
    model().addCamera(kViewer, {{"sn", kSky}, {"title", kSky}, {"state", 1}, {"role", 1}});

    // The owner's own plays are no member's views.
    ask("/app/play", {{"sn", kSky}}, kOwner);
    EXPECT_EQ(routes.shares(kSky)[0].value("totleNum", -1), 0);

    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ask("/app/play", {{"sn", kSky}}, kViewer).value("errorCode", -1), 0);
    }
    const json shares = routes.shares(kSky);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].value("totleNum", -1), 2);
    const std::string last = shares[0].value("lastTime", "");
    EXPECT_EQ(last.size(), 19u) << last;  // "yyyy-MM-dd HH:mm:ss"
    EXPECT_EQ(last.substr(0, 2), "20");
    EXPECT_EQ(shares[1], other);
}

TEST_F(SimServiceTest, ANewCameraJoinsForEachPairingTheAppAsksAbout) {
    auto bind = [&](const std::string& ts) { return ask("/app/bind", {{"ts", ts}}, kViewer); };
    auto listedSerials = [&] {
        std::vector<std::string> sns;
        for (const json& c : model().cameras(kViewer)) sns.push_back(c.value("sn", ""));
        return sns;
    };
    // Without cameras waiting nobody is there to join.
    EXPECT_EQ(bind("1700000000").value("errorCode", -1), 2002);
    model().pairNewCameras("OKV-NEW-");
    // A camera the service already knows under a time stamp is bound as it was.
    model().addPendingCamera("1700000001", std::string("OKV-KNOWN-1"));
    struct Ask {
        std::string ts;
        int errorCode;
        std::string sn;  // the camera bound
    };
    const Ask asks[] = {
        {"1700000000", 0, "OKV-NEW-01"},   // now one joins, untitled and online
        {"1700000000", 2002, ""},          // a poll of the same wait, answered later
        {"1700000001", 0, "OKV-KNOWN-1"},  // registered before it was asked about
        {"1700000001", 2002, ""},         {"1700000002", 0, "OKV-NEW-02"},
    };
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.ts + " " + a.sn);
        const json out = bind(a.ts);
        EXPECT_EQ(out.value("errorCode", -1), a.errorCode) << out.dump();
        if (!a.sn.empty()) {
            EXPECT_EQ(out.value("sn", ""), a.sn);
            EXPECT_EQ(out.value("title", "?"), "");
            EXPECT_EQ(out.value("state", 0), 1);
        }
    }
    EXPECT_EQ(listedSerials(),
              (std::vector<std::string>{"OKV-NEW-01", "OKV-KNOWN-1", "OKV-NEW-02"}));
    EXPECT_FALSE(model().cameraSettings("OKV-NEW-02").is_null());
    // Once no camera waits, a new pairing times out again.
    model().pairNewCameras("");
    EXPECT_EQ(bind("1700000003").value("errorCode", -1), 2002);
    EXPECT_EQ(listedSerials().size(), 3u);
}

}  // namespace
