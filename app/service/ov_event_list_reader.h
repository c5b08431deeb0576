#pragma once

// The record the event lists ("/app/eventList", "/app/account/event") build from a reply;
// withCamera gives each event the camera its object names ("sn", "title").

#include "app/service/ov_path_records.h"

OVEventListRecord eventListRecord(const platform::Dict& reply, bool withCamera);
