#pragma once

// The simulated service's accounts of cameras: each account's cameras with their states,
// settings and firmware offers, their alarm events with pictures, the public listing and
// each account's collection, the latest and hot lists of public cameras (listed with their
// owners' nicknames, ranked by the views their public plays count) with publishing and
// withdrawing, camera authorisations, pending bindings and the play parameters. It answers the
// camera, event, public and other paths of the service, and answers camera commands ("/app/cmd")
// over push: the camera's answer carries the request's "taskid" and goes out through a delivery
// function before the HTTP reply, after it, several times or never, as a test scripts it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

struct SimEvent {
    int type = 1;
    std::optional<int64_t> createtime;  // milliseconds; none is sent as JSON null
    std::string picture;                // JPEG bytes; "" uses the model's default picture
};

// How the next "/app/cmd" is answered.
struct CommandScript {
    int before = 0;  // push answers delivered before the HTTP reply is written
    int after = 1;   // push answers delivered after it
    // Wait before the answers that follow the reply (cut short when the server stops).
    double afterDelaySeconds = 0;
    // Runs on the server's thread before those answers go (a test's gate, say).
    std::function<void()> beforeAnswers;
    // The service refuses the command with this code; no answer follows.
    std::optional<int> refuse;
    // The camera's own "errorCode" inside the answer's "value".
    int answerErrorCode = 0;
    // The HTTP reply leaves "errorCode" out.
    bool replyWithoutErrorCode = false;
    int times = 1;  // how many commands it applies to; -1 for all
};

// Delivers one push message to the client of session `sid` (encrypted with `pushKey` on
// the way) and returns once the client has it; false when it could not be delivered.
using PushDelivery = std::function<bool(const std::string& sid, const std::string& pushKey,
                                        const nlohmann::json& message)>;

class CameraModel {
  public:
    // Who sent a request.
    struct Caller {
        std::string qid;
        std::string sid;
        std::string pushKey;
    };
    // Work to run once the reply has been written.
    using Later = std::vector<std::function<void()>>;

    explicit CameraModel(std::string defaultPicture);

    // The answer of a path the model knows, none for others. Runs on a server thread.
    std::optional<nlohmann::json> answer(const std::string& path, const nlohmann::json& parad,
                                         const Caller& caller, Later& later);
    // Ends the waits of answers still to be delivered.
    void stop();

    // ---- cameras ----
    // Adds a camera (its listing JSON, "sn" required) to an account; it starts with
    // default settings unless they were set.
    void addCamera(const std::string& qid, nlohmann::json camera);
    std::vector<nlohmann::json> cameras(const std::string& qid) const;
    // Takes a camera out of one account's list.
    void removeCamera(const std::string& qid, const std::string& sn);
    void setCameraState(const std::string& sn, int state);
    void setCameraSettings(const std::string& sn, nlohmann::json data);
    nlohmann::json cameraSettings(const std::string& sn) const;
    void setFirmwareOffer(const std::string& sn, nlohmann::json offer);
    // "/app/bind" with this "ts" binds this camera to the caller's account.
    void addPendingCamera(const std::string& ts, nlohmann::json camera);
    // A new camera as it first registers: untitled, online, owned, not public.
    void addPendingCamera(const std::string& ts, const std::string& sn);
    // New cameras wait beside the service to be paired. The app asks "/app/bind" about a
    // pairing's time stamp only once it has shown the camera the code or played it the
    // sound, so the first such ask about a time stamp no camera registered under finds one
    // there: a new camera (as above, serial number `snPrefix` and 01, 02, ...) registers
    // under it and that ask binds it. None under a time stamp a camera was already bound
    // by (the polls of one wait overlap); an empty prefix ends it.
    void pairNewCameras(std::string snPrefix);
    // "sig", "playKey", "relay", "relayId" of the play answers.
    void setPlayParameters(nlohmann::json parameters);

    // ---- events ----
    void addEvent(const std::string& sn, SimEvent event);
    std::vector<SimEvent> events(const std::string& sn) const;

    // ---- public cameras, authorisations, feedback ----
    // Where the owners' pictures of public cameras live ("http://host:port"): a public
    // camera listed without an "imageUrl" gets its owner's "/head/<qid>.bmp" there.
    void setPictureHost(std::string base);
    // The nickname of an account, by account id ("" for none): public cameras are listed
    // with their owner's, share lists with their members'.
    void setNicknames(std::function<std::string(const std::string& qid)> nickname);
    std::string nickname(const std::string& qid) const;
    // Told, once the reply is made, of each play a member starts of a camera shared with
    // them (their account id and the serial number).
    void setMemberPlayWatcher(
        std::function<void(const std::string& qid, const std::string& sn)> watcher);
    std::set<std::string> collected(const std::string& qid) const;
    std::set<std::string> authorizedUsers(const std::string& sn) const;
    std::vector<nlohmann::json> feedback() const;

    // ---- commands ----
    // Told, once the command's reply is made, of each setting a "setDevice" changed: the
    // camera's serial number, the key and the new value.
    void setSettingWatcher(
        std::function<void(const std::string& sn, const std::string& key, int64_t value)> watcher);
    void scriptCommand(CommandScript script);
    void setPushDelivery(PushDelivery delivery);
    // Every push answer handed to the delivery function, in order.
    std::vector<nlohmann::json> commandAnswers() const;

  private:
    nlohmann::json* findCamera(const std::string& qid, const std::string& sn);
    nlohmann::json* findAnyCamera(const std::string& sn);
    std::vector<nlohmann::json> publicCameras() const;
    // "/public/getPublicList" with a sort type: one page of the latest or the hot list.
    nlohmann::json publicPage(const nlohmann::json& parad) const;
    // Publishing, withdrawing and the public details of one camera.
    nlohmann::json publication(const std::string& path, const nlohmann::json& parad,
                               const std::string& qid);
    nlohmann::json settingsOf(const std::string& sn);
    // "/app/play" and "/public/play"; `memberPlay` tells whether a member played a shared camera.
    nlohmann::json play(const std::string& path, nlohmann::json& camera, const std::string& sn,
                        bool& memberPlay);
    nlohmann::json command(const nlohmann::json& parad, const Caller& caller, Later& later);
    bool deliver(const Caller& caller, const nlohmann::json& message);
    bool sleep(double seconds);

    const std::string defaultPicture_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, std::vector<nlohmann::json>> cameras_;  // by qid
    std::map<std::string, nlohmann::json> settings_;              // by sn
    std::map<std::string, nlohmann::json> firmware_;              // by sn
    std::map<std::string, std::vector<SimEvent>> events_;         // by sn
    std::map<std::string, nlohmann::json> pendingBinds_;          // by ts
    std::set<std::string> boundStamps_;                           // of the binds so far
    std::string newCameraPrefix_;
    int newCameras_ = 0;
    std::map<std::string, std::set<std::string>> collected_;   // by qid
    std::map<std::string, std::set<std::string>> authorized_;  // by sn
    std::vector<nlohmann::json> feedback_;
    nlohmann::json playParameters_;
    std::string pictureHost_;
    std::function<std::string(const std::string&)> nickname_;
    std::function<void(const std::string&, const std::string&)> memberPlayWatcher_;
    std::function<void(const std::string&, const std::string&, int64_t)> settingWatcher_;
    std::deque<CommandScript> commandScripts_;
    PushDelivery delivery_;
    std::vector<nlohmann::json> answers_;
};

}  // namespace sim
