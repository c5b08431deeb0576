#include "sim/stack/sim_stack.h"

#include <chrono>
#include <utility>

namespace sim {

using nlohmann::json;

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

json reply(int code, const std::string& message) {
    return json{{"errorCode", code}, {"errorMsg", message}};
}

std::string textOf(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return "";
    const json& v = object[key];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    return "";
}

}  // namespace

SimStack::SimStack() : SimStack(Options{}) {}

SimStack::SimStack(Options options) : options_(std::move(options)) {}

SimStack::~SimStack() {
    stop();
}

bool SimStack::start(std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (started_) return true;
    if (!TestCA::shared().valid()) return fail("the test CA could not be made");
    if (!uc_.start()) return fail("the user centre could not start");
    if (!service_.start()) return fail("the business service could not start");
    if (!logs_.start()) return fail("the log host could not start");
    if (!push_.start()) return fail("the push service could not start");
    relay_ = std::make_unique<RelaySim>(options_.relay);
    std::string relayError;
    if (!relay_->start(&relayError)) return fail("the relay could not start: " + relayError);

    UCAccountRecord account;
    account.account = options_.account;
    account.password = options_.password;
    account.qid = options_.qid;
    account.nickname = options_.nickname;
    uc_.addAccount(account);

    for (const StackCamera& camera : cameras()) {
        service_.addCamera(options_.qid, cameraRecord(camera.sn, camera.title, camera.online));
    }
    service_.setHandler("/app/getIpcList",
                        [this](const ServiceRequestRecord&, const std::string& qid) {
                            json out = reply(0, "ok");
                            out["devices"] = json::array();
                            for (json& camera : service_.cameras(qid))
                                out["devices"].push_back(std::move(camera));
                            return out;
                        });
    service_.setHandler(
        "/app/play", [this](const ServiceRequestRecord& r, const std::string&) { return play(r); });
    service_.setHandler("/app/cmd", [this](const ServiceRequestRecord& r, const std::string& qid) {
        return command(r, qid);
    });

    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    answerThread_ = std::thread([this] { answerLoop(); });
    started_ = true;
    return true;
}

void SimStack::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        answers_.clear();
    }
    wake_.notify_all();
    if (answerThread_.joinable()) answerThread_.join();
    if (relay_) relay_->stop();
    push_.stop();
    logs_.stop();
    service_.stop();
    uc_.stop();
    started_ = false;
}

std::vector<StackCamera> SimStack::cameras() const {
    return {{options_.relay.serial, options_.onlineTitle, true},
            {options_.offlineSn, options_.offlineTitle, false}};
}

std::vector<std::string> SimStack::answeredCommands() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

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

json SimStack::play(const ServiceRequestRecord& r) {
    const std::string sn = textOf(r.parad, "sn");
    if (sn == options_.offlineSn) return reply(1101, "camera offline");
    if (sn != options_.relay.serial) return reply(1001, "unknown camera");
    json out = reply(0, "ok");
    out["sig"] = options_.relay.signature;
    out["playKey"] = options_.relay.playKey;
    out["relay"] = json::array();
    for (const std::string& host : options_.relay.hosts) out["relay"].push_back(host);
    out["relayId"] = options_.relay.relayId;
    out["resolution"] = 0;
    return out;
}

json SimStack::command(const ServiceRequestRecord& r, const std::string& qid) {
    const std::string sn = textOf(r.parad, "sn");
    const std::string name = textOf(r.parad, "command");
    const std::string taskid = textOf(r.parad, "taskid");
    if (sn == options_.offlineSn) return reply(1101, "camera offline");
    if (sn != options_.relay.serial) return reply(1001, "unknown camera");
    if (name.empty() || taskid.empty()) return reply(1001, "参数错误");

    json value{{"command", name}, {"errorCode", 0}, {"errorMsg", "ok"}, {"taskid", taskid}};
    if (name == "getInfo") {
        value["data"] = json{{"Id", "1"},
                             {"sound", 1},
                             {"light", 0},
                             {"alarm", 1},
                             {"resolution", 1},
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
                             {"versionName", "2.1.7"}};
    }
    json message{{"type", 4}, {"sn", sn}, {"value", value}};
    const std::string sid = r.cookie("sid");
    const std::string key = service_.pushKeyOf(qid).value_or("");
    answerLater([this, sid, key, message, sn] {
        if (push_.pushMessage(sid, message, key)) {
            std::lock_guard lock(mutex_);
            answered_.push_back(sn);
        }
    });
    return reply(0, "ok");
}

void SimStack::answerLater(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        answers_.emplace_back(steadySeconds() + options_.commandAnswerDelaySeconds, std::move(fn));
    }
    wake_.notify_all();
}

void SimStack::answerLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (answers_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const double due = answers_.front().first;
        const double now = steadySeconds();
        if (now < due) {
            wake_.wait_for(lock, std::chrono::duration<double>(due - now));
            continue;
        }
        std::function<void()> fn = std::move(answers_.front().second);
        answers_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
    }
}

}  // namespace sim
