/*
 * Gives the demo's roads one way to look into the simulated service, whether it runs in this
 * process or in a child. StackService reads the stack directly. ChildService forks a process that
 * owns the stack and asks it over a socket pair: ask() sends a question, serveStack() reads it,
 * answer() puts it to a StackService there, and the reply comes back. Questions and replies carry
 * no number, so they must strictly alternate. ChildService::start() has to run while the process
 * is still single-threaded, and the child is stopped and reaped by the destructor at the latest.
 */
#include "cmd/demo_service.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "cmd/demo.h"
#include "cmd/demo_road_kit.h"

namespace okavo {

using nlohmann::json;

// Returns the number after "name:" at the start of a line. For "VmRSS:   20480 kB" atof skips the
// blanks and stops at the unit, giving 20480. A process that is gone, or a name that is not
// listed, gives 0.
double statusFigure(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::atof(line.c_str() + name.size() + 1);
    }
    return 0;
}

std::vector<sim::RelayTalkPacket> StackService::talkback() {
    return stack_.relay().talkback();
}

int StackService::openPushConnections() {
    return stack_.push().openConnections();
}

std::vector<json> StackService::feedback() {
    return stack_.service().model().feedback();
}

void StackService::addPendingCamera(const std::string& ts, const std::string& sn) {
    stack_.service().model().addPendingCamera(ts, sn);
}

std::vector<json> StackService::cameras(const std::string& qid) {
    return stack_.service().cameras(qid);
}

// Takes every request made to /app/cmd, whatever its command, and keeps just its parad; callers
// filter by command themselves.
std::vector<json> StackService::commandsGot() {
    std::vector<json> got;
    for (const auto& r : stack_.service().requests("/app/cmd")) got.push_back(r.parad);
    return got;
}

json StackService::cameraSettings(const std::string& sn) {
    return stack_.service().model().cameraSettings(sn);
}

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now to `deadline`, rounded up so a wait does not end just before it; 0
// once it has passed.
int millisecondsTo(Clock::time_point deadline) {
    // Rounding up turns 0.4 ms into 1. The lower clamp matters because poll() takes a negative
    // timeout as waiting forever, and the upper one because it takes an int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// Waits until `fd` has something to read (or its peer closed it); false once `deadline`
// passed without.
bool readableBy(int fd, Clock::time_point deadline) {
    // The time left is worked out anew on each turn, so a signal that interrupts poll() does not
    // lengthen the wait.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, millisecondsTo(deadline));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true;  // the read that follows tells what went wrong
        // A timeout alone is not enough: a wait cut to INT_MAX milliseconds can end before the
        // deadline, and then the loop goes on.
        if (n == 0 && Clock::now() >= deadline) return false;
    }
}

// Reaps child `pid` once it has ended; false while it still runs at `deadline`.
bool reapBy(pid_t pid, Clock::time_point deadline) {
    // A pidfd becomes readable when the process ends; without one (an old kernel) look again
    // every few milliseconds.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    // waitpid() comes before the look at the clock, so a child that has already ended is reaped
    // even when the deadline is past.
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        // Reaped, or not (or no longer) a child of this process to wait for.
        if (r != 0) {
            ended = true;
            break;
        }
        const int left = millisecondsTo(deadline);
        if (left == 0) break;
        // The result of this wait is not needed. Whether it woke for the exit, a signal or the
        // timeout, the next waitpid() finds out.
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, left);
        } else {
            ::usleep(static_cast<useconds_t>(std::min(left, 10)) * 1000);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return ended;
}

// One message a frame: its length (4 bytes, this machine's order), then its CBOR.
bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // send() may take just part of the data, so the loop moves on by what it took.
        // MSG_NOSIGNAL makes a closed peer an error return; otherwise SIGPIPE would end this
        // process.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// With a deadline, `late` tells whether it passed before all was read.
bool readAll(int fd, void* data, size_t size, std::optional<Clock::time_point> deadline = {},
             bool* late = nullptr) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        // The deadline is for the whole read, not for each piece, so a peer that sends a byte now
        // and then cannot stretch it.
        if (deadline && !readableBy(fd, *deadline)) {
            if (late) *late = true;
            return false;
        }
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // 0 means the peer closed its end. late stays untouched here, which lets callers tell a
        // peer that is gone from one that is slow.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The length goes first so that the reader knows where the message ends in the byte stream: 300
// bytes of CBOR are sent as 304.
bool sendMessage(int fd, const json& message) {
    const std::vector<uint8_t> bytes = json::to_cbor(message);
    const auto size = static_cast<uint32_t>(bytes.size());
    return writeAll(fd, &size, sizeof size) && writeAll(fd, bytes.data(), bytes.size());
}

// One deadline covers both length and body. Without one the read waits as long as the peer keeps
// its end open, which is how the child waits for its next question.
bool readMessage(int fd, json* message, std::optional<Clock::time_point> deadline = {},
                 bool* late = nullptr) {
    uint32_t size = 0;
    if (!readAll(fd, &size, sizeof size, deadline, late)) return false;
    std::vector<uint8_t> bytes(size);
    if (!readAll(fd, bytes.data(), bytes.size(), deadline, late)) return false;
    *message = json::from_cbor(bytes, true, false);
    // The parser is told not to throw, so bytes that are not CBOR give a discarded value and
    // false, with late left as it was.
    return !message->is_discarded();
}

// The payload is marked as binary so that CBOR carries it as one byte string; packetFrom() reads
// it back with get_binary(), which would throw on a plain array.
json packetJson(const sim::RelayTalkPacket& p) {
    return json{{"type", p.type},
                {"sequence", p.sequence},
                {"time", p.time},
                {"kind", p.kind},
                {"key", p.key},
                {"encryptMagic", p.encryptMagic},
                {"payload", json::binary(p.payload)},
                {"authenticated", p.authenticated}};
}

// The names must match those in packetJson(). A missing one makes at() throw instead of leaving a
// field at its default.
sim::RelayTalkPacket packetFrom(const json& j) {
    sim::RelayTalkPacket p;
    p.type = j.at("type").get<uint16_t>();
    p.sequence = j.at("sequence").get<uint64_t>();
    p.time = j.at("time").get<uint64_t>();
    p.kind = j.at("kind").get<uint32_t>();
    p.key = j.at("key").get<uint32_t>();
    p.encryptMagic = j.at("encryptMagic").get<uint32_t>();
    const auto& payload = j.at("payload").get_binary();
    p.payload.assign(payload.begin(), payload.end());
    p.authenticated = j.at("authenticated").get<bool>();
    return p;
}

// Runs in the child. Each name here has its counterpart in a ChildService method, so a new
// question needs both sides. What it throws, for an unknown name or a missing argument, goes back
// to the parent as an error reply.
json answer(DemoService& service, const json& question) {
    const std::string what = question.value("q", "");
    if (what == "talkback") {
        json packets = json::array();
        for (const auto& p : service.talkback()) packets.push_back(packetJson(p));
        return packets;
    }
    if (what == "openPushConnections") return service.openPushConnections();
    if (what == "feedback") return service.feedback();
    if (what == "addPendingCamera") {
        service.addPendingCamera(question.at("ts"), question.at("sn"));
        // A JSON null, so that the reply still has its "a" and the parent knows the camera was
        // added.
        return nullptr;
    }
    if (what == "cameras") return service.cameras(question.at("qid"));
    if (what == "commandsGot") return service.commandsGot();
    if (what == "cameraSettings") return service.cameraSettings(question.at("sn"));
    throw std::runtime_error("no such question: " + what);
}

// The child: starts the stack, tells its configuration (or why it could not start), then
// answers until its parent stops it or ends. Its CA file goes in the home, so nothing is
// left in the temporary folder by the end below, which skips every destructor.
[[noreturn]] void serveStack(int fd, int fps, const std::filesystem::path& home) {
    int code = 0;
    {
        // The inner block destroys the service and the stack before the _Exit() below it, which
        // would not do so.
        sim::SimStack stack(demoStackOptions(fps));
        std::string error;
        if (!stack.start(&error) || !writeDemoCa(home, &error)) {
            // The first message is either this error or the configuration further down; start() in
            // the parent tells them apart by the key.
            sendMessage(fd, json{{"error", error}});
            std::_Exit(1);
        }
        const OkavoConfig config = demoConfig(stack, home);
        sendMessage(fd, json{{"config", config.text()}});
        StackService service(stack);
        json question;
        // Ends without a "stop" as well: when the parent dies or closes its end, the read finds
        // the end of the stream.
        while (readMessage(fd, &question)) {
            if (question.value("q", "") == "stop") break;
            json reply;
            // A question that fails gets an error reply and the child keeps serving. Each question
            // has to be answered, or the parent would wait until its deadline.
            try {
                reply = json{{"a", answer(service, question)}};
            } catch (const std::exception& e) {
                reply = json{{"error", e.what()}};
            }
            if (!sendMessage(fd, reply)) {
                code = 1;
                break;
            }
        }
        stack.stop();
    }
    ::close(fd);
    // What the parent owned in this copy of its memory is not this process's to tear down.
    std::_Exit(code);
}

}  // namespace

// Takes over the child and the socket: from here on this object closes the one and reaps the
// other.
ChildService::ChildService(pid_t pid, int socket, sim::SimStack::Options options, Bounds bounds)
    : pid_(pid), socket_(socket), options_(std::move(options)), bounds_(bounds) {}

ChildService::~ChildService() {
    stop();
}

// Returns null on failure, after reporting why. configOut is written only once the configuration
// has been parsed and finished, so a failed start leaves it as it was.
std::unique_ptr<ChildService> ChildService::start(const std::filesystem::path& configFile,
                                                  ConsoleOut& out, OkavoConfig* configOut, int fps,
                                                  const std::filesystem::path& home,
                                                  Bounds bounds) {
    out.progress("starting the simulated service in a process of its own...");
    if (home.empty()) {
        out.error("the simulated service could not start: no home for its certificate");
        return nullptr;
    }
    // A fork copies the calling thread alone: a lock another thread held stays held in the
    // child for good.
    if (statusFigure(::getpid(), "Threads") != 1) {
        out.error("the simulated service could not start: this process runs threads already");
        return nullptr;
    }
    // The parent keeps fds[0] and the child fds[1]. Each closes the other's end after the fork; if
    // the child kept a copy of fds[0], it would never see the parent's end close.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        out.error("the simulated service could not start: no socket pair");
        return nullptr;
    }
    // Text still waiting in stdio buffers would be copied by the fork and could be printed by both
    // processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        out.error("the simulated service could not start: no child process");
        return nullptr;
    }
    if (pid == 0) {
        ::close(fds[0]);
        serveStack(fds[1], fps, home);
    }
    ::close(fds[1]);
    // Owning the child before the first read means that every return below, through the
    // destructor, also stops and reaps it.
    std::unique_ptr<ChildService> child(
        new ChildService(pid, fds[0], demoStackOptions(fps), bounds));
    json hello;
    bool late = false;
    if (!readMessage(child->socket_, &hello, Clock::now() + bounds.firstMessage, &late)) {
        if (late) {
            // Ended at once, since the destructor's stop() would first give a silent process its
            // full time to leave by itself.
            child->end();
            out.error("the simulated service could not start: its process did not answer within " +
                      fixed(std::chrono::duration<double>(bounds.firstMessage).count()) +
                      " s and was ended");
            return nullptr;
        }
    }
    // If the child died before its first message, hello is still null: contains() is false for it,
    // and the is_object() check keeps value() from throwing on it.
    if (!hello.contains("config")) {
        out.error("the simulated service could not start: " +
                  (hello.is_object() ? hello.value("error", "its process ended")
                                     : std::string("its process ended")));
        return nullptr;
    }
    std::string error;
    std::optional<OkavoConfig> config = parseConfig(hello["config"].get<std::string>(), &error);
    if (!config) {
        out.error("the simulated service told an unreadable configuration: " + error);
        return nullptr;
    }
    out.progressDone("simulated service up in process " + std::to_string(pid));
    if (!finishDemoConfig(*config, configFile, out, home)) return nullptr;
    *configOut = *config;
    return child;
}

// Asks the child to leave and gives it bounds_.exit to do so before end() uses signals. Both
// members are reset to -1, so a second call, such as the destructor's after an explicit one, does
// nothing.
void ChildService::stop() {
    if (socket_ >= 0) {
        // The result is ignored because the child may already be gone; closing the socket tells a
        // living one the same thing.
        sendMessage(socket_, json{{"q", "stop"}});
        ::close(socket_);
        socket_ = -1;
    }
    if (pid_ > 0) {
        if (reapBy(pid_, Clock::now() + bounds_.exit)) {
            pid_ = -1;
        } else {
            end();
        }
    }
}

void ChildService::end() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    // This guard keeps kill() from getting 0 or -1, which would signal the whole process group or
    // every process it may reach.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!reapBy(pid_, Clock::now() + bounds_.afterTerm)) {
        // SIGKILL ends even a stopped process, at once.
        ::kill(pid_, SIGKILL);
        int status = 0;
        // No deadline is needed after SIGKILL; the loop repeats only when a signal interrupts the
        // wait. Reaping here leaves no zombie behind.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

// The kernel's kB divided by 1024, so 20480 gives 20; 0 once the child has been reaped.
double ChildService::residentMiB() const {
    return pid_ > 0 ? statusFigure(pid_, "VmRSS") / 1024 : 0;
}

int ChildService::threads() const {
    return pid_ > 0 ? static_cast<int>(statusFigure(pid_, "Threads")) : 0;
}

// One question, one answer, and every failure becomes a StepFailed, so a lost child fails the step
// that asked instead of ending the walk. After a timeout the socket is closed, and later questions
// fail at once.
json ChildService::ask(const json& question) {
    json reply;
    bool late = false;
    if (socket_ < 0 || !sendMessage(socket_, question) ||
        !readMessage(socket_, &reply, Clock::now() + bounds_.answer, &late)) {
        if (late) {
            // An answer that comes later would be taken for the next question's.
            end();
            throw demo::StepFailed("the simulated service's process did not answer within " +
                                   fixed(std::chrono::duration<double>(bounds_.answer).count()) +
                                   " s and was ended");
        }
        // Reached when the socket is closed, the child has gone or its bytes could not be parsed;
        // none of these is a timeout.
        throw demo::StepFailed("the simulated service's process does not answer");
    }
    if (reply.contains("error")) {
        throw demo::StepFailed("the simulated service: " + reply["error"].get<std::string>());
    }
    return reply["a"];
}

std::vector<sim::RelayTalkPacket> ChildService::talkback() {
    std::vector<sim::RelayTalkPacket> packets;
    for (const json& p : ask({{"q", "talkback"}})) packets.push_back(packetFrom(p));
    return packets;
}

int ChildService::openPushConnections() {
    return ask({{"q", "openPushConnections"}}).get<int>();
}

std::vector<json> ChildService::feedback() {
    return ask({{"q", "feedback"}}).get<std::vector<json>>();
}

// The answer holds nothing, but waiting for it means the camera is already pending when this
// returns, and an error on the other side still throws.
void ChildService::addPendingCamera(const std::string& ts, const std::string& sn) {
    ask({{"q", "addPendingCamera"}, {"ts", ts}, {"sn", sn}});
}

std::vector<json> ChildService::cameras(const std::string& qid) {
    return ask({{"q", "cameras"}, {"qid", qid}}).get<std::vector<json>>();
}

std::vector<json> ChildService::commandsGot() {
    return ask({{"q", "commandsGot"}}).get<std::vector<json>>();
}

json ChildService::cameraSettings(const std::string& sn) {
    return ask({{"q", "cameraSettings"}, {"sn", sn}});
}

}  // namespace okavo
