#include "sim/service/camera_model.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "sim/service/service_wire.h"

namespace sim {

namespace {

using nlohmann::json;

json newCamera(const std::string& sn) {
    return json{{"sn", sn},  {"title", ""}, {"state", 1},     {"status", 0},
                {"role", 0}, {"public", 0}, {"location", ""}, {"description", ""}};
}

constexpr int kOffline = 441;
constexpr int kAlreadyPublic = 2005;
constexpr int kPageSize = 10;
// The listing beside the collected cameras comes 20 to a page, as the client counts it.
constexpr int kCollectionPageSize = 20;

std::optional<std::string> text(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A number, or a text of digits, as clients send them.
std::optional<int64_t> number(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        if (s.empty() || s.find_first_not_of("-0123456789") != std::string::npos) {
            return std::nullopt;
        }
        try {
            return std::stoll(s);
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The inner object of a doubly nested request: {"parad": inner JSON text, "from"}.
json inner(const json& parad) {
    auto t = text(parad, "parad");
    if (!t) return nullptr;
    json j = json::parse(*t, nullptr, false);
    return j.is_discarded() ? json(nullptr) : j;
}

std::string base64(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n =
            (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(table[(n >> s) & 63]);
    }
    if (i + 1 == bytes.size()) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        out.push_back(table[(n >> 18) & 63]);
        out.push_back(table[(n >> 12) & 63]);
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out.push_back(table[(n >> 18) & 63]);
        out.push_back(table[(n >> 12) & 63]);
        out.push_back(table[(n >> 6) & 63]);
        out += "=";
    }
    return out;
}

int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

json defaultSettings(const std::string& sn) {
    return json{{"Id", sn + "-conf"},
                {"sound", 60},
                {"light", 1},
                {"alarm", 0},
                {"resolution", 0},
                {"inversion", 0},
                {"check", 1},
                {"mirror", 0},
                {"offline", 1},
                {"online", 1},
                {"signal", 80},
                {"mute", 0},
                {"ssid", "home-net"},
                {"ip", "192.168.1.20"},
                {"mac", "a0:b1:c2:d3:e4:f5"},
                {"versionName", "1.2.0"}};
}

}  // namespace

CameraModel::CameraModel(std::string defaultPicture)
    : defaultPicture_(std::move(defaultPicture)),
      playParameters_(json{{"sig", "sig:Zm9vYmFyYmF6cXV4LXNpbS1yZWxheS1zaWduYXR1cmU"},
                           {"playKey", "k3y-0f-the-s1m-relay-play-sessio"},
                           {"relay", json::array({"127.0.0.1"})},
                           {"relayId", "relay-sim-7"}}) {}

void CameraModel::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
}

bool CameraModel::sleep(double seconds) {
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, std::chrono::duration<double>(seconds),
                              [this] { return stopping_; });
}

// ---- set-up and reads ----

void CameraModel::addCamera(const std::string& qid, json camera) {
    std::lock_guard lock(mutex_);
    std::string sn = camera.value("sn", "");
    if (!settings_.count(sn)) settings_[sn] = defaultSettings(sn);
    cameras_[qid].push_back(std::move(camera));
}

std::vector<json> CameraModel::cameras(const std::string& qid) const {
    std::lock_guard lock(mutex_);
    auto it = cameras_.find(qid);
    return it == cameras_.end() ? std::vector<json>{} : it->second;
}

void CameraModel::removeCamera(const std::string& qid, const std::string& sn) {
    std::lock_guard lock(mutex_);
    auto it = cameras_.find(qid);
    if (it == cameras_.end()) return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const json& c) { return c.value("sn", "") == sn; }),
               list.end());
}

void CameraModel::setCameraState(const std::string& sn, int state) {
    std::lock_guard lock(mutex_);
    for (auto& [qid, list] : cameras_) {
        for (auto& c : list) {
            if (c.value("sn", "") == sn) c["state"] = state;
        }
    }
}

void CameraModel::setCameraSettings(const std::string& sn, json data) {
    std::lock_guard lock(mutex_);
    settings_[sn] = std::move(data);
}

json CameraModel::cameraSettings(const std::string& sn) const {
    std::lock_guard lock(mutex_);
    auto it = settings_.find(sn);
    return it == settings_.end() ? json(nullptr) : it->second;
}

void CameraModel::setFirmwareOffer(const std::string& sn, json offer) {
    std::lock_guard lock(mutex_);
    firmware_[sn] = std::move(offer);
}

void CameraModel::addPendingCamera(const std::string& ts, json camera) {
    std::lock_guard lock(mutex_);
    pendingBinds_[ts] = std::move(camera);
}

void CameraModel::addPendingCamera(const std::string& ts, const std::string& sn) {
    addPendingCamera(ts, newCamera(sn));
}

void CameraModel::pairNewCameras(std::string snPrefix) {
    std::lock_guard lock(mutex_);
    newCameraPrefix_ = std::move(snPrefix);
}

void CameraModel::setPlayParameters(json parameters) {
    std::lock_guard lock(mutex_);
    playParameters_ = std::move(parameters);
}

void CameraModel::addEvent(const std::string& sn, SimEvent event) {
    std::lock_guard lock(mutex_);
    events_[sn].push_back(std::move(event));
}

std::vector<SimEvent> CameraModel::events(const std::string& sn) const {
    std::lock_guard lock(mutex_);
    auto it = events_.find(sn);
    return it == events_.end() ? std::vector<SimEvent>{} : it->second;
}

std::set<std::string> CameraModel::collected(const std::string& qid) const {
    std::lock_guard lock(mutex_);
    auto it = collected_.find(qid);
    return it == collected_.end() ? std::set<std::string>{} : it->second;
}

std::set<std::string> CameraModel::authorizedUsers(const std::string& sn) const {
    std::lock_guard lock(mutex_);
    auto it = authorized_.find(sn);
    return it == authorized_.end() ? std::set<std::string>{} : it->second;
}

std::vector<json> CameraModel::feedback() const {
    std::lock_guard lock(mutex_);
    return feedback_;
}

void CameraModel::scriptCommand(CommandScript script) {
    std::lock_guard lock(mutex_);
    commandScripts_.push_back(std::move(script));
}

void CameraModel::setPushDelivery(PushDelivery delivery) {
    std::lock_guard lock(mutex_);
    delivery_ = std::move(delivery);
}

std::vector<json> CameraModel::commandAnswers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

// ---- lookups (mutex held) ----

json* CameraModel::findCamera(const std::string& qid, const std::string& sn) {
    auto it = cameras_.find(qid);
    if (it == cameras_.end()) return nullptr;
    for (auto& c : it->second) {
        if (c.value("sn", "") == sn) return &c;
    }
    return nullptr;
}

json* CameraModel::findAnyCamera(const std::string& sn) {
    for (auto& [qid, list] : cameras_) {
        for (auto& c : list) {
            if (c.value("sn", "") == sn) return &c;
        }
    }
    return nullptr;
}

std::vector<json> CameraModel::publicCameras() const {
    std::vector<json> out;
    std::set<std::string> seen;
    for (const auto& [qid, list] : cameras_) {
        for (const auto& c : list) {
            std::string sn = c.value("sn", "");
            // A member's listing of a shared camera is not its owner's.
            if (c.value("public", 0) == 1 && c.value("role", 0) == 0 && seen.insert(sn).second) {
                out.push_back(c);
                if (!pictureHost_.empty() && !c.contains("imageUrl")) {
                    out.back()["imageUrl"] = pictureHost_ + "/head/" + qid + ".bmp";
                }
                // The owner's name is the account's, as it reads now.
                const std::string name = nickname_ ? nickname_(qid) : std::string();
                if (!name.empty() && !c.contains("nickName")) out.back()["nickName"] = name;
            }
        }
    }
    return out;
}

void CameraModel::setPictureHost(std::string base) {
    std::lock_guard lock(mutex_);
    pictureHost_ = std::move(base);
}

void CameraModel::setNicknames(std::function<std::string(const std::string&)> nickname) {
    std::lock_guard lock(mutex_);
    nickname_ = std::move(nickname);
}

std::string CameraModel::nickname(const std::string& qid) const {
    std::function<std::string(const std::string&)> lookup;
    {
        std::lock_guard lock(mutex_);
        lookup = nickname_;
    }
    return lookup ? lookup(qid) : std::string();
}

void CameraModel::setMemberPlayWatcher(
    std::function<void(const std::string&, const std::string&)> watcher) {
    std::lock_guard lock(mutex_);
    memberPlayWatcher_ = std::move(watcher);
}

void CameraModel::setSettingWatcher(
    std::function<void(const std::string&, const std::string&, int64_t)> watcher) {
    std::lock_guard lock(mutex_);
    settingWatcher_ = std::move(watcher);
}

json CameraModel::publicPage(const json& parad) const {
    // The discover lists count pages from 0: sort type 1 is the most viewed first, any
    // other the most recently published first; equal keys keep the listing order.
    const int64_t page = number(parad, "page").value_or(0);
    const int64_t sortType = number(parad, "sortType").value_or(0);
    if (page < 0) return reply(kBadParameters, "参数错误");
    std::vector<json> all = publicCameras();
    if (sortType == 1) {
        std::stable_sort(all.begin(), all.end(), [](const json& a, const json& b) {
            return a.value("viewNum", int64_t(0)) > b.value("viewNum", int64_t(0));
        });
    } else {
        std::stable_sort(all.begin(), all.end(), [](const json& a, const json& b) {
            return a.value("createTime", std::string()) > b.value("createTime", std::string());
        });
    }
    json devices = json::array();
    for (size_t i = size_t(page) * kPageSize; i < all.size() && i < size_t(page + 1) * kPageSize;
         ++i) {
        devices.push_back(all[i]);
    }
    json out = reply(0, "ok");
    out["devices"] = devices;
    return out;
}

json CameraModel::publication(const std::string& path, const json& parad, const std::string& qid) {
    auto sn = text(parad, "sn");
    if (!sn) return reply(kBadParameters, "参数错误");
    if (path == "/public/getPublicInfo") {
        // The owner reads the details of a camera whatever its state; others only public ones.
        json* camera = findCamera(qid, *sn);
        if (!camera) {
            camera = findAnyCamera(*sn);
            if (camera && camera->value("public", 0) != 1) camera = nullptr;
        }
        if (!camera) return reply(kNoSuchCamera, "摄像机不存在");
        json out = *camera;
        out["errorCode"] = 0;
        out["errorMsg"] = "ok";
        return out;
    }
    json* camera = findCamera(qid, *sn);
    if (!camera) return reply(kNoSuchCamera, "摄像机不存在");
    if (path == "/public/removePublic") {
        (*camera)["public"] = 0;
        return reply(0, "已取消公开");
    }
    auto title = text(parad, "titlePub");
    auto location = text(parad, "locationPub");
    if (!title || !location || !number(parad, "category")) {
        return reply(kBadParameters, "参数错误");
    }
    if (camera->value("public", 0) == 1) return reply(kAlreadyPublic, "摄像机已公开");
    (*camera)["public"] = 1;
    (*camera)["titlePub"] = *title;
    (*camera)["locationPub"] = *location;
    (*camera)["createTime"] = nowText();
    (*camera)["publicTime"] = 0;
    (*camera)["viewNum"] = 0;
    return reply(0, "公开成功");
}

json CameraModel::play(const std::string& path, json& camera, const std::string& sn,
                       bool& memberPlay) {
    if (camera.value("state", 0) != 1) return reply(kOffline, "摄像机离线了");
    json out = reply(0, "ok");
    for (auto& [k, v] : playParameters_.items()) out[k] = v;
    out["resolution"] = settingsOf(sn).value("resolution", 0);
    if (path == "/public/play") {
        // Each play handed out is one more view, on every listing of the public camera.
        for (auto& [owner, list] : cameras_) {
            for (auto& c : list) {
                if (c.value("sn", "") == sn && c.value("public", 0) == 1) {
                    const json& was = c["viewNum"];
                    c["viewNum"] = (was.is_number_integer() ? was.get<int64_t>() : 0) + 1;
                }
            }
        }
    } else {
        memberPlay = camera.value("role", 0) == 1;
    }
    return out;
}

json CameraModel::settingsOf(const std::string& sn) {
    auto it = settings_.find(sn);
    if (it == settings_.end()) it = settings_.emplace(sn, defaultSettings(sn)).first;
    return it->second;
}

// ---- delivery ----

bool CameraModel::deliver(const Caller& caller, const json& message) {
    PushDelivery delivery;
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(message);
        delivery = delivery_;
    }
    return delivery && delivery(caller.sid, caller.pushKey, message);
}

json CameraModel::command(const json& parad, const Caller& caller, Later& later) {
    auto sn = text(parad, "sn");
    auto name = text(parad, "command");
    if (!sn || !name) return reply(kBadParameters, "参数错误");
    CommandScript script;
    json out = reply(0, "ok");
    json value;
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        if (!commandScripts_.empty()) {
            script = commandScripts_.front();
            if (commandScripts_.front().times > 0 && --commandScripts_.front().times == 0) {
                commandScripts_.pop_front();
            }
        }
        if (script.refuse) return reply(*script.refuse, "scripted refusal");
        json* camera = findCamera(caller.qid, *sn);
        if (!camera) return reply(kNoSuchCamera, "摄像机不存在");
        if (camera->value("state", 0) != 1) return reply(kOffline, "摄像机离线了");
        value = json{{"command", *name}, {"errorCode", script.answerErrorCode}};
        if (*name == "getInfo") {
            json settings = settingsOf(*sn);
            value["data"] = settings;
            out["settings"] = json{{"sn", *sn}, {"value", json{{"data", settings}}}};
        } else if (*name == "setDevice") {
            auto key = text(parad, "key");
            auto v = number(parad, "value");
            if (!key || !v) return reply(kBadParameters, "参数错误");
            if (script.answerErrorCode == 0) {
                settings_[*sn][*key] = *v;
                if (settingWatcher_) {
                    changed = [watcher = settingWatcher_, sn = *sn, key = *key, v = *v] {
                        watcher(sn, key, v);
                    };
                }
            }
            value["key"] = *key;
            value["value"] = *v;
        }
    }
    if (changed) changed();
    if (script.replyWithoutErrorCode) out.erase("errorCode");
    auto taskid = text(parad, "taskid");
    if (!taskid) return out;
    value["taskid"] = *taskid;
    const json message{{"sn", *sn}, {"type", 4}, {"value", value}};
    for (int i = 0; i < script.before; ++i) deliver(caller, message);
    if (script.after > 0) {
        later.push_back([this, caller, message, script] {
            if (script.afterDelaySeconds > 0 && !sleep(script.afterDelaySeconds)) return;
            if (script.beforeAnswers) script.beforeAnswers();
            for (int i = 0; i < script.after; ++i) deliver(caller, message);
        });
    }
    return out;
}

// ---- paths ----

std::optional<json> CameraModel::answer(const std::string& path, const json& parad,
                                        const Caller& caller, Later& later) {
    if (path == "/app/cmd") return command(parad, caller, later);

    std::unique_lock lock(mutex_);
    const std::string& qid = caller.qid;
    if (path == "/app/getIpcList") {
        json out = reply(0, "ok");
        out["devices"] = cameras_.count(qid) ? json(cameras_[qid]) : json::array();
        return out;
    }
    if (path == "/public/getPublicList" && parad.contains("sortType")) {
        return publicPage(parad);
    }
    if (path == "/public/createPublic" || path == "/public/removePublic" ||
        path == "/public/getPublicInfo") {
        return publication(path, parad, qid);
    }
    if (path == "/public/getPublicList") {
        int64_t page = std::max<int64_t>(1, number(parad, "page").value_or(1));
        std::vector<json> all = publicCameras();
        json commons = json::array(), collected = json::array();
        for (size_t i = size_t(page - 1) * kCollectionPageSize;
             i < all.size() && i < size_t(page) * kCollectionPageSize; ++i) {
            commons.push_back(all[i]);
        }
        for (const auto& c : all) {
            if (collected_[qid].count(c.value("sn", ""))) collected.push_back(c);
        }
        json out = reply(0, "ok");
        out["commons"] = commons;
        out["collected"] = collected;
        return out;
    }
    if (path == "/app/bind") {
        auto ts = text(parad, "ts");
        if (!ts) return reply(kBadParameters, "参数错误");
        auto it = pendingBinds_.find(*ts);
        if (it == pendingBinds_.end() && !newCameraPrefix_.empty() && !boundStamps_.count(*ts)) {
            char number[16];
            std::snprintf(number, sizeof number, "%02d", ++newCameras_);
            it = pendingBinds_.emplace(*ts, newCamera(newCameraPrefix_ + number)).first;
        }
        if (it == pendingBinds_.end()) return reply(2002, "摄像机尚未连接");
        json camera = it->second;
        pendingBinds_.erase(it);
        boundStamps_.insert(*ts);
        std::string sn = camera.value("sn", "");
        if (!settings_.count(sn)) settings_[sn] = defaultSettings(sn);
        cameras_[qid].push_back(camera);
        json out = reply(0, "ok");
        for (auto& [k, v] : camera.items()) out[k] = v;
        return out;
    }
    if (path == "/app/feedback") {
        feedback_.push_back(parad);
        return reply(0, "感谢您的反馈");
    }
    if (path == "/app/getServerTime") {
        json out = reply(0, "ok");
        out["time"] = nowMillis();
        return out;
    }
    if (path == "/app/authlist") {
        json users = json::array();
        for (const auto& c : cameras_[qid]) {
            std::string sn = c.value("sn", "");
            for (const auto& u : authorized_[sn]) users.push_back({{"sn", sn}, {"username", u}});
        }
        json out = reply(0, "ok");
        out["users"] = users;
        return out;
    }
    if (path == "/app/unauthorize") {
        auto user = text(inner(parad), "username");
        if (!user) return reply(kBadParameters, "参数错误");
        for (auto& [sn, users] : authorized_) users.erase(*user);
        return reply(0, "ok");
    }
    if (path == "/app/delusrevent") {
        for (const auto& c : cameras_[qid]) events_.erase(c.value("sn", ""));
        return reply(0, "ok");
    }
    if (path == "/app/account/event") {
        int64_t page = std::max<int64_t>(1, number(parad, "page").value_or(1));
        int64_t row = std::max<int64_t>(1, number(parad, "row").value_or(kPageSize));
        std::vector<json> all;
        for (const auto& c : cameras_[qid]) {
            std::string sn = c.value("sn", "");
            for (const auto& e : events_[sn]) {
                json j{{"type", e.type}, {"sn", sn}, {"title", c.value("title", "")}};
                j["createtime"] = e.createtime ? json(*e.createtime) : json(nullptr);
                all.push_back(j);
            }
        }
        // Newest first; an event without a time counts as the oldest.
        auto timeOf = [](const json& e) {
            return e["createtime"].is_number() ? e["createtime"].get<int64_t>() : int64_t(0);
        };
        std::stable_sort(all.begin(), all.end(),
                         [&](const json& a, const json& b) { return timeOf(a) > timeOf(b); });
        json events = json::array();
        for (size_t i = size_t((page - 1) * row); i < all.size() && i < size_t(page * row); ++i) {
            events.push_back(all[i]);
        }
        json out = reply(0, "ok");
        out["events"] = events;
        out["page"] = page;
        return out;
    }
    if (path == "/app/common/collectCamera" && parad.contains("parad")) {
        auto code = text(inner(parad), "verification");
        if (!code || code->empty()) return reply(kBadParameters, "参数错误");
        // A verification code names the public camera it unlocks.
        json* camera = findAnyCamera(*code);
        if (!camera) return reply(2003, "验证码无效");
        collected_[qid].insert(*code);
        return reply(0, "ok");
    }

    // Every other path is about one camera, named by "sn" (inside the nested object for
    // the nested paths).
    const bool isNested =
        path == "/app/authorize" || path == "/app/delevent" || path == "/app/delipcevent";
    const json params = isNested ? inner(parad) : parad;
    auto sn = text(params, "sn");
    static const std::set<std::string> kCameraPaths = {"/app/unbind",
                                                       "/app/getNewFirmware",
                                                       "/app/play",
                                                       "/public/play",
                                                       "/app/eventList",
                                                       "/app/getEventData",
                                                       "/app/modifyDeviceInfo",
                                                       "/public/updatePublicInfo",
                                                       "/app/upgradeIpc",
                                                       "/app/common/collectCamera",
                                                       "/app/common/uncollectCamera",
                                                       "/app/authorize",
                                                       "/app/delevent",
                                                       "/app/delipcevent"};
    if (!kCameraPaths.count(path)) return std::nullopt;
    if (!sn) return reply(kBadParameters, "参数错误");

    // Public paths reach any public camera; the others only the caller's own.
    const bool isPublic = path == "/public/play" || path == "/app/common/collectCamera" ||
                          path == "/app/common/uncollectCamera";
    json* camera = isPublic ? findAnyCamera(*sn) : findCamera(qid, *sn);
    if (!camera ||
        (isPublic && camera->value("public", 0) != 1 && path != "/app/common/uncollectCamera")) {
        return reply(kNoSuchCamera, "摄像机不存在");
    }

    if (path == "/app/unbind") {
        auto& list = cameras_[qid];
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const json& c) { return c.value("sn", "") == *sn; }),
                   list.end());
        json out = reply(0, "ok");
        out["data"] = base64(*sn);
        return out;
    }
    if (path == "/app/getNewFirmware") {
        json offer = firmware_.count(*sn) ? firmware_[*sn] : json{{"status", 0}};
        json out = reply(0, "ok");
        for (auto& [k, v] : offer.items()) out[k] = v;
        out["firmware"] = offer;
        return out;
    }
    if (path == "/app/play" || path == "/public/play") {
        bool memberPlay = false;
        json out = play(path, *camera, *sn, memberPlay);
        auto watcher = memberPlayWatcher_;
        lock.unlock();
        if (memberPlay && watcher) watcher(qid, *sn);
        return out;
    }
    if (path == "/app/eventList") {
        int64_t page = std::max<int64_t>(1, number(parad, "page").value_or(1));
        int64_t row = std::max<int64_t>(1, number(parad, "row").value_or(kPageSize));
        std::vector<SimEvent> list = events_[*sn];
        std::stable_sort(list.begin(), list.end(), [](const SimEvent& a, const SimEvent& b) {
            return a.createtime.value_or(0) > b.createtime.value_or(0);
        });
        json events = json::array();
        for (size_t i = size_t((page - 1) * row); i < list.size() && i < size_t(page * row); ++i) {
            json j{{"type", list[i].type}};
            j["createtime"] = list[i].createtime ? json(*list[i].createtime) : json(nullptr);
            events.push_back(j);
        }
        json out = reply(0, "ok");
        out["events"] = events;
        out["page"] = page;
        out["camera"] = *camera;
        return out;
    }
    if (path == "/app/getEventData" || path == "/app/delevent") {
        auto time = text(params, "time");
        auto type = text(params, "type");
        if (!time || !type) return reply(kBadParameters, "参数错误");
        auto& list = events_[*sn];
        auto it = std::find_if(list.begin(), list.end(), [&](const SimEvent& e) {
            return e.createtime && std::to_string(*e.createtime) == *time &&
                   std::to_string(e.type) == *type;
        });
        if (it == list.end()) return reply(2004, "事件不存在");
        json out = reply(0, "ok");
        if (path == "/app/getEventData") {
            out["data"] = base64(it->picture.empty() ? defaultPicture_ : it->picture);
        } else {
            list.erase(it);
        }
        return out;
    }
    if (path == "/app/delipcevent") {
        events_.erase(*sn);
        return reply(0, "ok");
    }
    if (path == "/app/modifyDeviceInfo") {
        auto title = text(params, "title");
        auto location = text(params, "location");
        if (!title || !location) return reply(kBadParameters, "参数错误");
        (*camera)["title"] = *title;
        (*camera)["location"] = *location;
        return reply(0, "ok");
    }
    if (path == "/public/updatePublicInfo") {
        if (auto t = text(params, "titlePub")) (*camera)["titlePub"] = *t;
        if (auto l = text(params, "locationPub")) (*camera)["locationPub"] = *l;
        return reply(0, "ok");
    }
    if (path == "/app/upgradeIpc") {
        // The path operation names the version "versionName", the camera manager "ver".
        if (!text(params, "md5") || !text(params, "url") ||
            (!text(params, "versionName") && !text(params, "ver"))) {
            return reply(kBadParameters, "参数错误");
        }
        (*camera)["status"] = 2;
        if (firmware_.count(*sn)) firmware_[*sn]["status"] = 2;
        return reply(0, "ok");
    }
    if (path == "/app/common/collectCamera") {
        collected_[qid].insert(*sn);
        return reply(0, "ok");
    }
    if (path == "/app/common/uncollectCamera") {
        collected_[qid].erase(*sn);
        return reply(0, "ok");
    }
    if (path == "/app/authorize") {
        auto user = text(params, "username");
        if (!user) return reply(kBadParameters, "参数错误");
        authorized_[*sn].insert(*user);
        return reply(0, "ok");
    }
    return std::nullopt;
}

}  // namespace sim
