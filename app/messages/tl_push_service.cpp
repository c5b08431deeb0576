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
    const std::string key = pushKey.value_or(std::string());
    std::optional<std::string_view> identifier;
    if (sid) identifier = *sid;
    // A link bound under another session (a sign-in after a session failure) would keep
    // the old id until it happened to drop, and the new session's answers and alarms
    // would never reach us: end it, and the runs queued behind it, so that the run queued
    // here binds at once. The same session leaves the running link alone.
    if (push::push_session_differs(key, identifier)) push::push_request_stop();
    push::push_set_key(key);
    push::push_set_identifier(identifier);
    push::push_set_callback(push_on_event, nullptr);
    uint64_t run = push::push_register_run();
    q_.async([run] { push::ipc_push_handler_thread(run); });
    record(Event{Event::Kind::Start, pushKey.value_or(std::string()), sid.value_or(std::string())});
}

void TLPushService::stopPushService() {
    OVWriteFileTool::writeFile("\ttype=6\tstatus=2\n");
    push::push_request_stop();
    record(Event{Event::Kind::Stop, {}, {}});
}

void TLPushService::record(Event event) {
    std::function<void(const Event&)> observer;
    {
        std::lock_guard lock(mutex_);
        running_ = event.kind == Event::Kind::Start;
        events_.push_back(event);
        observer = observer_;
    }
    if (observer) observer(event);
}

bool TLPushService::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::vector<TLPushService::Event> TLPushService::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void TLPushService::setEventObserver(std::function<void(const Event&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void TLPushService::waitUntilIdle() {
    q_.sync([] {});
}

void TLPushService::resetForTesting() {
    TLPushService& s = sharedTLPushService();
    push::push_request_stop();
    s.waitUntilIdle();
    push::push_engine_reset_for_testing();
    std::lock_guard lock(s.mutex_);
    s.running_ = false;
    s.events_.clear();
    s.observer_ = nullptr;
}
