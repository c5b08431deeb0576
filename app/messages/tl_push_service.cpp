#include "app/messages/tl_push_service.h"

#include "app/foundation/ov_write_file_tool.h"
#include "app/messages/push_engine.h"
#include "app/messages/push_messages.h"
#include "platform/foundation/reset.h"

TLPushService::TLPushService() = default;

TLPushService& TLPushService::sharedTLPushService() {
    // Never destroyed: its queue may be inside a run when the process exits.
    static TLPushService* instance = [] {
        auto* s = new TLPushService;
        platform::registerResetHook("TLPushService", [] { TLPushService::resetForTesting(); });
        return s;
    }();
    return *instance;
}

void TLPushService::startPushService(const std::optional<std::string>& pushKey,
                                     const std::optional<std::string>& sid) {
    OVWriteFileTool::writeFile("\ttype=6\tstatus=1\n");
    push::push_set_key(pushKey.value_or(std::string()));
    if (sid) {
        push::push_set_identifier(std::string_view(*sid));
    } else {
        push::push_set_identifier(std::nullopt);
    }
    push::push_set_callback(push_on_event, nullptr);
    uint64_t run = push::push_register_run();
    q_.async([run] { push::ipc_push_handler_thread(run); });
}

void TLPushService::stopPushService() {
    OVWriteFileTool::writeFile("\ttype=6\tstatus=2\n");
    push::push_request_stop();
}

void TLPushService::waitUntilIdle() {
    q_.sync([] {});
}

void TLPushService::resetForTesting() {
    TLPushService& s = sharedTLPushService();
    push::push_request_stop();
    s.waitUntilIdle();
    push::push_engine_reset_for_testing();
}
