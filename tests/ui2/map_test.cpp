// The map view and the map service's searches, answered by the scriptable local service.
#include <gtest/gtest.h>

#include "platform/device/map_view.h"
#include "tests/ui/ui_test.h"
#include "tests/ui2/pixels.h"

namespace platform::uitest {
namespace {

class MapRecorder : public MapViewDelegate, public MapSearchDelegate {
  public:
    void mapViewDidUpdateUserLocation(MapView&, UserLocation& l, bool updating) override {
        log.push_back(updating ? "update" : "heading");
        if (l.location()) last = *l.location();
    }
    void mapViewDidFailToLocateUser(MapView&, const MapError& e) override {
        log.push_back("locateFail " + std::to_string(e.code));
    }
    void mapViewRegionDidChange(MapView&, bool) override { log.push_back("region"); }
    void onPlaceSearchDone(MapSearch&, const PlaceAroundRequest& r,
                           const PlaceSearchResponse& resp) override {
        log.push_back("places page " + std::to_string(r.page) + ": " +
                      std::to_string(resp.pois.size()) + " of " + std::to_string(resp.count));
        places = resp.pois;
    }
    void onReGeocodeSearchDone(MapSearch&, const ReGeocodeRequest&,
                               const ReGeocodeResponse& r) override {
        log.push_back("address " + r.formattedAddress);
    }
    void searchRequestDidFail(MapSearch&, const MapError& e) override {
        log.push_back("searchFail " + std::to_string(e.code));
    }
    std::vector<std::string> take() {
        auto out = log;
        log.clear();
        return out;
    }
    std::vector<std::string> log;
    std::vector<MapPlace> places;
    Coordinate last;
};

class MapTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        MapService::resetForTesting();
        recorder = std::make_shared<MapRecorder>();
    }
    std::shared_ptr<MapRecorder> recorder;
};

TEST_F(MapTest, UserLocationUpdatesUntilSwitchedOff) {
    auto map = std::make_shared<MapView>(Rect{});
    map->setDelegate(recorder);
    EXPECT_FALSE(map->userLocation().location());
    map->setShowsUserLocation(true);
    EXPECT_TRUE(recorder->log.empty());  // the answer comes on the main loop
    drain();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"update"}));
    EXPECT_EQ(recorder->last, MapService::defaultPosition());
    EXPECT_TRUE(map->userLocation().isUpdating());
    // The phone moves: one more update; the region does not move without tracking.
    CoordinateRegion before = map->region();
    MapService::shared().setUserPosition(Coordinate{31.2304, 121.4737});
    drain();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"update"}));
    EXPECT_EQ(map->region(), before);
    // Following the user moves the region with each update.
    map->setUserTrackingMode(UserTrackingMode::Follow);
    EXPECT_EQ(map->centerCoordinate(), (Coordinate{31.2304, 121.4737}));
    recorder->take();
    MapService::shared().setUserPosition(Coordinate{22.5431, 114.0579});
    drain();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"region", "update"}));
    EXPECT_EQ(map->centerCoordinate(), (Coordinate{22.5431, 114.0579}));
    // Switched off, a pending answer and later moves reach nobody.
    MapService::shared().setUserPosition(Coordinate{1, 2});
    map->setShowsUserLocation(false);
    drain();
    MapService::shared().setUserPosition(Coordinate{3, 4});
    drain();
    EXPECT_TRUE(recorder->log.empty());
    EXPECT_FALSE(map->userLocation().isUpdating());
}

TEST_F(MapTest, NoFixOrARefusalAsTheServiceIsScripted) {
    MapService::shared().setUserPosition(std::nullopt);
    auto map = std::make_shared<MapView>(Rect{});
    map->setDelegate(recorder);
    map->setShowsUserLocation(true);
    drain();
    EXPECT_TRUE(recorder->log.empty());  // no fix yet: nothing to say
    MapService::shared().setLocationFailure(map_error::kLocationDenied);
    drain();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"locateFail 1"}));
    MapService::shared().setLocationFailure(std::nullopt);
    MapService::shared().setUserPosition(Coordinate{39.9, 116.4});
    drain();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"update", "update"}));
}

TEST_F(MapTest, PlaceSearchPagesAroundAPoint) {
    std::vector<MapPlace> places;
    for (int i = 0; i < 45; ++i) {
        // A row of places going east, about 50 m apart.
        places.push_back({"地点" + std::to_string(i),
                          "路" + std::to_string(i) + "号",
                          {39.9, 116.4 + i * 0.0006},
                          "北京市",
                          ""});
    }
    places.push_back({"远处", "上海", {31.23, 121.47}, "上海市", ""});
    MapService::shared().setPlaces(places);
    auto search = std::make_shared<MapSearch>("key");
    search->setDelegate(recorder);
    PlaceAroundRequest r;
    r.location = {39.9, 116.4};
    r.sortrule = 1;
    r.requireExtension = true;
    for (int page : {1, 2, 3, 4}) {
        r.page = page;
        search->placeAroundSearch(r);
        drain();
    }
    EXPECT_EQ(recorder->take(),
              (std::vector<std::string>{"places page 1: 20 of 45", "places page 2: 20 of 45",
                                        "places page 3: 5 of 45", "places page 4: 0 of 45"}));
    // The service keeps what it was asked.
    const auto& asked = MapService::shared().placeRequests();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].page, 1);
    EXPECT_EQ(asked[0].radius, 3000);
    EXPECT_EQ(asked[0].offset, 20);
    EXPECT_EQ(asked[0].searchType, 3);
    // Nearest first, within a smaller radius, by keyword.
    r.page = 1;
    r.sortrule = 0;
    r.radius = 120;
    r.location = {39.9, 116.4 + 10 * 0.0006};
    search->placeAroundSearch(r);
    drain();
    ASSERT_EQ(recorder->places.size(), 5u);
    EXPECT_EQ(recorder->places[0].name, "地点10");
    r.radius = 3000;
    r.keywords = "地点4";
    search->placeAroundSearch(r);
    drain();
    EXPECT_EQ(recorder->places.size(), 6u);  // 4 and 40..44
}

TEST_F(MapTest, ReverseGeocodingAndFailures) {
    auto search = std::make_shared<MapSearch>("key");
    search->setDelegate(recorder);
    ReGeocodeRequest r;
    r.location = {39.9056, 116.3977};
    search->reGeocodeSearch(r);
    drain();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"address 北京市东城区东长安街"}));
    MapService::shared().setReverseGeocoder([](Coordinate) -> std::optional<ReGeocodeResponse> {
        return ReGeocodeResponse{"北京市:朝阳区", "北京市", "朝阳区"};
    });
    search->reGeocodeSearch(r);
    drain();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"address 北京市:朝阳区"}));

    struct Case {
        const char* name;
        std::function<void()> script;
        std::string key;
        Coordinate where;
        std::string outcome;
    };
    const Case cases[] = {
        {"no key", [] {}, "", {39.9, 116.4}, "searchFail 1002"},
        {"wrong key",
         [] { MapService::shared().setRequiredKey("right"); },
         "key",
         {39.9, 116.4},
         "searchFail 1002"},
        {"bad point", [] {}, "key", {200, 500}, "searchFail 20"},
        {"service down",
         [] {
             MapService::shared().setFailure(MapError{1806, "no connection"});
         },
         "key",
         {39.9, 116.4},
         "searchFail 1806"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MapService::resetForTesting();
        c.script();
        auto s = std::make_shared<MapSearch>(c.key);
        s->setDelegate(recorder);
        PlaceAroundRequest p;
        p.location = c.where;
        s->placeAroundSearch(p);
        drain();
        EXPECT_EQ(recorder->take(), (std::vector<std::string>{c.outcome}));
    }
    // A search client that is gone by the time of the answer hears nothing.
    MapService::resetForTesting();
    MapService::shared().setLatency(1);
    auto gone = std::make_shared<MapSearch>("key");
    gone->setDelegate(recorder);
    gone->reGeocodeSearch(r);
    gone.reset();
    advance(2);
    EXPECT_TRUE(recorder->log.empty());
}

TEST_F(MapTest, AnnotationsAndRegions) {
    auto map = std::make_shared<MapView>(Rect(0, 0, 300, 300));
    map->setDelegate(recorder);
    auto a = MapAnnotation::make({39.91, 116.40}, "客厅");
    auto b = MapAnnotation::make({39.90, 116.39}, "门口");
    map->addAnnotations({a, b, a});
    EXPECT_EQ(map->annotations().size(), 2u);
    map->selectAnnotation(a);
    map->selectAnnotation(b);
    ASSERT_EQ(map->selectedAnnotations().size(), 1u);
    EXPECT_EQ(map->selectedAnnotations()[0], b);
    map->removeAnnotation(b.get());
    EXPECT_TRUE(map->selectedAnnotations().empty());
    map->setRegion({{39.91, 116.40}, {0.02, 0.02}});
    EXPECT_EQ(recorder->take().back(), "region");
    EXPECT_EQ(map->convertCoordinate({39.91, 116.40}), (Point{150, 150}));
    Coordinate back = map->convertPoint({225, 75});
    EXPECT_NEAR(back.latitude, 39.915, 1e-9);
    EXPECT_NEAR(back.longitude, 116.405, 1e-9);
    // Setting the same region again says nothing.
    map->setRegion(map->region());
    EXPECT_TRUE(recorder->log.empty());
}

}  // namespace
}  // namespace platform::uitest
