// Event list replies ("/app/eventList", "/app/account/event") as the records the event
// screens read: the first byte says whether events carry their camera; the rest is the
// reply's JSON.

#include "app/model/ov_device_info.h"
#include "app/model/ov_event_info.h"
#include "app/service/ov_event_list_reader.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    fuzz::Input in(data, size);
    const bool withCamera = in.takeBool();
    auto reply = platform::Value::fromJson(in.restText());
    if (!reply) return 0;
    const OVEventListRecord r = eventListRecord(*reply, withCamera);
    // Never null, and never more events than the reply holds elements.
    if (!r.camera || r.eventList.size() > (*reply)["events"].elements().size()) __builtin_trap();
    for (const auto& event : r.eventList) {
        if (!event || (withCamera && !event->camera())) __builtin_trap();
        event->snapshot();
    }
    r.camera->snapshot();
    r.record.toJson();
    return 0;
}
