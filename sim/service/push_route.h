#pragma once

#include "sim/service/camera_model.h"

namespace sim {

class PushServer;

// Camera answers through the simulated push service: each message goes, encrypted with
// the session's push key, to the connections bound with the session id, and the delivery
// returns once the client has acknowledged it (so an answer sent "before the reply"
// reaches the client before the reply does), or false after `ackTimeoutSeconds`.
PushDelivery deliverThrough(PushServer& push, double ackTimeoutSeconds = 5.0);

}  // namespace sim
