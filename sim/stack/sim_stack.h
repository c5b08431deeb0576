#pragma once

// The whole simulated service in one process, on 127.0.0.1 and ports the kernel picks:
// user centre, business service, log host, push service and relay. It is seeded with one
// account and two cameras, one online (played through the relay) and one offline, and
// wires the servers together the way the real service does: "/app/play" hands out the
// relay's play parameters, a camera command is accepted over HTTP and answered over the
// push channel of the session that sent it, and the push server binds only the sessions
// the service knows. A resolution set by a command changes the size of the picture the
// relay streams. A second account without cameras is there to share with, and the cameras
// have raised alarm events with pictures. The web pages the app opens come from a web-page
// host and a forum host of their own.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/common/test_ca.h"
#include "sim/logserver/log_server.h"
#include "sim/push/push_server.h"
#include "sim/relay/relay_server.h"
#include "sim/service/push_route.h"
#include "sim/service/service_server.h"
#include "sim/service/share_routes.h"
#include "sim/usercentre/usercentre_server.h"
#include "sim/web/web_pages.h"

namespace sim {

struct StackCamera {
    std::string sn;
    std::string title;
    bool online = false;
};

class SimStack {
  public:
    struct Options {
        std::string account = "13800138000";
        std::string password = "okavo-demo-1";
        std::string nickname = "Demo";
        std::string qid = "20150601";
        std::string onlineTitle = "Living room";
        std::string offlineSn = "OKV-SIM-0002";
        std::string offlineTitle = "Garage";
        // The account the first one shares its cameras with.
        std::string secondAccount = "13900139000";
        std::string secondPassword = "okavo-demo-2";
        std::string secondNickname = "Friend";
        std::string secondQid = "20150602";
        // Alarm events of the online camera (picture changes, newest first, a few minutes
        // apart; its list pages at 50, the account's at 20) and of the offline one.
        int onlineEvents = 56;
        int offlineEvents = 3;
        // The online camera is the relay's; its serial number is the relay's.
        RelaySim::Options relay;
        // How long the camera takes to answer a command over push.
        double commandAnswerDelaySeconds = 0.2;
        // New cameras (OKV-SIM-0201, 0202, ...) wait to be paired: each one the app pairs
        // by code or sound is bound by its first ask after the pairing's time stamp.
        bool newCamerasToPair = false;
    };

    SimStack();
    explicit SimStack(Options options);
    ~SimStack();
    SimStack(const SimStack&) = delete;
    SimStack& operator=(const SimStack&) = delete;

    // Starts every server and seeds them; false (with the reason) when one could not start.
    bool start(std::string* error = nullptr);
    void stop();

    const Options& options() const { return options_; }
    // The seeded cameras, in the order the service lists them.
    std::vector<StackCamera> cameras() const;

    // Where the app finds each server.
    std::string userCentreURL() const { return uc_.httpsURL(); }
    std::string serviceURL() const { return service_.baseURL(); }
    std::string logURL() const { return logs_.baseURL(); }
    std::string pushListURL() const { return push_.listBase(); }
    // The CA that signs every server's certificate, in a file under the system's temporary
    // folder removed when the process ends normally; or written where the caller keeps it.
    static std::string caFile() { return ServiceServer::caFile(); }
    static bool writeCaFile(const std::string& path) { return TestCA::shared().writeCaFile(path); }
    std::string webPageURL() const { return webPages_.baseURL(); }
    std::string forumURL() const { return forum_.baseURL(); }
    int relayVideoPort(int i) const { return relay_->videoPort(i); }
    int relayVoicePort(int i) const { return relay_->voicePort(i); }

    UserCentreServer& userCentre() { return uc_; }
    ServiceServer& service() { return service_; }
    LogServer& logs() { return logs_; }
    PushServer& push() { return push_; }
    RelaySim& relay() { return *relay_; }
    ShareRoutes& shares() { return shares_; }
    WebPageHost& webPages() { return webPages_; }
    WebPageHost& forum() { return forum_; }

    // Camera commands answered over push so far: the camera's serial number of each answer
    // the client acknowledged.
    std::vector<std::string> answeredCommands() const;

  private:
    nlohmann::json cameraRecord(const std::string& sn, const std::string& title, bool online) const;
    void seedEvents();

    Options options_;
    UserCentreServer uc_;
    ServiceServer service_;
    ShareRoutes shares_{service_};
    LogServer logs_;
    PushServer push_;
    WebPageHost webPages_{WebPageHost::servicePages()};
    WebPageHost forum_{WebPageHost::forumPages()};
    std::unique_ptr<RelaySim> relay_;
    bool started_ = false;

    mutable std::mutex mutex_;
    std::vector<std::string> answered_;
};

}  // namespace sim
