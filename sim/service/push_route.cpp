#include "sim/service/push_route.h"

#include <algorithm>

#include "sim/push/push_server.h"

namespace sim {

PushDelivery deliverThrough(PushServer& push, double ackTimeoutSeconds) {
    return [&push, ackTimeoutSeconds](const std::string& sid, const std::string& pushKey,
                                      const nlohmann::json& message) {
        auto id = push.pushMessage(sid, message, pushKey);
        if (!id) return false;
        return push.waitFor(
            [&] {
                auto acks = push.acks();
                return std::find(acks.begin(), acks.end(), *id) != acks.end();
            },
            ackTimeoutSeconds);
    };
}

}  // namespace sim
