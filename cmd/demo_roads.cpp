#include "cmd/demo_roads.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <set>
#include <stdexcept>
#include <vector>

#include "app/account/ov_login_vc.h"
#include "app/album/ov_about_comment_view_controller.h"
#include "app/album/ov_about_us_view_controller.h"
#include "app/album/ov_more_view_controller.h"
#include "app/album/ov_pic_view_controller.h"
#include "app/album/ov_pub_camera_view_controller.h"
#include "app/cameras/ov_camera_cell.h"
#include "app/model/ov_device_info.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/cameras/ov_seting_camera_name_view_controller.h"
#include "app/cameras/ov_setting_camera_view_controller.h"
#include "app/shell/ov_app_delegate.h"
#include "app/foundation/ov_app_kits.h"
#include "app/foundation/ov_write_file_tool.h"
#include "app/account/ov_about_me_view_controller.h"
#include "app/account/ov_pattern_lock_view_controller.h"
#include "app/cameras/ov_setting_camera_cells.h"
#include "app/messages/ov_event_screens.h"
#include "app/pairing/ov_add_camera_start_view_controller.h"
#include "app/pairing/ov_add_done_view_controller.h"
#include "app/pairing/ov_add_wifi_view_controller.h"
#include "app/pairing/ov_scan_qr_view_controller.h"
#include "app/pairing/ov_tool_qr_code.h"
#include "app/service/app_configuration.h"
#include "app/sharing/ov_agreement_controller.h"
#include "app/sharing/ov_family_info_view_controller.h"
#include "app/sharing/ov_share_my_camera_view_controller.h"
#include "app/sharing/ov_sharer_cell.h"
#include "cmd/media_checks.h"
#include "cmd/road_helpers.h"
#include "cmd/main_road.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/photo_browser.h"
#include "sim/pairing/wave_decoder.h"
#include "app/liveview/corvane_player.h"
#include "app/liveview/ov_play_bar_views.h"
#include "app/liveview/ov_play_indicators.h"
#include "app/liveview/ov_play_video_view_controller.h"
#include "app/liveview/player_gl_view.h"
#include "app/sharing/ov_hot_view_controller.h"
#include "app/sharing/ov_managepub_controller.h"
#include "app/sharing/ov_set_show_controller.h"
#include "app/sharing/ov_share_view.h"
#include "engine/decoder/GlobalManager.h"
#include "platform/device/kernel_network.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "platform/media/audio_input.h"
#include "platform/media/movie_player.h"
#include "platform/ui/graphics.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh.h"
#include "platform/ui/resources.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "sim/relay/relay_media.h"
#include "sim/stack/sim_stack.h"

namespace okavo {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string localized(const std::string& key) {
    return platform::Resources::localizedString(key);
}

// A step that cannot go on: the reason, as a person reads it.
struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void need(bool condition, const std::string& why) {
    if (!condition) throw StepFailed(why);
}

// CPU seconds of one thread of this process, from the kernel's per-thread accounting.
double threadCpuSeconds(const std::string& tid) {
    std::ifstream in("/proc/self/task/" + tid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // Fields after the command name, which is in parentheses and may hold spaces.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += line[i];
        }
    }
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    if (fields.size() < 13) return 0;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

std::set<std::string> threadIds() {
    std::set<std::string> ids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        ids.insert(entry.path().filename().string());
    }
    return ids;
}

// Resident memory of the process now and at its peak, in MB.
std::pair<double, double> residentMB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    double now = 0, peak = 0;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) now = std::atof(line.c_str() + 6) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024;
    }
    return {now, peak};
}

// Hears what the player bridge tells the live view and passes every call on to it.
class WitnessDelegate : public CorvanePlayerDelegate {
  public:
    explicit WitnessDelegate(std::shared_ptr<CorvanePlayerDelegate> screen)
        : screen_(std::move(screen)) {}

    void onSnapScreen(bool saved, platform::ImagePtr image, const Error& error) override {
        ++snapshots;
        snapError = error;
        if (screen_) screen_->onSnapScreen(saved, std::move(image), error);
    }
    void onSpeed(int videoKBps, int downSpeed) override {
        speeds.push_back(videoKBps);
        if (screen_) screen_->onSpeed(videoKBps, downSpeed);
    }
    void onPlaying(bool playing) override {
        if (screen_) screen_->onPlaying(playing);
    }
    void onSwitchVideoResolution(int resolution) override {
        if (screen_) screen_->onSwitchVideoResolution(resolution);
    }
    void onSwitchVideoResolutionError(const std::string& message) override {
        if (screen_) screen_->onSwitchVideoResolutionError(message);
    }
    void onOpenAVDeviceError() override {
        if (screen_) screen_->onOpenAVDeviceError();
    }
    void onRecordResult(bool ok, const std::string& message, const Error& error) override {
        if (screen_) screen_->onRecordResult(ok, message, error);
    }
    void onRecordResult(int64_t seconds) override {
        recordSeconds = seconds;
        if (screen_) screen_->onRecordResult(seconds);
    }
    void onRecordChannelPowerLevel(float decibels) override {
        if (screen_) screen_->onRecordChannelPowerLevel(decibels);
    }
    void onDateCallBack(const std::string& date) override {
        if (screen_) screen_->onDateCallBack(date);
    }

    std::vector<int> speeds;  // video KB a second, the engine's reports
    int snapshots = 0;
    Error snapError;
    int64_t recordSeconds = -1;

  private:
    std::shared_ptr<CorvanePlayerDelegate> screen_;
};

class Roads {
  public:
    Roads(const OkavoConfig& config, sim::SimStack& stack, const DemoRoadOptions& options,
          Gallery& gallery, ConsoleOut& out)
        : config_(config), stack_(stack), options_(options), gallery_(gallery), out_(out) {}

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
    void album();
    void settings();
    void volume();
    void pairing();
    void pairOne(bool byCode, const std::string& sn, const std::string& name);
    void sharing();
    void publish();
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
    sim::SimStack& stack_;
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

    // The simulated servers run on threads of their own, there before the app starts.
    std::set<std::string> serverThreads_;
    double serverCpuAtStart_ = 0;
    double cpuAtStart_ = 0;
    double residentAtStart_ = 0;
    SteadyClock::time_point startedAt_ = SteadyClock::now();
    double serverCpu() const {
        double sum = 0;
        for (const std::string& tid : serverThreads_) sum += threadCpuSeconds(tid);
        return sum;
    }
};

// ---- driving ----

bool Roads::waitFor(const std::function<bool()>& done, double seconds,
                    const std::function<void(double)>& tick) {
    const auto start = SteadyClock::now();
    for (;;) {
        driver_.settle();
        if (done()) return true;
        const double left = seconds - secondsSince(start);
        if (left <= 0) return false;
        platform::mainQueue().runUntil([] { return false; }, std::min(0.02, left));
        if (tick) tick(secondsSince(start));
    }
}

void Roads::pass(double seconds) {
    waitFor([] { return false; }, seconds);
}

std::string Roads::topName() const {
    platform::ViewController* screen = driver_.topViewController();
    if (!screen) return "nothing";
    std::string name = typeid(*screen).name();
    // Itanium names: the length digits come first.
    size_t at = 0;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
    return name.substr(at);
}

void Roads::tapView(platform::View* view, const std::string& what) {
    need(view != nullptr, what + " is not on the screen (" + topName() + ")");
    need(driver_.tap(view), what + " takes no tap (" + topName() + ")");
    driver_.settle();
}

void Roads::tapText(const std::string& text) {
    tapView(driver_.find(text), "\"" + text + "\"");
}

void Roads::goBack() {
    platform::ViewController* screen = driver_.topViewController();
    need(screen && screen->navigationController(), "no way back from " + topName());
    driver_.layout();
    auto* bar = screen->navigationController()->navigationBar();
    auto left = bar->leftItemViews();
    tapView(left.empty() ? bar->backButton() : left.front(), "the back button");
    pass(0.4);
}

void Roads::waitToast(const std::string& text, double seconds) {
    std::string seen;
    const bool shown = waitFor(
        [&] {
            const std::string now = driver_.currentToast();
            if (!now.empty()) seen = now;
            return now == text;
        },
        seconds);
    need(shown,
         "no \"" + text + "\" on the screen" +
             (seen.empty() ? std::string(" (it said nothing)") : " (it said \"" + seen + "\")"));
}

void Roads::waitNoToast() {
    waitFor([&] { return driver_.currentHud() == nullptr; }, 5);
}

void Roads::shoot(const std::string& screen, const std::string& action) {
    std::string error;
    driver_.layout();
    if (gallery_.shoot({stepNumber_, stepCount_, step_}, screen, action, &error).empty()) {
        out_.note("no picture of " + screen + ": " + error);
    }
}

OVMineCameraViewController* Roads::cameraListScreen() {
    auto* list = top<OVMineCameraViewController>();
    need(list != nullptr, "the camera list is not on top (" + topName() + ")");
    return list;
}

OVCameraCell* Roads::cameraRow(OVMineCameraViewController& list, int row) {
    list.tableView()->scrollToRow({0, row}, platform::TableViewScrollPosition::Top, false);
    driver_.layout();
    auto* cell = dynamic_cast<OVCameraCell*>(list.tableView()->cellForRow({0, row}));
    need(cell != nullptr, "the camera list has no row " + std::to_string(row + 1));
    return cell;
}

std::vector<std::string> Roads::rowTitles(OVMineCameraViewController& list) {
    std::vector<std::string> titles;
    for (int r = 0; r < list.tableView()->numberOfRows(0); ++r) {
        titles.push_back(cameraRow(list, r)->cellLabel()->text());
    }
    list.tableView()->scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
    driver_.layout();
    return titles;
}

void Roads::recover() {
    for (int i = 0; i < 3 && driver_.topAlert(); ++i) driver_.pressAlertButton(size_t(0));
    CorvanePlayer& player = CorvanePlayer::sharedCorvanePlayer();
    if (player.isTalking()) player.stopPushTalk([](bool) {});
    if (player.isRecording()) player.recordStop();
    platform::ViewController* screen = driver_.topViewController();
    for (int i = 0; i < 3 && screen && screen->presentingViewController(); ++i) {
        screen->presentingViewController()->dismissViewController(false);
        pass(0.3);
        screen = driver_.topViewController();
    }
    if (platform::TabBarController* tabs = driver_.tabBarController()) {
        for (const auto& child : tabs->viewControllers()) {
            if (auto* nav = dynamic_cast<platform::NavigationController*>(child.get())) {
                nav->popToRootViewController(false);
            }
        }
        driver_.tapTab(0);
    }
    pass(0.5);
}

// ---- 1. sign in ----

void Roads::signIn() {
    platform::useFontTextMeasurer();
    app_ = std::make_shared<OVAppDelegate>();
    platform::Application::shared().setDelegate(app_);
    platform::Application::shared().launch(platform::Value());
    auto* login = waitTop<OVLoginVC>("the login screen", 10);
    shoot("login", "Launched the app with no session: the login screen");
    if (!login->textUserName()->text().empty()) driver_.clearText(login->textUserName());
    // The return key moves on to the password, closing the list of remembered names.
    need(driver_.type(login->textUserName(), config_.account + "\n") &&
             driver_.type(login->textUserKey(), config_.password),
         "the login screen did not take the account and password");
    shoot("login-typed", "Typed the account " + config_.account + " and the password");
    tapView(login->btnLogin(), "the login button");
    const auto start = SteadyClock::now();
    const bool in = waitFor([&] { return driver_.tabBarController() != nullptr; }, 30,
                            [&](double s) { out_.progress("logging in... " + fixed(s) + " s"); });
    need(in, "no tab bar after the login; the screen says \"" + driver_.currentToast() + "\"");
    const double took = secondsSince(start);
    const bool bound = waitFor([&] { return stack_.push().openConnections() > 0; }, 15);
    out_.progressDone("logged in after " + fixed(took, 2) + " s; the tab bar replaced the login " +
                      "screen" + (bound ? "; the push channel is bound" : ""));
    need(bound, "the push channel did not connect within 15 s");
}

// ---- 2. camera list ----

void Roads::cameraList() {
    auto* list = cameraListScreen();
    const bool loaded = waitFor(
        [&] { return list->tableView()->numberOfRows(0) >= 2 && !refreshing(*list->tableView()); },
        15);
    need(loaded, "the list shows " + std::to_string(list->tableView()->numberOfRows(0)) +
                     " camera(s) after 15 s");
    pass(0.3);
    std::vector<std::string> manager;
    for (const auto& camera : *OVMyDeviceManager::sharedMyDeviceManager().data()) {
        manager.push_back(camera->title().value_or("") +
                          (camera->state() == 1 ? "" : " (offline)"));
    }
    const std::vector<std::string> rows = rowTitles(*list);
    shoot("camera-list", "The camera list after the login");
    std::string text;
    for (const std::string& m : manager) text += (text.empty() ? "" : ", ") + m;
    need(rows.size() == manager.size(), "the list shows " + std::to_string(rows.size()) +
                                            " rows for " + std::to_string(manager.size()) +
                                            " cameras");
    for (size_t i = 0; i < rows.size(); ++i) {
        need(manager[i].rfind(rows[i], 0) == 0,
             "row " + std::to_string(i + 1) + " shows \"" + rows[i] + "\", not " + manager[i]);
    }
    said("the list shows " + std::to_string(rows.size()) +
         " cameras in the manager's order: " + text);
}

// ---- 3. live view ----

void Roads::liveView() {
    // What the person says into the phone while holding the talk button.
    platform::AudioInputQueue::setSourceForTesting(
        [phase = 0.0, hz = options_.talkToneHz](std::vector<int16_t>& buffer) mutable {
            for (auto& sample : buffer) {
                sample = static_cast<int16_t>(12000 * std::sin(phase));
                phase += 2 * std::numbers::pi * hz / 48000;
            }
            return true;
        });
    auto* list = cameraListScreen();
    CorvanePlayer& player = CorvanePlayer::sharedCorvanePlayer();
    const auto tapped = SteadyClock::now();
    need(driver_.selectRow(list->tableView(), {0, 0}), "the first camera's row takes no tap");
    auto* live = waitTop<OVPlayVideoViewController>("the live view");
    const auto& o = live->outlets();
    // Everything the player bridge tells the screen, heard on the way.
    auto witness = std::make_shared<WitnessDelegate>(player.delegate());
    player.setDelegate(witness);
    const bool playing = waitFor(
        [&] { return player.isPlaying(); }, config_.firstPictureTimeout,
        [&](double s) { out_.progress("waiting for the first picture... " + fixed(s) + " s"); });
    need(playing, "no picture within " + fixed(config_.firstPictureTimeout, 0) +
                      " s; the view says \"" + player.tishiMessage() + "\"");
    firstPictureSeconds_ = secondsSince(tapped);
    const auto firstAt = SteadyClock::now();
    out_.progressDone("first picture " + fixed(*firstPictureSeconds_ * 1000, 0) +
                      " ms after the tap on the row");
    auto gl = player.playGLView();
    need(gl != nullptr, "the live view has no video view");
    VideoManager& video = GlobalManager::instance().videoManager();
    auto watch = [&] { mostWaiting_ = std::max(mostWaiting_, video.count()); };
    waitFor([&] { return gl->framesDrawn() > 3; }, 5);
    shoot("live-view", "Tapped the camera's row: live video");

    const double play = options_.playSeconds;
    waitFor(
        [&] {
            watch();
            return false;
        },
        play,
        [&](double s) {
            out_.progress("playing " + fixed(std::min(s, play)) + "/" + fixed(play) +
                          " s: " + std::to_string(gl->framesDrawn()) + " pictures drawn");
        });
    out_.progressDone("played " + fixed(play) + " s: " + std::to_string(gl->framesDrawn()) +
                      " pictures drawn");

    // Sound.
    need(waitFor([&] { return o.btnSound->myBtn()->isEnabled(); }, 5),
         "the sound button stays off");
    tapView(o.btnSound->myBtn().get(), "the sound button");
    need(waitFor([&] { return player.audioIsOpen(); }, 5), "the sound did not start");
    shoot("live-sound-on", "Tapped the sound button: the camera's sound plays");
    said("sound on: the engine plays the camera's sound (OpenAL)");

    // Talk-back: held down, spoken into, let go.
    need(waitFor([&] { return o.btnTalk->isEnabled() && driver_.isTouchable(o.btnTalk.get()); }, 5),
         "the talk button takes no touch");
    const size_t heardBefore = stack_.relay().talkback().size();
    need(o.btnTalk->touchDown(), "the talk button takes no touch");
    need(waitFor([&] { return player.isTalking(); }, 5), "talk-back did not start");
    pass(options_.talkSeconds);
    shoot("live-talking",
          "Held the talk button and spoke a " + fixed(options_.talkToneHz, 0) + " Hz tone");
    o.btnTalk->touchUp(true);
    const bool ended = waitFor(
        [&] {
            auto talk = stack_.relay().talkback();
            return talk.size() > heardBefore && talk.back().payload.empty() &&
                   talk.back().time == 0;
        },
        5);
    need(ended, "the relay never heard the end of the talk");
    std::vector<sim::RelayBytes> packets;
    for (const auto& p : stack_.relay().talkback()) {
        if (!p.payload.empty()) packets.push_back(p.payload);
    }
    need(!packets.empty(), "the relay got the talk marks but no sound");
    const double hz = sim::dominantFrequency(sim::decodeOpus(packets, 48000), 48000);
    need(std::abs(hz - options_.talkToneHz) < 30, "the relay hears " + fixed(hz, 0) +
                                                      " Hz, not the " +
                                                      fixed(options_.talkToneHz, 0) + " Hz spoken");
    said("talked back " + fixed(options_.talkSeconds) + " s: the relay received " +
         std::to_string(packets.size()) + " Opus packets and hears a " + fixed(hz, 0) + " Hz tone");
    waitNoToast();

    // Snapshot.
    need(waitFor([&] { return o.btnScreenshot->isEnabled(); }, 5), "the snapshot button stays off");
    tapView(o.btnScreenshot.get(), "the snapshot button");
    need(waitFor([&] { return witness->snapshots > 0; }, 10), "the snapshot was never taken");
    need(!witness->snapError,
         "the player bridge says the snapshot failed: " + witness->snapError.value_or(""));
    waitToast(localized("Save image succeed"));
    shoot("live-snapshot", "Tapped the snapshot button: saved to the album");
    said("snapshot saved to the album");
    waitNoToast();

    // Clip.
    tapView(o.btnRecord.get(), "the record button");
    need(waitFor([&] { return player.isRecording(); }, 5), "recording did not start");
    const auto recordStart = SteadyClock::now();
    pass(0.3);
    shoot("live-recording", "Tapped the record button: recording");
    const double record = options_.recordSeconds;
    waitFor(
        [&] {
            watch();
            return secondsSince(recordStart) >= record;
        },
        record,
        [&](double) {
            const double s = secondsSince(recordStart);
            out_.progress("recording " + fixed(std::min(s, record)) + "/" + fixed(record) + " s" +
                          (witness->recordSeconds >= 0
                               ? ", " + std::to_string(witness->recordSeconds) + " s written"
                               : ""));
        });
    tapView(o.btnRecord.get(), "the record button");
    const double recorded = secondsSince(recordStart);
    waitToast("录像已保存到我的相册", 20);
    out_.progressDone("recorded " + fixed(recorded, 2) + " s; the clip is in the album");
    shoot("live-clip-saved", "Tapped the record button again: the clip is saved to the album");

    framesShown_ = gl->framesDrawn();
    // Pictures still queued for drawing are not lost.
    framesDecoded_ = video.decoder().frameCount() - static_cast<int64_t>(video.pictureCount());
    playedSeconds_ = secondsSince(firstAt);
    speeds_ = witness->speeds;
    waitNoToast();

    // Leaving: the row shows the cover the live view hands back.
    goBack();
    list = waitTop<OVMineCameraViewController>("the camera list");
    const auto camera = (*OVMyDeviceManager::sharedMyDeviceManager().data())[0];
    const bool cover = waitFor(
        [&] {
            auto* cell = dynamic_cast<OVCameraCell*>(list->tableView()->cellForRow({0, 0}));
            return camera->thumbnail() && cell && cell->cellImg()->image() == camera->thumbnail();
        },
        10);
    // The screen stops its play on the pool, after it has taken the cover.
    const bool stopped = waitFor([&] { return !player.isPlaying(); }, 10);
    need(stopped, "the player still plays after leaving");
    shoot("camera-list-cover", "Left the live view: the row shows the last picture");
    need(cover, "the row does not show the cover the live view left");
    said("left the live view: play stopped, the row shows the last picture as its cover");
}

// ---- 4. album ----

void Roads::album() {
    need(driver_.tapTab(1), "the album tab takes no tap");
    auto* screen = waitTop<OVPubCameraViewController>("the album");
    const bool loaded = waitFor(
        [&] {
            return screen->dataArray() && !screen->dataArray()->empty() &&
                   !refreshing(*screen->tableView());
        },
        10);
    need(loaded, "the album shows nothing");
    pass(0.3);
    shoot("album", "Tapped the album tab: today's snapshot and clip");
    need(screen->dataArray()->size() == 1 && screen->tableView()->numberOfRows(0) == 2,
         "the album shows " + std::to_string(screen->tableView()->numberOfRows(0)) + " rows in " +
             std::to_string(screen->dataArray()->size()) + " days, not 2 today");
    said("the album lists the snapshot and the clip under today");

    // The snapshot (the older row) opens the pager.
    need(driver_.selectRow(screen->tableView(), {0, 1}), "the snapshot's row takes no tap");
    auto* pager = waitTop<OVPicViewController>("the pager");
    need(waitFor([&] { return pager->outlets().pageLabel->text() == "1/1"; }, 5),
         "the pager shows \"" + pager->outlets().pageLabel->text() + "\"");
    pass(0.4);
    shoot("album-pager", "Tapped the snapshot: the pager, 1/1");
    tapView(pager->outlets().shareButton.get(), "the pager's share button");
    pass(0.5);
    auto* sheet = driver_.findFirst<OVShareView>();
    need(sheet != nullptr, "no share sheet came up");
    shoot("album-share-sheet", "Tapped share: where to send the picture");
    // The demo's phone has the chat app; what the app hands it stays in its outbox.
    WeChatKit::shared().setInstalled(true);
    const size_t sent = WeChatKit::shared().sentRequests().size();
    tapView(sheet->menuButtonWithTag(OVShareView::kWeChatTag), "the chat app's button");
    need(waitFor([&] { return WeChatKit::shared().sentRequests().size() > sent; }, 5),
         "nothing reached the chat app; the screen says \"" + driver_.currentToast() + "\"");
    pass(0.5);
    shoot("album-shared", "Sent the picture to the chat app");
    said("the pager shares the snapshot with the chat app");
    waitNoToast();
    tapView(pager->outlets().backButton.get(), "the pager's back button");
    screen = waitTop<OVPubCameraViewController>("the album");

    // The clip opens the movie player.
    need(driver_.selectRow(screen->tableView(), {0, 0}), "the clip's row takes no tap");
    auto* movie = waitTop<platform::MoviePlayerViewController>("the movie player");
    const bool length = waitFor([&] { return movie->moviePlayer().duration() >= 2.5; }, 5);
    shoot("album-movie-player", "Tapped the clip: the movie player");
    need(length,
         "the movie player reads " + fixed(movie->moviePlayer().duration()) + " s of the clip");
    said("the clip opens in the movie player: " + fixed(movie->moviePlayer().duration()) + " s");
    tapText("完成");
    waitTop<OVPubCameraViewController>("the album after the movie");

    std::error_code ec;
    const auto folder = platform::AppHome::root() / "Media" / CorvanePlayer::kAlbumName;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string ext = entry.path().extension().string();
        files_.emplace_back(ext == ".mp4" ? "clip in the album" : "snapshot in the album",
                            entry.path());
    }
}

// ---- 5. settings ----

void Roads::settings() {
    need(driver_.tapTab(0), "the cameras tab takes no tap");
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(cameraRow(*list, 0)->settingBtn(), "the row's settings button");
    auto* screen = waitTop<OVSettingCameraViewController>("the camera's settings");
    waitFor(
        [&] {
            const auto& hud = screen->hud();
            return !hud || hud->isFinished() ||
                   hud->mode() != platform::ProgressHUDMode::Indeterminate;
        },
        10);
    pass(0.3);
    shoot("settings", "Tapped the row's settings button: the camera's settings");

    // Rename.
    need(driver_.selectRow(screen->meunTableView(), {0, 1}), "the name row takes no tap");
    auto* naming = waitTop<OVSetingCameraNameViewController>("the name screen");
    need(driver_.clearText(naming->nameField()) &&
             driver_.type(naming->nameField(), options_.renameTo),
         "the name field takes no typing");
    shoot("settings-rename", "Typed the new name \"" + options_.renameTo + "\"");
    auto* nav = naming->navigationController();
    need(nav != nullptr, "the name screen has no bar");
    driver_.layout();
    auto right = nav->navigationBar()->rightItemViews();
    need(!right.empty(), "the name screen has no save button");
    tapView(right.front(), "the save button");
    need(waitFor([&] { return top<OVSettingCameraViewController>() == screen; }, 10),
         "the name was not saved (" + topName() + ", \"" + driver_.currentToast() + "\")");
    const std::string stored = stack_.service().cameras(stack_.options().qid)[0].value("title", "");
    need(stored == options_.renameTo, "the service keeps the name \"" + stored + "\"");
    pass(0.4);
    shoot("settings-renamed", "Saved: the settings show the new name");
    said("renamed the camera \"" + options_.renameTo + "\"; the service stores it");
    waitNoToast();

    // A firmware check.
    need(driver_.selectRow(screen->meunTableView(), {0, 10}), "the firmware row takes no tap");
    waitToast("当前固件已是最新版本");
    shoot("settings-firmware", "Tapped the firmware row: the camera runs the newest");
    said("firmware check: \"当前固件已是最新版本\"");
    waitNoToast();

    goBack();
    list = waitTop<OVMineCameraViewController>("the camera list");
    const std::vector<std::string> titles = rowTitles(*list);
    need(!titles.empty() && titles[0] == options_.renameTo,
         "the list's first row shows \"" + (titles.empty() ? "" : titles[0]) + "\"");
    shoot("camera-list-renamed", "Back at the list: the row has its new name");
}

// ---- shared moves ----

void Roads::login(const std::string& account, const std::string& password) {
    auto* screen = waitTop<OVLoginVC>("the login screen", 10);
    if (!screen->textUserName()->text().empty()) driver_.clearText(screen->textUserName());
    // The return key moves on to the password, closing the list of remembered names.
    need(driver_.type(screen->textUserName(), account + "\n") &&
             driver_.type(screen->textUserKey(), password),
         "the login screen did not take the account and password");
    tapView(screen->btnLogin(), "the login button");
    // A login after a logout is presented over the tab bar: it must be gone, too.
    need(waitFor([&] { return driver_.tabBarController() != nullptr && !top<OVLoginVC>(); }, 30),
         "no tab bar after logging in as " + account + "; the screen says \"" +
             driver_.currentToast() + "\"");
    pass(0.3);
}

void Roads::openMore() {
    if (top<OVMoreViewController>()) return;
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(list->leftBtn(), "the user button");
    waitTop<OVMoreViewController>("the More page");
    pass(0.3);
}

void Roads::logOutFromMore() {
    tapText("退出登录");
    need(driver_.topAlert() != nullptr, "no question before the logout");
    need(driver_.pressAlertButton("继续退出"), "the alert has no \"继续退出\"");
    waitTop<OVLoginVC>("the login screen", 30);
    pass(0.3);
}

void Roads::relaunch() {
    CorvanePlayer::sharedCorvanePlayer().stopPlay();
    OVWriteFileTool::waitUntilWritten();
    app_.reset();
    platform::Application::shared().setDelegate(nullptr);
    // Work still on the pool may post back; a fresh run starts with none.
    platform::globalQueue().waitIdle(5.0);
    platform::mainQueue().resetForTesting();
    platform::NotificationCenter::shared().resetForTesting();
    platform::runResetHooks();
    platform::UserDefaults::resetForTesting();
    // The reset took the network monitor back to its defaults; a new start reads the
    // machine again, as the program's own start does.
    platform::followKernelNetworkStatus();
    bootApp(config_, platform::AppHome::root());
    app_ = std::make_shared<OVAppDelegate>();
    platform::Application::shared().setDelegate(app_);
    platform::Application::shared().launch(platform::Value());
    driver_.settle();
}

void Roads::tapRightBarButton() {
    platform::ViewController* screen = driver_.topViewController();
    need(screen && screen->navigationController(), topName() + " has no bar");
    driver_.layout();
    auto right = screen->navigationController()->navigationBar()->rightItemViews();
    need(!right.empty(), topName() + " has no right bar button");
    tapView(right.front(), "the right bar button");
}

int Roads::streamingRow() {
    const auto cameras = OVMyDeviceManager::sharedMyDeviceManager().data();
    for (size_t i = 0; cameras && i < cameras->size(); ++i) {
        if ((*cameras)[i]->sn() == stack_.options().relay.serial) return static_cast<int>(i);
    }
    throw StepFailed("the list has no row for the camera " + stack_.options().relay.serial);
}

int Roads::listedRows() {
    auto* list = top<OVMineCameraViewController>();
    return list && list->tableView() && !refreshing(*list->tableView())
               ? list->tableView()->numberOfRows(0)
               : -1;
}

// ---- 6. settings: volume ----

void Roads::volume() {
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(cameraRow(*list, 0)->settingBtn(), "the row's settings button");
    auto* screen = waitTop<OVSettingCameraViewController>("the camera's settings");
    auto spinning = [&] {
        const auto& hud = screen->hud();
        return hud && !hud->isFinished() && hud->mode() == platform::ProgressHUDMode::Indeterminate;
    };
    waitFor([&] { return !spinning(); }, 10);
    auto* table = screen->meunTableView();
    table->scrollToRow({0, 8}, platform::TableViewScrollPosition::Middle, false);
    driver_.layout();
    auto* row = dynamic_cast<OVSetingCameraCell*>(table->cellForRow({0, 8}));
    need(row && row->mySlider(), "the settings have no volume slider");
    auto sent = [&] {
        std::vector<nlohmann::json> out;
        for (const auto& r : stack_.service().requests("/app/cmd")) {
            if (r.parad.value("command", "") == "setDevice") out.push_back(r.parad);
        }
        return out;
    };
    const size_t before = sent().size();
    need(driver_.slide(row->mySlider(), options_.volume), "the volume slider takes no drag");
    need(waitFor([&] { return sent().size() > before && !spinning(); }, 10),
         "one drag of the volume slider sent nothing");
    pass(0.8);
    const auto commands = sent();
    need(commands.size() == before + 1,
         "one drag sent " + std::to_string(commands.size() - before) + " commands");
    need(commands.back().value("key", "") == "sound" &&
             commands.back().value("value", -1) == options_.volume,
         "the drag sent " + commands.back().dump());
    const int stored =
        stack_.service().model().cameraSettings(stack_.options().relay.serial).value("sound", -1);
    need(stored == options_.volume, "the camera keeps volume " + std::to_string(stored));
    shoot("settings-volume", "Dragged the volume slider to " + std::to_string(options_.volume));
    said("one drag of the volume slider sent one command: sound " +
         std::to_string(options_.volume) + "; the camera keeps it");
    waitNoToast();
    goBack();
    waitTop<OVMineCameraViewController>("the camera list");
}

// ---- 7. pairing ----

void Roads::pairOne(bool byCode, const std::string& sn, const std::string& name) {
    const std::string how = byCode ? "code-" : "sound-";
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    const int rowsBefore = list->tableView()->numberOfRows(0);
    tapRightBarButton();
    auto* start = waitTop<OVAddCameraStartViewController>("the add-camera screen");
    pass(0.3);
    shoot(how + "pair-start", "Tapped the add button");
    tapView(start->outlets().nextControl.get(), "the start screen's next control");
    auto* light = waitTop<OVAddCameraViewController>("the green-light screen");
    pass(0.3);
    shoot(how + "pair-green-light", "Started: the camera's light should blink green");
    tapView(light->stepOutlets().nextButton.get(), "the next button");
    auto* reset = waitTop<OVAddNewCameraViewController>("the reset screen");
    pass(0.3);
    shoot(how + "pair-reset", "Next: how to reset the camera");
    tapView(reset->stepOutlets().nextButton.get(), "the next button");
    auto* wifi = waitTop<OVAddWIFIViewController>("the Wi-Fi form");
    const auto& w = wifi->outlets();
    if (w.wifiNameTextField->text().empty()) {
        need(driver_.type(w.wifiNameTextField.get(), "HomeNet"),
             "the network field takes no typing");
    }
    const std::string ssid = w.wifiNameTextField->text();
    if (!w.passwordNewText->text().empty()) driver_.clearText(w.passwordNewText.get());
    need(driver_.type(w.passwordNewText.get(), "correct-horse-42"),
         "the password field takes no typing");
    shoot(how + "pair-wifi", "Typed the password of the network \"" + ssid + "\"");
    tapView(wifi->stepOutlets().nextButton.get(), "the next button");
    auto* send = waitTop<OVScanQRViewController>("the send screen");
    const auto& o = send->outlets();
    // The spoken prompts play in their own time before the sound can be sent.
    need(waitFor([&] { return o.soundBut->isEnabled(); }, 60,
                 [&](double s) { out_.progress("the prompts play... " + fixed(s) + " s"); }),
         "the send button never enabled: the prompts did not finish");
    // The screen goes on also when the prompts could not be heard: say which it was.
    const auto prompt = OVAudioPlayerWrapper::shareInstance().player();
    if (!prompt) {
        out_.progressDone("the spoken prompts could not be read; the screen went on without them");
    } else if (prompt->failedToPlay()) {
        out_.progressDone(
            "the spoken prompts could not play (no sound output); the screen went on without them");
    } else {
        out_.progressDone("the spoken prompts played through the audio player");
    }
    shoot(how + "pair-send", "The prompts played: the send screen");
    auto sendSound = [&](int n) {
        tapView(o.soundBut.get(), "the send button");
        auto player = send->avAudioPlayer();
        need(player && player->isPlaying(), "the modem's sound does not play");
        need(waitFor([&] { return !player->isPlaying(); }, 60,
                     [&](double s) {
                         out_.progress("sending the network by sound (" + std::to_string(n) +
                                       ")... " + fixed(s) + " s");
                     }),
             "the modem's sound never ended");
        if (player->failedToPlay()) {
            // The screen tells the user at its next look at the player.
            waitFor([&] { return !driver_.currentToast().empty(); }, 2);
            need(false, "the phone could not play the modem's sound (no sound output): the "
                        "screen says \"" + driver_.currentToast() + "\"");
        }
        out_.progressDone("the modem's sound played (" + std::to_string(n) + ")");
        pass(0.7);
    };
    sendSound(1);
    // What the camera hears: the sound the app made for this network.
    const auto wav = OVToolQRCode::soundWavePath(ssid);
    const auto heard = wavetest::decodeWave(wavetest::readFile(wav.string()));
    need(heard.ok && heard.text, "the camera hears nothing in the sound: " + heard.error);
    const auto payload = wavetest::decryptPayload(*heard.text);
    need(payload.has_value(), "the sound carries no payload the camera can read");
    std::string ts = pairingTimeStamp(*payload);
    platform::Button* next = send->stepOutlets().nextButton.get();
    if (byCode) {
        // The third send offers the code instead.
        sendSound(2);
        sendSound(3);
        need(waitFor([&] { return driver_.isTouchable(o.switchButton.get()); }, 5),
             "the switch to the code is not offered");
        tapView(o.switchButton.get(), "the switch to the code");
        pass(1.0);
        need(o.qrCodeImageView->image() != nullptr, "no QR code on the screen");
        shoot(how + "pair-qr-code", "Switched to the QR code for the camera's lens");
        const auto file = platform::AppHome::root() / "pairing-qr.png";
        const auto png = o.qrCodeImageView->image()->encodePng();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        std::string error;
        const auto code = readQrCode(file, &error);
        need(code.has_value(), "the camera cannot read the code: " + error);
        const auto inCode = wavetest::decryptPayload(*code);
        ts = pairingTimeStamp(inCode ? *inCode : *code);
        files_.emplace_back("QR image", file);
        next = o.nextButton2.get();
    } else {
        files_.emplace_back("modem WAV", wav);
    }
    need(!ts.empty(), "the payload has no time stamp");
    said("the camera " + std::string(byCode ? "read the code" : "heard the sound") +
         ": network \"" + ssid + "\", time stamp " + ts);
    // The camera joins the network and tells the service who it is.
    stack_.service().model().addPendingCamera(ts, sn);
    tapView(next, "the next button");
    waitTop<OVAddDoneViewController>("the waiting screen");
    pass(0.3);
    shoot(how + "pair-waiting", "Tapped next: the app asks the service every 5 s");
    auto* added = waitTop<OVAddCameraSuccessViewController>("the added screen", 30);
    pass(0.3);
    shoot(how + "pair-added", "The service bound the camera to the account");
    said("the service bound " + sn + " to the account");
    tapView(added->outlets().nameButton.get(), "the name button");
    auto* naming = waitTop<OVAddCameraNameViewController>("the naming screen");
    need(driver_.type(naming->outlets().textField.get(), name) &&
             naming->outlets().textField->text() == name,
         "the name field takes no typing");
    shoot(how + "pair-naming", "Named the camera \"" + name + "\"");
    tapView(naming->stepOutlets().nextButton.get(), "the next button");
    waitToast("修改成功");
    list = waitTop<OVMineCameraViewController>("the camera list", 15);
    need(waitFor([&] { return driver_.find("知道了") != nullptr; }, 10),
         "the list does not say a camera was added");
    shoot(how + "pair-listed", "Back at the list, which says once that a camera was added");
    tapText("知道了");
    need(waitFor([&] { return list->tableView()->numberOfRows(0) == rowsBefore + 1; }, 10),
         "the list shows " + std::to_string(list->tableView()->numberOfRows(0)) + " cameras");
    const auto titles = rowTitles(*list);
    need(std::find(titles.begin(), titles.end(), name) != titles.end(),
         "no row is named \"" + name + "\"");
    said("named \"" + name + "\"; the list shows " + std::to_string(titles.size()) + " cameras");
}

void Roads::pairing() {
    pairOne(false, "OKV-SIM-0101", "Hall");
    pairOne(true, "OKV-SIM-0102", "Balcony");
}

// ---- 8. sharing ----

OVShareMyCameraViewController* Roads::openShare() {
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(cameraRow(*list, streamingRow())->shareBtn(), "the row's share button");
    auto* share = waitTop<OVShareMyCameraViewController>("the share screen");
    waitFor([&] { return !share->refreshing(); }, 10);
    pass(0.3);
    return share;
}

void Roads::leaveShare() {
    auto* share = waitTop<OVShareMyCameraViewController>("the share screen");
    tapView(share->backBtn(), "the share screen's back button");
    waitTop<OVMineCameraViewController>("the camera list");
    pass(0.3);
}

void Roads::sharing() {
    const auto& o = stack_.options();
    auto* share = openShare();
    shoot("share", "Tapped the row's share button: the invitation cards");
    need(driver_.selectRow(share->tableView(), {0, 0}), "the invitation card takes no tap");
    need(waitFor([&] { return driver_.findFirst<OVShareView>() != nullptr; }, 5),
         "no channel sheet came up");
    pass(0.4);
    shoot("share-channels", "Tapped an invitation card: where to send it");
    const size_t before = WeChatKit::shared().outboxMessages().size();
    tapView(driver_.findFirst<OVShareView>()->menuButtonWithTag(OVShareView::kWeChatTag),
            "the chat app's button");
    need(waitFor([&] { return WeChatKit::shared().outboxMessages().size() > before; }, 10),
         "no invitation reached the chat app's outbox; the screen says \"" +
             driver_.currentToast() + "\"");
    const auto message = WeChatKit::shared().outboxMessages().back();
    need(waitFor([&] { return share->dataArray().size() == 1; }, 10),
         "the invitation has no card of its own");
    pass(0.7);
    shoot("share-invited", "Sent the invitation to the chat app: it waits on its card");
    said("the invitation is in the chat app's outbox");
    waitNoToast();

    // The second account opens the message in its chat app, which opens the app.
    leaveShare();
    openMore();
    logOutFromMore();
    login(o.secondAccount, o.secondPassword);
    need(waitFor([&] { return listedRows() == 0; }, 15), "the second account's list is not empty");
    const auto url = WeChatKit::openURLForMessage(message, AppConfiguration::current().weChatAppId);
    need(url.has_value(), "the chat app finds no way back to the app in the message");
    need(platform::Application::shared().handleOpenURL(*url), "the app does not take the message");
    driver_.settle();
    auto* sheet = driver_.findFirst<OVShareView>();
    need(sheet != nullptr, "the message brings up no invitation");
    pass(0.3);
    shoot("share-received", "As " + o.secondAccount + ": opened the message in the chat app");
    tapView(sheet->acceptButton(), "the accept button");
    need(waitFor([&] { return listedRows() == 1; }, 15), "the accepted camera is not listed");
    pass(0.4);
    const auto accepted = OVMyDeviceManager::sharedMyDeviceManager().data();
    need(accepted->size() == 1 && (*accepted)[0]->sn() == o.relay.serial &&
             (*accepted)[0]->role() == 1,
         "the second account does not list the camera as shared");
    shoot("share-accepted", "Accepted: the camera is listed as shared");
    said("the second account accepted; its list shows the shared camera");

    // The owner sees the member and ends the share.
    openMore();
    logOutFromMore();
    login(config_.account, config_.password);
    need(waitFor([&] { return listedRows() >= 2; }, 15), "the owner's list does not load");
    share = openShare();
    share->tableView()->scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
    driver_.layout();
    auto* member = dynamic_cast<OVSharerCell*>(share->tableView()->cellForRow({0, 0}));
    need(member && member->nickLabel()->text() == o.secondNickname,
         "the share screen does not show the member " + o.secondNickname);
    auto showsPicture = [](platform::ImageView* view) {
        return view && view->image() && !view->image()->isPlaceholder();
    };
    need(waitFor(
             [&] {
                 member = dynamic_cast<OVSharerCell*>(share->tableView()->cellForRow({0, 0}));
                 return member && showsPicture(member->placeHolderImageView());
             },
             10),
         "the member's card shows no picture of the member");
    shoot("share-member", "As the owner: the share screen shows the member with the picture");
    said("the member's card shows " + o.secondNickname + "'s picture from the picture host");
    tapView(member->mangeButton(), "the member's button");
    auto* page = waitTop<OVFamilyInfoViewController>("the member's page");
    need(waitFor([&] { return showsPicture(page->iconImageView()); }, 10),
         "the member's page shows no picture of the member");
    pass(0.4);
    shoot("share-member-page", "Tapped the member: the member's page");
    need(driver_.selectRow(page->tableView(), {1, 0}), "the end-sharing row takes no tap");
    pass(0.3);
    need(driver_.pressAlertButton("确定"), "no question before ending the share");
    need(waitFor([&] { return top<OVShareMyCameraViewController>() == share; }, 10),
         "the member's page stays");
    need(waitFor(
             [&] {
                 auto* c = dynamic_cast<OVSharerCell*>(share->tableView()->cellForRow({0, 0}));
                 return !share->refreshing() && c && c->nickLabel()->text() != o.secondNickname;
             },
             10),
         "the member is still shown");
    pass(0.5);
    shoot("share-ended", "Ended the share: the member is gone");
    need(stack_.service().cameras(o.secondQid).empty(),
         "the service still lists the camera for the second account");
    said("the owner ended the share; the service lists nothing for the second account");
    waitNoToast();
    leaveShare();
}

// ---- 10. alarm events ----

void Roads::alarmEvents() {
    openMore();
    tapText("报警消息");
    auto* messages = waitTop<OVMsgViewController>("the alarm events");
    auto& table = *messages->msgTableView();
    need(waitFor([&] { return messages->msgList() && messages->msgList()->size() == 20; }, 15),
         "the account's events did not load");
    need(waitFor(
             [&] {
                 return !refreshing(table) &&
                        showsItsPicture(table.cellForRow({0, 0}), messages->msgList()->at(0));
             },
             15),
         "the first event shows no picture");
    shoot("events", "Tapped 报警消息 on the More page: the account's events");
    need(driver_.pullUpToLoadMore(&table), "the list takes no pull");
    need(waitFor([&] { return !refreshing(table); }, 10), "the next page did not come");
    said("the account's events: 20, pulled up: " + std::to_string(messages->msgList()->size()));
    table.scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
    driver_.layout();

    // The row's small picture shows first, the event's own once it is read.
    auto* pictured = dynamic_cast<OVMsgCell*>(table.cellForRow({0, 0}));
    need(pictured != nullptr, "the list has no first row");
    const platform::ImagePtr small = pictured->myCameraCachImageView()->image();
    need(driver_.selectRow(&table, {0, 0}), "the event's row takes no tap");
    auto* browser = waitTop<platform::PhotoBrowser>("the picture");
    need(waitFor(
             [&] {
                 return browser->currentImageView() && browser->currentImageView()->image() &&
                        browser->currentImageView()->image() != small;
             },
             10),
         "the picture does not load");
    pass(0.3);
    shoot("event-picture", "Tapped an event: its picture full screen");
    said("the event's picture opens full screen (" +
         std::to_string(browser->currentImageView()->image()->pixelWidth()) + " px wide)");
    tapView(browser->doneButton(), "the browser's done button");
    waitTop<OVMsgViewController>("the alarm events");

    auto* row = dynamic_cast<OVMsgCell*>(table.cellForRow({0, 0}));
    need(row != nullptr, "the list has no first row");
    tapView(row->myCameraNameBtn().get(), "the camera name of the first row");
    auto* camera = waitTop<OVWarningViewController>("the camera's events");
    need(waitFor(
             [&] {
                 return camera->warningList().size() == 50 &&
                        !refreshing(*camera->warningTableView());
             },
             15),
         "the camera's events did not load");
    pass(0.3);
    shoot("camera-events", "Tapped the camera's name: that camera's events");
    said("the camera's own list: " + std::to_string(camera->warningList().size()) + " events");
    goBack();
    waitTop<OVMsgViewController>("the alarm events");
    // The list hides the bar; its own top bar has the way back.
    platform::Button* back = nullptr;
    for (auto* b : driver_.findAllOf<platform::Button>()) {
        if (b->isDescendantOf(messages->view()) && b->currentImage() &&
            b->currentImage()->name() == "back_bar") {
            back = b;
            break;
        }
    }
    tapView(back, "the events' back button");
    waitTop<OVMoreViewController>("the More page");
}

// ---- 11. gesture lock ----

void Roads::drawPattern(OVPatternLockViewController& lock, const std::vector<int>& circles) {
    need(driver_.panThrough(lock.plView(), patternThrough(circles)),
         "the lock screen takes no drawing");
    driver_.settle();
}

void Roads::gestureLock() {
    const std::vector<int> pattern = {0, 1, 2, 4};
    const std::vector<int> wrong = {0, 3, 6, 7};
    openMore();
    tapText("账号与安全");
    auto* page = waitTop<OVAboutMeViewController>("the account-and-security page");
    pass(0.3);
    shoot("security", "Tapped 账号与安全 on the More page");
    tapView(page->patternSwitch(), "the gesture password switch");
    pass(0.3);
    auto alert = driver_.topAlert();
    need(alert && alert->alertTextFields().size() == 1, "no password question");
    need(driver_.type(alert->alertTextFields()[0], config_.password), "the alert takes no typing");
    shoot("security-password", "Turned on the gesture password: the app asks the password");
    need(driver_.pressAlertButton(1), "the alert has no second button");
    auto* setup = waitTop<OVPatternLockViewController>("the lock set-up");
    pass(0.3);
    drawPattern(*setup, pattern);
    shoot("lock-setup", "Drew the pattern once");
    drawPattern(*setup, pattern);
    need(waitFor([&] { return top<OVAboutMeViewController>() == page; }, 10),
         "the set-up did not take the pattern twice");
    need(page->patternSwitch()->isOn(), "the switch is off after the set-up");
    pass(0.3);
    shoot("security-locked", "Drew it again: the gesture password is on");
    said("the pattern is set; the switch is on");
    goBack();
    waitTop<OVMoreViewController>("the More page");
    logOutFromMore();

    relaunch();
    said("logged out and started the app again");
    login(config_.account, config_.password);
    auto* lock = waitTop<OVPatternLockViewController>("the lock at the login");
    pass(0.3);
    shoot("lock", "Logged in: the lock comes up above the tab bar");
    drawPattern(*lock, wrong);
    shoot("lock-wrong", "Drew a wrong pattern: the prompt turns red");
    drawPattern(*lock, pattern);
    waitTop<OVMineCameraViewController>("the camera list after unlocking", 10);
    pass(0.3);
    shoot("unlocked", "Drew the right pattern: unlocked");
    said(
        "after the login the lock asked for the pattern; a wrong one was refused, the right "
        "one unlocked");
}

// ---- 9. publish and discover ----

void Roads::publish() {
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(cameraRow(*list, streamingRow())->showBtn(), "the row's publish button");
    auto* screen = waitTop<OVSetShowController>("the publish screen");
    const auto& o = screen->outlets();
    pass(0.4);
    shoot("publish", "Tapped the row's publish button");
    driver_.layout();
    const double dy = screen->moveCenterY() - o.showCamera->frame().origin.y - 1;
    need(driver_.pan(o.showCamera.get(), platform::Point{0, dy}),
         "the camera picture takes no pan");
    driver_.settle();
    need(screen->state(), "pushing the camera up did not publish it");
    need(driver_.clearText(o.caremaName.get()) && driver_.type(o.caremaName.get(), "Front door\n"),
         "the name field takes no typing");
    shoot("publish-named", "Pushed the camera up into the sky and named it \"Front door\"");
    tapView(o.agreenBtn.get(), "the agreement link");
    OVAgreementController* agreement = nullptr;
    const bool loaded = waitFor(
        [&] {
            agreement = top<OVAgreementController>();
            return agreement && agreement->webView() && agreement->webView()->page().has_value();
        },
        10);
    need(loaded, agreement
                     ? "the agreement page did not load; it says \"" + driver_.currentToast() + "\""
                     : "no agreement page opened (" + topName() + ")");
    const platform::WebPage& page = *agreement->webView()->page();
    need(page.statusCode == 200 && !page.title.empty(),
         "the agreement page came back " + std::to_string(page.statusCode) + " without a title");
    waitNoToast();
    shoot("publish-agreement", "Tapped the agreement link: the web host's page");
    said("the agreement page loaded \"" + page.title + "\" from the web host");
    goBack();
    need(waitFor([&] { return top<OVSetShowController>() == screen; }, 5),
         "the agreement page stays");
    tapView(o.saveBtn.get(), "the save button");
    need(waitFor([&] { return top<OVSetShowController>() == nullptr; }, 10),
         "the publish screen stays");
    auto* hot = waitTop<OVHotViewController>("the discover tab");
    const bool listed = waitFor(
        [&] {
            return hot->latestList() && !hot->latestList()->empty() &&
                   !refreshing(*hot->latestTableView());
        },
        10);
    need(listed, "the discover tab lists nothing");
    pass(0.5);
    shoot("discover", "Saved: the discover tab lists the camera first under the latest");
    need((*hot->latestList())[0]->sn() == stack_.options().relay.serial,
         "the discover tab's first camera is not the one published");
    said("published the camera; the discover tab lists it first under the latest");

    // Manage, then withdraw, once the discover tab's tips cover has gone, as a person waits.
    pass(2);
    need(driver_.tapTab(0), "the cameras tab takes no tap");
    list = waitTop<OVMineCameraViewController>("the camera list");
    pass(0.3);
    tapView(cameraRow(*list, streamingRow())->showBtn(), "the row's publish button");
    auto* manage = waitTop<OVManagepubController>("the publication's page");
    pass(0.4);
    shoot("publish-manage", "Tapped the publish button again: the publication's page");
    tapView(manage->outlets().cancelPubBtn.get(), "the stop button");
    need(driver_.topAlert() != nullptr, "no question before withdrawing");
    shoot("publish-withdraw-asks", "Tapped stop: the app asks first");
    need(driver_.pressAlertButton("我要停止"), "the alert has no \"我要停止\"");
    waitTop<OVMineCameraViewController>("the camera list", 10);
    need(waitFor(
             [&] {
                 return stack_.service().cameras(stack_.options().qid)[0].value("public", 1) == 0;
             },
             10),
         "the service still lists the camera as public");
    waitNoToast();
    shoot("camera-list-withdrawn", "Withdrawn: back at the camera list");
    said("withdrew the publication; the service no longer lists it");
}

// ---- 7. the More page ----

void Roads::morePage() {
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(list->leftBtn(), "the user button");
    auto* more = waitTop<OVMoreViewController>("the More page");
    pass(0.4);
    shoot("more", "Tapped the user button: the More page");

    tapText("意见反馈");
    auto* feedback = waitTop<OVAboutCommentViewController>("the feedback page");
    need(driver_.type(feedback->phoneNumber(), options_.feedbackContact) &&
             driver_.pressReturn(feedback->phoneNumber()) &&
             driver_.type(feedback->inputTextView()->textView(), options_.feedbackText),
         "the feedback page takes no typing");
    shoot("feedback", "Typed a contact and a message");
    tapText(localized("Submit"));
    waitToast(localized("ok msg for submitting feedback"));
    shoot("feedback-sent", "Tapped submit: thanks");
    const auto got = stack_.service().model().feedback();
    need(!got.empty() && got.back().value("content", "") == options_.feedbackText,
         "the service did not get the feedback");
    said("feedback sent; the service got \"" + options_.feedbackText + "\"");
    need(waitFor([&] { return top<OVMoreViewController>() == more; }, 5),
         "the feedback page stays");
    waitNoToast();

    tapText("版本更新");
    need(waitFor([&] { return !driver_.currentToast().empty() || driver_.topAlert(); }, 10),
         "the version check did not answer");
    shoot("version-check", "Tapped version update");
    said("version check: \"" +
         (driver_.topAlert() ? driver_.topAlert()->alertTitle() : driver_.currentToast()) + "\"");
    if (driver_.topAlert()) driver_.pressAlertButton(size_t(0));
    waitNoToast();

    tapText("关于");
    waitTop<OVAboutUsViewController>("the about page");
    pass(0.4);
    shoot("about", "Tapped about");
    goBack();
    waitTop<OVMoreViewController>("the More page");
}

// ---- 8. logout ----

void Roads::logout() {
    if (!top<OVMoreViewController>()) {
        auto* list = waitTop<OVMineCameraViewController>("the camera list");
        tapView(list->leftBtn(), "the user button");
        waitTop<OVMoreViewController>("the More page");
    }
    tapText("退出登录");
    need(driver_.topAlert() != nullptr, "no question before the logout");
    shoot("logout-asks", "Tapped log out: the app asks first");
    need(driver_.pressAlertButton("继续退出"), "the alert has no \"继续退出\"");
    waitTop<OVLoginVC>("the login screen", 20);
    const bool closed = waitFor([&] { return stack_.push().openConnections() == 0; }, 15);
    pass(0.4);
    shoot("logged-out", "Logged out: back at the login screen");
    need(closed, "a push connection is still open after the logout");
    said("logged out: the login screen is back and no push connection is left");
}

// ---- the walk ----

int Roads::walk() {
    serverThreads_ = threadIds();
    serverThreads_.erase(std::to_string(gettid()));
    serverCpuAtStart_ = serverCpu();
    cpuAtStart_ = processCpuSeconds();
    residentAtStart_ = residentMB().first;
    startedAt_ = SteadyClock::now();
    const Step steps[] = {
        {"Sign in on the login screen", &Roads::signIn},
        {"The camera list", &Roads::cameraList},
        {"Live view: play, sound, talk-back, snapshot, clip, leave", &Roads::liveView},
        {"Album: today's snapshot and clip, the pager, sharing, the movie player", &Roads::album},
        {"Camera settings: rename, firmware check", &Roads::settings},
        {"Camera settings: volume", &Roads::volume},
        {"Pairing a new camera by sound and by QR code", &Roads::pairing},
        {"Sharing with a second account through the chat app", &Roads::sharing},
        {"Publish the camera; the discover tab", &Roads::publish},
        {"Alarm events: the account's and a camera's, a picture full screen", &Roads::alarmEvents},
        {"Gesture lock: set on the security page, unlocked after a new start", &Roads::gestureLock},
        {"The More page: feedback, version check, about", &Roads::morePage},
        {"Log out", &Roads::logout},
    };
    const int total = static_cast<int>(std::size(steps));
    int number = 0;
    stepCount_ = total;
    for (const Step& step : steps) {
        step_ = step.title;
        stepNumber_ = ++number;
        out_.step(number, total, step.title);
        if (!options_.steps.empty() && !options_.steps.count(number)) {
            out_.note("skipped: not among --steps");
            continue;
        }
        try {
            (this->*step.run)();
        } catch (const StepFailed& failure) {
            failed_.push_back(step.title);
            out_.error("step " + std::to_string(number) + " \"" + step.title +
                       "\" FAILED: " + failure.what());
            shoot("failed-" + std::to_string(number), std::string("Failed: ") + failure.what());
            recover();
        }
    }
    printTable();
    return failed_.empty() ? 0 : 1;
}

void Roads::printTable() {
    OVWriteFileTool::waitUntilWritten();
    std::string error;
    if (!gallery_.writeIndex(&error)) out_.error(error);
    files_.emplace_back("log", OVWriteFileTool::logFilePath());
    if (!options_.consoleFile.empty()) files_.emplace_back("console", options_.consoleFile);
    if (!options_.configFile.empty()) files_.emplace_back("configuration", options_.configFile);
    files_.emplace_back("gallery", gallery_.indexPath());

    double kbps = 0;
    // The reports before the picture settles measure the wait; all count alike here.
    for (int s : speeds_) kbps += s * 8.192;
    if (!speeds_.empty()) kbps /= static_cast<double>(speeds_.size());
    // When counted, one picture may be out of the queue but not yet on the screen.
    const int64_t dropped =
        std::max<int64_t>(0, framesDecoded_ - static_cast<int64_t>(framesShown_) - 1);
    TableRows rows = {
        {"time to first picture",
         firstPictureSeconds_ ? fixed(*firstPictureSeconds_ * 1000, 0) + " ms" : "-"},
        {"frames shown", std::to_string(framesShown_) + " in " + fixed(playedSeconds_) + " s (" +
                             fixed(playedSeconds_ > 0 ? framesShown_ / playedSeconds_ : 0) +
                             " fps)"},
        {"dropped frames", std::to_string(dropped)},
        {"most packets waiting", std::to_string(mostWaiting_)},
        {"average bitrate", fixed(kbps, 0) + " kbit/s (video, the engine's reports)"},
        {"screens shown", std::to_string(gallery_.distinctScreens()) + " (" +
                              std::to_string(gallery_.pictures().size()) + " pictures)"},
    };
    cpuRows(rows);
    for (const auto& [what, path] : files_) rows.emplace_back(what, path.string());
    out_.table(rows);
    out_.plain("");
    if (!failed_.empty()) {
        std::string list;
        for (const std::string& f : failed_) list += "\n  - " + f;
        out_.error(std::to_string(failed_.size()) + " step(s) failed:" + list);
    }
}

void Roads::cpuRows(TableRows& rows) const {
    const double wall = secondsSince(startedAt_);
    const double servers = std::max(0.0, serverCpu() - serverCpuAtStart_);
    const double app = std::max(0.0, processCpuSeconds() - cpuAtStart_ - servers);
    auto share = [wall](double cpu) {
        return fixed(cpu, 2) + " s over " + fixed(wall) + " s (" +
               fixed(wall > 0 ? 100 * cpu / wall : 0, 0) + "% of one core)";
    };
    rows.emplace_back("CPU of the app", share(app));
    rows.emplace_back("CPU of the servers", share(servers));
    const double peak = residentMB().second;
    rows.emplace_back("peak memory of the app", fixed(std::max(0.0, peak - residentAtStart_), 0) +
                                                    " MB above the " + fixed(residentAtStart_, 0) +
                                                    " MB the process held with the servers alone");
}

}  // namespace

DemoRoadOptions demoRoadLengths(bool shortRun) {
    DemoRoadOptions options;
    if (shortRun) {
        options.playSeconds = 1.5;
        options.talkSeconds = 0.5;
        options.recordSeconds = 3.3;
    }
    return options;
}

int walkDemoRoads(const OkavoConfig& config, sim::SimStack& stack, const DemoRoadOptions& options,
                  Gallery& gallery, ConsoleOut& out) {
    Roads roads(config, stack, options, gallery, out);
    return roads.walk();
}

}  // namespace okavo
