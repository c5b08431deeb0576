#pragma once

// What the demo's roads share: the walker that holds the app and the stack, the moves a
// person makes on the app's screens, and the failure of a step. Each road is a file of its
// own (demo_road_*.cpp); the walk, its order and its closing table are in demo_roads.cpp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cmd/console_out.h"
#include "cmd/demo_roads.h"
#include "cmd/demo_service.h"
#include "cmd/gallery.h"
#include "cmd/okavo_config.h"
#include "platform/ui/test_driver.h"

class CorvanePlayer;
class OVAppDelegate;
class OVCameraCell;
class OVHotViewController;
class OVMineCameraViewController;
class OVPatternLockViewController;
class OVPlayVideoViewController;
class OVShareMyCameraViewController;

namespace okavo::demo {

using SteadyClock = std::chrono::steady_clock;

std::string localized(const std::string& key);

// A step that cannot go on: the reason, as a person reads it.
struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The pattern the walk sets on the gesture lock and unlocks it with.
inline const std::vector<int> kDemoPattern = {0, 1, 2, 4};

inline void need(bool condition, const std::string& why) {
    if (!condition) throw StepFailed(why);
}

class Roads {
  public:
    Roads(const OkavoConfig& config, DemoService& service, const DemoRoadOptions& options,
          Gallery& gallery, ConsoleOut& out)
        : config_(config), service_(service), options_(options), gallery_(gallery), out_(out) {}

    int walk();

  private:
    struct Step {
        const char* title;
        void (Roads::*run)();
    };

    // ---- the roads ----
    void signIn();
    void cameraList();
    void liveView();
    void fullScreenRoundTrip(OVPlayVideoViewController& live);
    void talkBack(OVPlayVideoViewController& live, CorvanePlayer& player);
    void leaveLiveView(CorvanePlayer& player);
    void album();
    void settings();
    void volume();
    void pairing();
    void pairOne(bool byCode, const std::string& sn, const std::string& name);
    void nameNewCamera(const std::string& how, const std::string& sn, const std::string& name,
                       int rowsBefore);
    void sharing();
    void publish();
    void watchFromDiscover(OVHotViewController& hot);
    void alarmEvents();
    void gestureLock();
    void morePage();
    void logout();

    // ---- driving ----
    void login(const std::string& account, const std::string& password);
    void openMore();
    void logOutFromMore();
    // Ends this run of the app and starts the next on the same home.
    void relaunch();
    void tapRightBarButton();
    // Rows of the camera list on top, once loaded; -1 otherwise.
    int listedRows();
    // The row of the camera the relay plays.
    int streamingRow();
    OVShareMyCameraViewController* openShare();
    void leaveShare();
    void drawPattern(OVPatternLockViewController& lock, const std::vector<int>& circles);
    bool waitFor(const std::function<bool()>& done, double seconds,
                 const std::function<void(double)>& tick = {});
    // Lets `seconds` pass on the main loop (animations, toasts).
    void pass(double seconds);
    void tapView(platform::View* view, const std::string& what);
    void tapText(const std::string& text);
    void goBack();
    void waitToast(const std::string& text, double seconds = 15);
    void waitNoToast();
    template <class T>
    T* top() const {
        return dynamic_cast<T*>(driver_.topViewController());
    }
    template <class T>
    T* waitTop(const std::string& what, double seconds = 10) {
        T* screen = nullptr;
        waitFor([&] { return (screen = top<T>()) != nullptr; }, seconds);
        need(screen != nullptr, what + " did not open; on top: " + topName());
        return screen;
    }
    std::string topName() const;
    OVMineCameraViewController* cameraListScreen();
    OVCameraCell* cameraRow(OVMineCameraViewController& list, int row);
    std::vector<std::string> rowTitles(OVMineCameraViewController& list);

    // The screen as the user sees it now, into the gallery.
    void shoot(const std::string& screen, const std::string& action);
    void said(const std::string& text) { out_.note(text); }
    // Back to the camera list after a failed step, whatever was open.
    void recover();
    void printTable();
    void cpuRows(TableRows& rows) const;

    const OkavoConfig& config_;
    DemoService& service_;
    const DemoRoadOptions& options_;
    Gallery& gallery_;
    ConsoleOut& out_;
    platform::TestDriver driver_;
    std::shared_ptr<OVAppDelegate> app_;
    std::string step_;
    int stepNumber_ = 0;
    int stepCount_ = 0;
    std::vector<std::string> failed_;

    // What the app saw, for the closing table.
    std::optional<double> firstPictureSeconds_;
    uint64_t framesShown_ = 0;
    int64_t framesDecoded_ = 0;
    double playedSeconds_ = 0;
    std::vector<int> speeds_;
    size_t mostWaiting_ = 0;
    std::vector<std::pair<std::string, std::filesystem::path>> files_;
    // What the album held before this walk: a repeat walk in one process finds the last
    // walk's snapshot and clip there.
    int albumItemsBefore_ = 0;
    int albumSnapshotsBefore_ = 0;

    // The simulated servers run on threads of their own, there before the app starts.
    std::set<std::string> serverThreads_;
    double serverCpuAtStart_ = 0;
    double cpuAtStart_ = 0;
    double residentAtStart_ = 0;
    SteadyClock::time_point startedAt_ = SteadyClock::now();
    double serverCpu() const;
};

}  // namespace okavo::demo
