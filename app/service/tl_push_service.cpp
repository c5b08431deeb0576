#include "app/service/tl_push_service.h"

#include "app/foundation/ov_write_file_tool.h"
#include "platform/foundation/reset.h"

namespace {

struct Shared {
    std::mutex mutex;
    TLPushService* service = nullptr;
    std::vector<TLPushService*> retired;  // references handed out stay valid
};

Shared& shared() {
    static Shared* s = [] {
        auto* created = new Shared();
        platform::registerResetHook("TLPushService", [] { TLPushService::resetForTesting(); });
        return created;
    }();
    return *s;
}

}  // namespace

TLPushService& TLPushService::sharedTLPushService() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.service) s.service = new TLPushService();
    return *s.service;
}

void TLPushService::resetForTesting() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (s.service) s.retired.push_back(s.service);
    s.service = nullptr;
}

void TLPushService::startPushService(const std::string& pushKey, const std::string& sid) {
    OVWriteFileTool::writeFile("\ttype=6\tstatus=1\n");
    record(Event{Event::Kind::Start, pushKey, sid});
}

void TLPushService::stopPushService() {
    OVWriteFileTool::writeFile("\ttype=6\tstatus=2\n");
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
