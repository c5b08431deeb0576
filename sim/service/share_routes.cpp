/*
 * Answers the share paths from one shared State, in which a code leads to a camera and an sn leads
 * to that camera's share list. The constructor installs a handler per path, all ending in
 * State::answer(), which takes the lock once and lets its helpers run under it. Accepting a code
 * copies the camera into the member's list with role 1 and swaps the pending entry of the owner's
 * list for a member entry; ending a share takes both away again. The camera lists themselves live
 * in the server, where the role tells owner from member.
 */
#include "sim/service/share_routes.h"

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <random>

#include "sim/service/service_wire.h"

namespace sim {

namespace {

using nlohmann::json;

// Covers an unknown code and also a registered one whose owner no longer has the camera.
constexpr int kBadCode = 1201;
constexpr int kNoSuchShare = 1301;
constexpr int kOwnCamera = 1202;

// A missing key, a value that is not a string, an empty string and a p that is not an object all
// give nullopt, so callers have a single case to refuse.
std::optional<std::string> text(const json& p, const char* key) {
    if (!p.is_object() || !p.contains(key) || !p[key].is_string()) return std::nullopt;
    std::string s = p[key].get<std::string>();
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace

struct ShareRoutes::State {
    // Where a registered code leads: the owner's camera, or a camera given outright.
    struct Code {
        std::string owner;  // "" for a code added by hand
        std::string sn;
        // Null for a registered code: accept() reads the owner's record at that moment instead, so
        // the member gets the camera as it is then.
        json camera;
    };

    // Guards the fields below except server, which the constructor sets before it installs a
    // handler. It is not recursive, so the helpers called from answer() must not lock it again.
    mutable std::mutex mutex;
    ServiceServer* server = nullptr;
    std::map<std::string, json> shares;  // by sn
    std::map<std::string, Code> codes;
    std::vector<std::string> accepted;
    std::string nextCode;
    std::function<std::string(const std::string&)> headPicture;
    std::mt19937 rng{std::random_device{}()};

    // operator[] creates a null entry for a new sn, and setShares() may have stored something
    // other than an array; both become an empty array here, so callers can iterate and push.
    json& listOf(const std::string& sn) {
        json& l = shares[sn];
        if (!l.is_array()) l = json::array();
        return l;
    }

    std::optional<json> ownCamera(const std::string& qid, const std::string& sn) const {
        for (const json& c : server->cameras(qid)) {
            // A camera shared with the account has role 1, so a member does not pass for the
            // owner.
            if (c.value("sn", "") == sn && c.value("role", 0) == 0) return c;
        }
        return std::nullopt;
    }

    std::string freshCode() {
        // A preset code is given out once and then cleared, without the check against registered
        // codes.
        if (!nextCode.empty()) return std::exchange(nextCode, std::string());
        static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        std::string code;
        do {
            code.clear();
            // sizeof counts the closing null too, hence the minus one: 32 characters, so six draws
            // give 32^6, about 1.07 billion codes. A draw is repeated when the code is already
            // registered; the result itself enters codes only through "/share/updateShareCode".
            for (int i = 0; i < 6; ++i) code.push_back(letters[rng() % (sizeof letters - 1)]);
        } while (codes.count(code));
        return code;
    }

    json answer(const std::string& path, const json& p, const std::string& qid) {
        std::unique_lock lock(mutex);
        // These two paths come from members, so they must branch off before the owner check below,
        // which would refuse them. accept() gets the lock itself because it releases it for a
        // while.
        if (path == "/share/acceptShare") return accept(p, qid, lock);
        if (path == "/share/cancleOwnerShare") return leave(p, qid, lock);
        auto sn = text(p, "sn");
        if (!sn) return reply(kBadParameters, "参数错误");
        // The owner's paths: only the camera's owner may read or change its shares.
        if (!ownCamera(qid, *sn)) return reply(kNoSuchCamera, "摄像机不存在");
        if (path == "/share/getIpcShareList") {
            json out = reply(0, "ok");
            out["shares"] = listOf(*sn);
            return out;
        }
        if (path == "/share/getShareCode") {
            json out = reply(0, "ok");
            out["shareCode"] = freshCode();
            return out;
        }
        auto code = text(p, "shareCode");
        if (path == "/share/updateShareCode") {
            if (!code) return reply(kBadParameters, "参数错误");
            codes[*code] = Code{qid, *sn, nullptr};
            // The pending entry has no "sqid" yet; its "shareCode" is what accept() and
            // "/share/delShareCode" find it by.
            listOf(*sn).push_back({{"accept", 0}, {"shareCode", *code}});
            return reply(0, "邀请已发送");
        }
        if (path == "/share/delShareCode") {
            if (!code) return reply(kBadParameters, "参数错误");
            codes.erase(*code);
            return removeWhere(*sn, "shareCode", *code) ? reply(0, "邀请已撤回")
                                                        : reply(kNoSuchShare, "没有这个分享");
        }
        if (path == "/share/cancleShare") {
            // An empty "sqid" names no member; only a request without one ends every share.
            const bool named = p.is_object() && p.contains("sqid");
            // A "sqid" that is not a string becomes "" and is refused below like an empty one,
            // rather than ending every share.
            const std::string sqid =
                named && p["sqid"].is_string() ? p["sqid"].get<std::string>() : "";
            if (!named) {
                // The camera alone: every share of it ends.
                for (const json& e : listOf(*sn)) dropMember(*sn, e.value("sqid", ""), lock);
                listOf(*sn) = json::array();
                return reply(0, "ok");
            }
            // The entry must go first: its absence shows that sqid is no member, and then no
            // camera is dropped.
            if (sqid.empty() || !removeWhere(*sn, "sqid", sqid)) {
                return reply(kNoSuchShare, "没有这个分享");
            }
            dropMember(*sn, sqid, lock);
            return reply(0, "ok");
        }
        return reply(404, "unknown path");
    }

    // Removes the first match only and returns at once, since erase() invalidates the iterator.
    // False means that no entry had this string under key.
    bool removeWhere(const std::string& sn, const char* key, const std::string& wanted) {
        json& l = listOf(sn);
        for (auto it = l.begin(); it != l.end(); ++it) {
            if (it->contains(key) && (*it)[key].is_string() && (*it)[key] == wanted) {
                l.erase(it);
                return true;
            }
        }
        return false;
    }

    // Takes the shared camera out of the member's list.
    void dropMember(const std::string& sn, const std::string& member,
                    std::unique_lock<std::mutex>&) {
        if (member.empty()) return;
        for (const json& c : server->cameras(member)) {
            // Role 1 is required so that an account's own camera with the same sn stays in its
            // list.
            if (c.value("sn", "") == sn && c.value("role", 0) == 1) {
                server->model().removeCamera(member, sn);
                return;
            }
        }
    }

    json accept(const json& p, const std::string& qid, std::unique_lock<std::mutex>& lock) {
        auto code = text(p, "shareCode");
        if (!code) return reply(kBadParameters, "参数错误");
        auto it = codes.find(*code);
        if (it == codes.end()) return reply(kBadCode, "分享码无效");
        // A copy, because the map entry is erased below while owner and sn are still needed. The
        // refusals that follow come before the erase, so a refused attempt leaves the code usable.
        Code found = it->second;
        json camera = found.camera;
        if (!found.owner.empty()) {
            if (found.owner == qid) return reply(kOwnCamera, "不能接受自己的分享");
            auto owned = ownCamera(found.owner, found.sn);
            if (!owned) return reply(kBadCode, "分享码无效");
            camera = *owned;
        }
        // A code is good for one account.
        codes.erase(it);
        accepted.push_back(*code);
        camera["role"] = 1;
        const std::string sn = camera.value("sn", "");
        bool listed = false;
        // An account that already lists this sn does not get the camera a second time.
        for (const json& c : server->cameras(qid)) listed = listed || c.value("sn", "") == sn;
        if (!listed) server->addCamera(qid, camera);
        if (!found.owner.empty()) {
            removeWhere(sn, "shareCode", *code);
            json entry{{"sqid", qid},
                       {"accept", 1},
                       {"totleNum", 0},
                       {"lastTime", ""},
                       {"acceptTime", nowText()},
                       {"imgUrl", ""},
                       {"shareCode", *code}};
            // The nickname and picture lookups run without the lock, so a callback that enters
            // ShareRoutes does not deadlock. The callback is copied first because
            // setHeadPictures() may replace it meanwhile, and the list is looked up afresh after
            // relocking because other requests may have changed it.
            auto head = headPicture;
            lock.unlock();
            const std::string name = server->model().nickname(qid);
            const std::string picture = head ? head(qid) : std::string();
            lock.lock();
            if (!name.empty()) entry["nickName"] = name;
            if (!picture.empty()) entry["imgUrl"] = picture;
            listOf(sn).push_back(entry);
        }
        json out = camera;
        out["errorCode"] = 0;
        out["errorMsg"] = "ok";
        return out;
    }

    // A member started playing the camera: the owner's list shows when and how often.
    void recordView(const std::string& qid, const std::string& sn) {
        std::lock_guard lock(mutex);
        // Uses find() rather than listOf(), so playing a camera that was never shared leaves no
        // empty list behind.
        auto it = shares.find(sn);
        if (it == shares.end() || !it->second.is_array()) return;
        for (json& e : it->second) {
            // Pending entries give null here, which differs from any qid, so only this member's
            // entry is counted.
            if (!e.is_object() || e.value("sqid", json()) != qid) continue;
            const json& count = e["totleNum"];
            // A missing or non-integer total counts as 0: the first play gives 1, and a total of 4
            // becomes 5.
            e["totleNum"] = (count.is_number_integer() ? count.get<int64_t>() : 0) + 1;
            e["lastTime"] = nowText();
        }
    }

    json leave(const json& p, const std::string& qid, std::unique_lock<std::mutex>& lock) {
        auto sn = text(p, "sn");
        if (!sn) return reply(kBadParameters, "参数错误");
        // The result is ignored: leaving a share that is not listed still answers ok.
        removeWhere(*sn, "sqid", qid);
        dropMember(*sn, qid, lock);
        return reply(0, "ok");
    }
};

ShareRoutes::ShareRoutes(ServiceServer& server) : state_(std::make_shared<State>()) {
    state_->server = &server;
    // The handlers hold only a weak reference, so they do not keep the state alive once
    // ShareRoutes is gone; a request then gets errorCode 500. A request already running holds a
    // shared reference until it has answered.
    std::weak_ptr<State> weak = state_;
    for (const char* path : {"/share/getIpcShareList", "/share/getShareCode",
                             "/share/updateShareCode", "/share/delShareCode", "/share/cancleShare",
                             "/share/acceptShare", "/share/cancleOwnerShare"}) {
        server.setHandler(path, [weak, path = std::string(path)](const ServiceRequestRecord& r,
                                                                 const std::string& qid) {
            auto state = weak.lock();
            if (!state) return reply(500, "share routes gone");
            return state->answer(path, r.parad, qid);
        });
    }
    server.model().setMemberPlayWatcher([weak](const std::string& qid, const std::string& sn) {
        if (auto state = weak.lock()) state->recordView(qid, sn);
    });
}

ShareRoutes::~ShareRoutes() = default;

void ShareRoutes::addShareCode(const std::string& code, nlohmann::json camera) {
    std::lock_guard lock(state_->mutex);
    // Read before the record is moved away. The empty owner makes accept() use this record as it
    // stands and skip the owner's share list.
    const std::string sn = camera.value("sn", "");
    state_->codes[code] = State::Code{"", sn, std::move(camera)};
}

std::vector<std::string> ShareRoutes::accepted() const {
    std::lock_guard lock(state_->mutex);
    return state_->accepted;
}

void ShareRoutes::setShares(const std::string& sn, nlohmann::json shares) {
    std::lock_guard lock(state_->mutex);
    state_->shares[sn] = std::move(shares);
}

nlohmann::json ShareRoutes::shares(const std::string& sn) const {
    std::lock_guard lock(state_->mutex);
    // Looks up without inserting, so an unknown sn gives an empty array and stays unknown.
    auto it = state_->shares.find(sn);
    return it == state_->shares.end() || !it->second.is_array() ? nlohmann::json::array()
                                                                : it->second;
}

void ShareRoutes::setNextCode(std::string code) {
    std::lock_guard lock(state_->mutex);
    state_->nextCode = std::move(code);
}

void ShareRoutes::setHeadPictures(std::function<std::string(const std::string&)> headPicture) {
    std::lock_guard lock(state_->mutex);
    state_->headPicture = std::move(headPicture);
}

}  // namespace sim
