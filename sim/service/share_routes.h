#pragma once

// The share paths of the simulated service that accepting an invitation needs: share codes
// handed out by an owner, and "/share/acceptShare", which gives the accepting account the
// camera behind a code (answered with the camera's keys at the top level, as the service
// does). Header-only: it installs itself through the server's path handlers.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/service/service_server.h"

namespace sim {

class ShareRoutes {
  public:
    explicit ShareRoutes(ServiceServer& server) : state_(std::make_shared<State>()) {
        std::weak_ptr<State> weak = state_;
        ServiceServer* s = &server;
        server.setHandler("/share/acceptShare",
                          [weak, s](const ServiceRequestRecord& r, const std::string& qid) {
                              auto state = weak.lock();
                              if (!state) return answer(500, "share routes gone");
                              return state->accept(*s, r, qid);
                          });
    }

    // A code an owner handed out for `camera` (a camera record of the list's shape).
    void addShareCode(const std::string& code, nlohmann::json camera) {
        std::lock_guard lock(state_->mutex);
        state_->codes[code] = std::move(camera);
    }
    // The codes accepted so far, oldest first.
    std::vector<std::string> accepted() const {
        std::lock_guard lock(state_->mutex);
        return state_->accepted;
    }

  private:
    static nlohmann::json answer(int code, const std::string& message) {
        return {{"errorCode", code}, {"errorMsg", message}};
    }

    struct State {
        std::mutex mutex;
        std::map<std::string, nlohmann::json> codes;
        std::vector<std::string> accepted;

        nlohmann::json accept(ServiceServer& server, const ServiceRequestRecord& r,
                              const std::string& qid) {
            if (!r.parad.contains("shareCode") || !r.parad["shareCode"].is_string() ||
                r.parad["shareCode"].get<std::string>().empty()) {
                return answer(1001, "参数错误");
            }
            const std::string code = r.parad["shareCode"].get<std::string>();
            nlohmann::json camera;
            {
                std::lock_guard lock(mutex);
                auto it = codes.find(code);
                if (it == codes.end()) return answer(1201, "分享码无效");
                camera = it->second;
                // A code is good for one account.
                codes.erase(it);
                accepted.push_back(code);
            }
            camera["role"] = 1;
            server.addCamera(qid, camera);
            nlohmann::json out = camera;
            out["errorCode"] = 0;
            out["errorMsg"] = "ok";
            return out;
        }
    };
    std::shared_ptr<State> state_;
};

}  // namespace sim
