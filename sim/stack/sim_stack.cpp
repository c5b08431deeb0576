/*
 * Brings up the simulated servers as one stack and wires them together through callbacks. start()
 * launches them first, then adds two accounts, connects the service's camera model to the push
 * server and the relay, and finally seeds cameras, settings and past events from the options. A
 * setting made through the service can thereby change the relay's picture, and a command's answer
 * travels over push and is noted in answered_. The callbacks capture this, so the stack has to
 * outlive their use; the destructor stops the servers while the members still exist.
 */
#include "sim/stack/sim_stack.h"

#include <chrono>
#include <utility>

namespace sim {

using nlohmann::json;

SimStack::SimStack() : SimStack(Options{}) {}

SimStack::SimStack(Options options) : options_(std::move(options)) {}

SimStack::~SimStack() {
    stop();
}

// A second call on a started stack returns true and changes nothing. On failure the reason goes to
// error, when given, and the servers already up keep running until stop() or the destructor.
bool SimStack::start(std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (started_) return true;
    if (!TestCA::shared().valid()) return fail("the test CA could not be made");
    if (!uc_.start()) return fail("the user centre could not start");
    if (!service_.start()) return fail("the business service could not start");
    service_.model().setPictureHost(uc_.images().url(""));
    if (!logs_.start()) return fail("the log host could not start");
    if (!push_.start()) return fail("the push service could not start");
    if (!webPages_.start() || !forum_.start()) return fail("the web pages could not start");
    // Made anew on each start from the options, so until start() gets this far relay_ is null and
    // stop() has to test it.
    relay_ = std::make_unique<RelaySim>(options_.relay);
    std::string relayError;
    if (!relay_->start(&relayError)) return fail("the relay could not start: " + relayError);

    UCAccountRecord account;
    account.account = options_.account;
    account.password = options_.password;
    account.qid = options_.qid;
    account.nickname = options_.nickname;
    uc_.addAccount(account);
    UCAccountRecord second;
    second.account = options_.secondAccount;
    second.password = options_.secondPassword;
    second.qid = options_.secondQid;
    second.nickname = options_.secondNickname;
    uc_.addAccount(second);
    // An unknown qid gives "", in which case the share routes list the member without a
    // "nickName".
    service_.model().setNicknames([this](const std::string& qid) {
        if (qid == options_.qid) return options_.nickname;
        if (qid == options_.secondQid) return options_.secondNickname;
        return std::string();
    });
    // A member is listed with the head picture of the account on the picture host.
    shares_.setHeadPictures([this](const std::string& qid) {
        // The user centre is asked by account name, so the qid is first mapped to one. The last
        // branch is a temporary, which makes the whole expression a copy whose life the reference
        // extends to the end of the lambda.
        const std::string& name = qid == options_.qid         ? options_.account
                                  : qid == options_.secondQid ? options_.secondAccount
                                                              : std::string();
        if (name.empty()) return std::string();
        auto record = uc_.account(name);
        return record ? record->headPic : std::string();
    });

    // The service's camera model answers the camera paths: the relay's play parameters,
    // and commands answered over this push service a moment after the HTTP reply.
    CameraModel& model = service_.model();
    json relays = json::array();
    for (const std::string& host : options_.relay.hosts) relays.push_back(host);
    model.setPlayParameters(json{{"sig", options_.relay.signature},
                                 {"playKey", options_.relay.playKey},
                                 {"relay", relays},
                                 {"relayId", options_.relay.relayId}});
    // The push server binds only the sessions the service knows, as the real one does.
    push_.setSessionCheck([this](const std::string& sid) { return service_.sessionAlive(sid); });
    PushDelivery through = deliverThrough(push_);
    // Wraps the plain delivery to note which cameras' commands were answered. Only a successful
    // delivery is noted, and the result is passed on unchanged. The lock is needed because
    // answeredCommands() may read the list from another thread.
    model.setPushDelivery(
        [this, through](const std::string& sid, const std::string& key, const json& message) {
            const bool delivered = through(sid, key, message);
            if (delivered) {
                std::lock_guard lock(mutex_);
                answered_.push_back(message.value("sn", ""));
            }
            return delivered;
        });
    // The relay's camera turns to another picture size when its resolution is set.
    model.setSettingWatcher([this](const std::string& sn, const std::string& key, int64_t value) {
        // The relay plays a single camera, so a resolution set on the other one must not change
        // its picture.
        if (sn == options_.relay.serial && key == "resolution") {
            relay_->setResolution(static_cast<int>(value));
        }
    });
    CommandScript answer;
    answer.afterDelaySeconds = options_.commandAnswerDelaySeconds;
    answer.times = -1;
    model.scriptCommand(answer);
    if (options_.newCamerasToPair) model.pairNewCameras("OKV-SIM-02");
    // Both cameras go to the first account. Nothing is added for the second, which can get one by
    // accepting a share code.
    for (const StackCamera& camera : cameras()) {
        service_.addCamera(options_.qid, cameraRecord(camera.sn, camera.title, camera.online));
    }
    model.setCameraSettings(options_.relay.serial, json{{"Id", "1"},
                                                        {"sound", 60},
                                                        {"light", 0},
                                                        {"alarm", 1},
                                                        {"resolution", 0},
                                                        {"inversion", 0},
                                                        {"check", 1},
                                                        {"mirror", 0},
                                                        {"offline", 0},
                                                        {"online", 1},
                                                        {"signal", 78},
                                                        {"mute", 0},
                                                        {"ssid", "HomeNet"},
                                                        {"mac", "00:11:22:33:44:55"},
                                                        {"ip", "192.168.1.23"},
                                                        {"versionName", "2.1.7"}});
    seedEvents();
    // Set last, so a start that failed part way does not count as started.
    started_ = true;
    return true;
}

// Does not look at started_, so it also takes down what a failed start left running. The relay
// goes first and the user centre, which was started first, goes last.
void SimStack::stop() {
    if (relay_) relay_->stop();
    push_.stop();
    forum_.stop();
    webPages_.stop();
    logs_.stop();
    service_.stop();
    uc_.stop();
    started_ = false;
}

std::vector<StackCamera> SimStack::cameras() const {
    // The online camera carries the relay's serial, which ties its record, settings and events to
    // the camera that the relay plays.
    return {{options_.relay.serial, options_.onlineTitle, true},
            {options_.offlineSn, options_.offlineTitle, false}};
}

std::vector<std::string> SimStack::answeredCommands() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

void SimStack::seedEvents() {
    using namespace std::chrono;
    const int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    CameraModel& model = service_.model();
    const int64_t minute = 60 * 1000;
    // The online camera came online, then saw its picture change again and again.
    for (int i = 0; i < options_.onlineEvents; ++i) {
        SimEvent event;
        event.type = i == options_.onlineEvents - 1 ? 1 : 3;
        event.createtime = now - (int64_t(i) * 7 + 3) * minute;
        if (event.type == 3) event.picture = sampleJpeg(320, 180, i);
        model.addEvent(options_.relay.serial, event);
    }
    // The offline one went offline after a picture change or two.
    for (int i = 0; i < options_.offlineEvents; ++i) {
        SimEvent event;
        event.type = i == 0 ? 2 : 3;
        event.createtime = now - (int64_t(i) * 11 + 5) * minute;
        // Variants start above 100 to differ from the online camera's pictures, which use 0
        // upwards; the two ranges stay apart for up to 101 online events.
        if (event.type == 3) event.picture = sampleJpeg(320, 180, 100 + i);
        model.addEvent(options_.offlineSn, event);
    }
}

// Role 0 marks the account as the camera's owner, which the share paths require before they hand
// out or register a code. The online flag only sets "state", 1 or 0; the other fields are the same
// for both cameras apart from sn, title and the thumbnail address built from the sn.
json SimStack::cameraRecord(const std::string& sn, const std::string& title, bool online) const {
    return json{{"sn", sn},
                {"title", title},
                {"description", ""},
                {"state", online ? 1 : 0},
                {"status", 0},
                {"role", 0},
                {"public", 0},
                {"location", "Home"},
                {"thumbnail", service_.thumbnailURL(sn + ".jpg")}};
}

}  // namespace sim
