#pragma once

// What the demo's roads ask of the simulated service, to see that what the app did reached
// it: the stack in this process, or the stack in a child process of its own, so a program
// that measures the app (its memory, its threads) counts the app's alone.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/console_out.h"
#include "cmd/okavo_config.h"
#include "sim/stack/sim_stack.h"

namespace okavo {

class DemoService {
  public:
    virtual ~DemoService() = default;
    virtual const sim::SimStack::Options& options() const = 0;
    // The relay's talk-back packets so far, in the order heard.
    virtual std::vector<sim::RelayTalkPacket> talkback() = 0;
    virtual int openPushConnections() = 0;
    virtual std::vector<nlohmann::json> feedback() = 0;
    virtual void addPendingCamera(const std::string& ts, const std::string& sn) = 0;
    virtual std::vector<nlohmann::json> cameras(const std::string& qid) = 0;
    // The parameters of each camera command ("/app/cmd") the service got, oldest first.
    virtual std::vector<nlohmann::json> commandsGot() = 0;
    virtual nlohmann::json cameraSettings(const std::string& sn) = 0;
};

// A figure of the "Name:  value" lines of /proc/PID/status (kB for sizes), 0 when absent.
double statusFigure(pid_t pid, const std::string& name);

// The stack of this process.
class StackService : public DemoService {
  public:
    explicit StackService(sim::SimStack& stack) : stack_(stack) {}
    const sim::SimStack::Options& options() const override { return stack_.options(); }
    std::vector<sim::RelayTalkPacket> talkback() override;
    int openPushConnections() override;
    std::vector<nlohmann::json> feedback() override;
    void addPendingCamera(const std::string& ts, const std::string& sn) override;
    std::vector<nlohmann::json> cameras(const std::string& qid) override;
    std::vector<nlohmann::json> commandsGot() override;
    nlohmann::json cameraSettings(const std::string& sn) override;

  private:
    sim::SimStack& stack_;
};

// How long the parent waits on its child service. A child silent past `firstMessage` after
// the fork or past `answer` after a question, or still running `exit` after it was told to
// stop, is sent SIGTERM, and SIGKILL when it has not ended `afterTerm` later: no wait lasts
// longer than its bound and the grace together.
struct ChildServiceBounds {
    std::chrono::milliseconds firstMessage{std::chrono::seconds(60)};
    std::chrono::milliseconds answer{std::chrono::seconds(30)};
    std::chrono::milliseconds exit{std::chrono::seconds(20)};
    std::chrono::milliseconds afterTerm{std::chrono::seconds(5)};
};

// The demo's stack in a child process, asked over a socket. Start it before this process
// starts any thread: the child is forked and runs nothing of its parent's but the stack.
// A question the child no longer answers (it ended, or it is silent past its bound and is
// ended then) throws.
class ChildService : public DemoService {
  public:
    using Bounds = ChildServiceBounds;

    ~ChildService() override;
    // Starts the child and writes the configuration as startDemoService does, with the
    // service's certificate in `home`; null, the reason printed, when it cannot (a child
    // that did not answer in time is ended first).
    static std::unique_ptr<ChildService> start(const std::filesystem::path& configFile,
                                               ConsoleOut& out, OkavoConfig* config, int fps,
                                               const std::filesystem::path& home,
                                               Bounds bounds = {});
    pid_t pid() const { return pid_; }
    // The child's resident memory and threads (from its /proc entry).
    double residentMiB() const;
    int threads() const;
    // Stops the stack and waits for the child to end, ending it when it does not in time;
    // the child is reaped when this returns.
    void stop();

    const sim::SimStack::Options& options() const override { return options_; }
    std::vector<sim::RelayTalkPacket> talkback() override;
    int openPushConnections() override;
    std::vector<nlohmann::json> feedback() override;
    void addPendingCamera(const std::string& ts, const std::string& sn) override;
    std::vector<nlohmann::json> cameras(const std::string& qid) override;
    std::vector<nlohmann::json> commandsGot() override;
    nlohmann::json cameraSettings(const std::string& sn) override;

  private:
    ChildService(pid_t pid, int socket, sim::SimStack::Options options, Bounds bounds);
    nlohmann::json ask(const nlohmann::json& question);
    // Sends SIGTERM, then SIGKILL if need be, and reaps the child.
    void end();

    pid_t pid_;
    int socket_;
    sim::SimStack::Options options_;
    Bounds bounds_;
};

}  // namespace okavo
