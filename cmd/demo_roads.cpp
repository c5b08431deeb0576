/*
 * Runs the demo's steps one after another on a single Roads object and ends with a table of what
 * was measured. The walkDemoRoads functions build that object; walk() takes the starting figures
 * before the first step, and the closing table sets the final figures against them. A StepFailed
 * is noted in failed_, which decides the exit code, and recover() runs before the next step. CPU
 * time is split by thread: the other threads alive at the start count as servers, and the rest of
 * the process counts as the app.
 */
#include "cmd/demo_roads.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/store/ov_album_files.h"
#include "app/foundation/ov_write_file_tool.h"
#include "app/liveview/corvane_player.h"
#include "cmd/demo_road_kit.h"
#include "platform/foundation/paths.h"

namespace okavo::demo {

namespace {

// CPU seconds of one thread of this process, from the kernel's per-thread accounting.
double threadCpuSeconds(const std::string& tid) {
    // A thread that has ended has no stat file. The open then fails, no line is read and the
    // thread counts as 0.
    std::ifstream in("/proc/self/task/" + tid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // Fields after the command name, which is in parentheses and may hold spaces.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    // Starting two past the parenthesis skips it and the space after it. The loop also runs at i
    // == line.size(), because the last field has no space behind it to close it.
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
    // The kernel counts in clock ticks. At 100 ticks a second, a utime of 250 and a stime of 50
    // make 3.0 s.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

// With the error code given, a folder that cannot be opened yields an empty set instead of an
// exception.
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
    // The kernel gives both figures in kB, hence the division: 204800 kB is 200 MB. A figure that
    // cannot be read comes out as 0.
    return {statusFigure(::getpid(), "VmRSS") / 1024, statusFigure(::getpid(), "VmHWM") / 1024};
}

}  // namespace

// Adds up the threads noted at the start of walk(). One that has ended since adds 0, so the sum
// can fall below its starting value; cpuRows() clamps the difference for that reason.
double Roads::serverCpu() const {
    double sum = 0;
    for (const std::string& tid : serverThreads_) sum += threadCpuSeconds(tid);
    return sum;
}

int Roads::walk() {
    // This must come before the first step, which may launch the app. Any thread started later is
    // missing from the set and is counted as the app's.
    serverThreads_ = threadIds();
    // The calling thread drives the screens, so its time belongs to the app.
    serverThreads_.erase(std::to_string(gettid()));
    serverCpuAtStart_ = serverCpu();
    cpuAtStart_ = processCpuSeconds();
    residentAtStart_ = residentMB().first;
    startedAt_ = SteadyClock::now();
    albumItemsBefore_ = 0;
    albumSnapshotsBefore_ = 0;
    // A missing album folder sets the error code and leaves both counts at 0. Files other than
    // .mp4 count as snapshots.
    std::error_code ec;
    const auto album = OVAlbumFiles::folder();
    for (const auto& entry : std::filesystem::directory_iterator(album, ec)) {
        ++albumItemsBefore_;
        if (entry.path().extension() != ".mp4") ++albumSnapshotsBefore_;
    }
    // The position in this table, from 1, is the number that --steps takes, so inserting a step
    // renumbers those after it. Sign-in comes first and logging out last because the roads between
    // use the signed-in app.
    const Step steps[] = {
        {"Sign in on the login screen", &Roads::signIn},
        {"The camera list", &Roads::cameraList},
        {"Live view: play, sound, talk-back, snapshot, clip, leave", &Roads::liveView},
        {"Album: today's snapshots and clip, the pager, sharing, the movie player", &Roads::album},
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
        // Only StepFailed is caught here; any other exception ends the walk without a closing
        // table.
        try {
            (this->*step.run)();
        } catch (const StepFailed& failure) {
            failed_.push_back(step.title);
            out_.error("step " + std::to_string(number) + " \"" + step.title +
                       "\" FAILED: " + failure.what());
            // The picture is taken before recover() so that it shows the screen the step failed
            // on.
            shoot("failed-" + std::to_string(number), std::string("Failed: ") + failure.what());
            recover();
        }
    }
    printTable();
    return failed_.empty() ? 0 : 1;
}

// Closes the walk, whether or not steps failed. As a worked case for the dropped figure, 120
// pictures decoded and 117 shown give 2, and 120 against 120 gives 0 instead of -1.
void Roads::printTable() {
    // The log is listed below as a finished file, so its pending writes are waited for first.
    OVWriteFileTool::waitUntilWritten();
    std::string error;
    if (!gallery_.writeIndex(&error)) out_.error(error);
    files_.emplace_back("log", OVWriteFileTool::logFilePath());
    if (!options_.consoleFile.empty()) files_.emplace_back("console", options_.consoleFile);
    if (!options_.configFile.empty()) files_.emplace_back("configuration", options_.configFile);
    files_.emplace_back("gallery", gallery_.indexPath());

    // A report of 100 counts as 819.2 kbit/s, so reports of 100 and 50 average 614.4.
    double kbps = 0;
    // The reports before the picture settles measure the wait; all count alike here.
    for (int s : speeds_) kbps += s * 8.192;
    // With no reports the division is skipped and the row shows 0 instead of a division by zero.
    if (!speeds_.empty()) kbps /= static_cast<double>(speeds_.size());
    // When counted, one picture may be out of the queue but not yet on the screen.
    const int64_t dropped =
        std::max<int64_t>(0, framesDecoded_ - static_cast<int64_t>(framesShown_) - 1);
    // A walk that skipped the live view still fills every row: a dash for the missing first
    // picture, and 0 fps where no time was played.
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

// The app's share is what remains of the process's CPU time once the server threads' part is taken
// away. If the process used 10 s since the start and the servers 3 s, the app used 7 s.
void Roads::cpuRows(TableRows& rows) const {
    const double wall = secondsSince(startedAt_);
    const double servers = std::max(0.0, serverCpu() - serverCpuAtStart_);
    const double app = std::max(0.0, processCpuSeconds() - cpuAtStart_ - servers);
    // The percentage is of one core, so several busy threads can pass 100: 15 s of CPU over 10 s
    // prints 150%. The lambda keeps one wall time for both rows.
    auto share = [wall](double cpu) {
        return fixed(cpu, 2) + " s over " + fixed(wall) + " s (" +
               fixed(wall > 0 ? 100 * cpu / wall : 0, 0) + "% of one core)";
    };
    rows.emplace_back("CPU of the app", share(app));
    rows.emplace_back("CPU of the servers", share(servers));
    // The peak covers the whole life of the process, not just the walk. The row shows its distance
    // from the memory held when walk() began.
    const double peak = residentMB().second;
    rows.emplace_back("peak memory of the app", fixed(std::max(0.0, peak - residentAtStart_), 0) +
                                                    " MB above the " + fixed(residentAtStart_, 0) +
                                                    " MB the process held with the servers alone");
}

}  // namespace okavo::demo

namespace okavo {

// The short recording time stays above the 3 s a clip needs to be kept; going below it would leave
// the live view without a clip.
DemoRoadOptions demoRoadLengths(bool shortRun) {
    DemoRoadOptions options;
    if (shortRun) {
        options.playSeconds = 1.5;
        options.talkSeconds = 0.5;
        options.recordSeconds = 3.3;
    }
    return options;
}

// Wraps the stack for a service in this same process. The wrapper lives only for this call and the
// stack stays the caller's.
int walkDemoRoads(const OkavoConfig& config, sim::SimStack& stack, const DemoRoadOptions& options,
                  Gallery& gallery, ConsoleOut& out) {
    StackService service(stack);
    return walkDemoRoads(config, service, options, gallery, out);
}

// Each walk gets a fresh Roads object, so failures, counters and the file list do not carry over
// from an earlier one.
int walkDemoRoads(const OkavoConfig& config, DemoService& service, const DemoRoadOptions& options,
                  Gallery& gallery, ConsoleOut& out) {
    demo::Roads roads(config, service, options, gallery, out);
    return roads.walk();
}

}  // namespace okavo
