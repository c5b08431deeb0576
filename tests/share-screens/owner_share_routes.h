/*
 * Keeps one in-memory share list per camera serial and answers five share paths from it; every
 * handler works on the same State and holds its mutex for the whole call. The handlers keep only a
 * weak pointer, so once this object is destroyed they answer error 500 instead of reaching freed
 * memory. A test seeds the lists and the next code through the setters, lets the client make its
 * requests, and reads the result back with shares(). Handing out a code records nothing: a pending
 * entry appears only when a code is registered. Invitations are then removed by shareCode and
 * members by sqid.
 */
#pragma once

// The owner's side of sharing on the simulated service: each camera's share list (members
// and invitations not yet accepted), share codes handed out and registered, invitations
// withdrawn and members dropped. Installs itself through the server's path handlers;
// scripts of the server still apply on top.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/service/service_server.h"

namespace sharetest {

class OwnerShareRoutes {
  public:
    explicit OwnerShareRoutes(sim::ServiceServer& server) : state_(std::make_shared<State>()) {
        std::weak_ptr<State> weak = state_;
        auto route = [&](const char* path, nlohmann::json (State::*fn)(const nlohmann::json&)) {
            server.setHandler(path,
                              [weak, fn](const sim::ServiceRequestRecord& r,
                                         const std::string&) -> nlohmann::json {
                                  auto state = weak.lock();
                                  if (!state) return {{"errorCode", 500}, {"errorMsg", "gone"}};
                                  // Held across the whole call, so the State methods must not lock
                                  // the mutex themselves; std::mutex is not recursive.
                                  std::lock_guard lock(state->mutex);
                                  return (state.get()->*fn)(r.parad);
                              });
        };
        route("/share/getIpcShareList", &State::list);
        route("/share/getShareCode", &State::code);
        route("/share/updateShareCode", &State::registerCode);
        route("/share/delShareCode", &State::withdraw);
        route("/share/cancleShare", &State::drop);
    }

    void setShares(const std::string& sn, nlohmann::json shares) {
        std::lock_guard lock(state_->mutex);
        state_->shares[sn] = std::move(shares);
    }
    nlohmann::json shares(const std::string& sn) const {
        std::lock_guard lock(state_->mutex);
        auto it = state_->shares.find(sn);
        // Returns a copy, and looks up with find() so that asking about an unknown camera creates
        // no entry.
        return it == state_->shares.end() ? nlohmann::json::array() : it->second;
    }
    // The next code handed out.
    void setNextCode(std::string code) {
        std::lock_guard lock(state_->mutex);
        state_->nextCode = std::move(code);
    }

  private:
    static nlohmann::json ok() { return {{"errorCode", 0}, {"errorMsg", "ok"}}; }
    static std::string sn(const nlohmann::json& p) {
        return p.contains("sn") && p["sn"].is_string() ? p["sn"].get<std::string>() : "";
    }

    struct State {
        std::mutex mutex;
        std::map<std::string, nlohmann::json> shares;
        std::string nextCode = "CODE1";

        nlohmann::json& listOf(const nlohmann::json& p) {
            // operator[] creates a null entry for a new camera, which then becomes an array so
            // that callers can append to it or walk it. Requests without a string sn share the
            // entry under the empty key.
            auto& l = shares[sn(p)];
            if (!l.is_array()) l = nlohmann::json::array();
            return l;
        }
        nlohmann::json list(const nlohmann::json& p) {
            nlohmann::json out = ok();
            out["shares"] = listOf(p);
            return out;
        }
        nlohmann::json code(const nlohmann::json&) {
            nlohmann::json out = ok();
            out["shareCode"] = nextCode;
            return out;
        }
        nlohmann::json registerCode(const nlohmann::json& p) {
            listOf(p).push_back({{"accept", 0}, {"shareCode", p.value("shareCode", "")}});
            return ok();
        }
        nlohmann::json removeWhere(const nlohmann::json& p, const char* key) {
            auto& l = listOf(p);
            const std::string wanted = p.value(key, "");
            for (auto it = l.begin(); it != l.end(); ++it) {
                // Only the first match is removed, and returning at once keeps the erased iterator
                // out of use. An entry lacking the key does not match, even when the request lacks
                // it too and the wanted value is empty.
                if (it->contains(key) && (*it)[key] == wanted) {
                    l.erase(it);
                    return ok();
                }
            }
            return {{"errorCode", 1301}, {"errorMsg", "没有这个分享"}};
        }
        nlohmann::json withdraw(const nlohmann::json& p) { return removeWhere(p, "shareCode"); }
        nlohmann::json drop(const nlohmann::json& p) { return removeWhere(p, "sqid"); }
    };
    std::shared_ptr<State> state_;
};

}  // namespace sharetest
