#pragma once

// The share paths of the simulated service, one state across every account: an owner asks
// for a code ("/share/getShareCode") and registers it ("/share/updateShareCode"), which
// puts a pending invitation in the camera's share list; another account accepts the code
// ("/share/acceptShare") and from then on lists the camera as shared (role 1) while the
// owner's list ("/share/getIpcShareList") shows it as a member. The owner withdraws an
// invitation ("/share/delShareCode") or ends a member's share ("/share/cancleShare"), and
// a member leaves one ("/share/cancleOwnerShare"); an ended share drops the camera from
// the member's next list. A member's plays of the camera count as views in the owner's
// list (last time and total); members are listed under the nicknames of the server's
// camera model. Installs itself through the server's path handlers; scripts of
// the server still apply on top.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/service/service_server.h"

namespace sim {

class ShareRoutes {
  public:
    explicit ShareRoutes(ServiceServer& server);
    ~ShareRoutes();
    ShareRoutes(const ShareRoutes&) = delete;
    ShareRoutes& operator=(const ShareRoutes&) = delete;

    // A code handed out for `camera` (a camera record of the list's shape) by an owner
    // the service does not know.
    void addShareCode(const std::string& code, nlohmann::json camera);
    // The codes accepted so far, oldest first.
    std::vector<std::string> accepted() const;

    // A camera's share list as "/share/getIpcShareList" hands it out.
    void setShares(const std::string& sn, nlohmann::json shares);
    nlohmann::json shares(const std::string& sn) const;
    // The next code "/share/getShareCode" hands out (made up when none is set).
    void setNextCode(std::string code);
    // The head-picture address a member is listed with ("" leaves the empty address).
    void setHeadPictures(std::function<std::string(const std::string& qid)> headPicture);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sim
