#include "app/liveview/corvane_player.h"

#include <cstdio>

#include "app/foundation/ov_write_file_tool.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"

namespace {

struct Shared {
    std::mutex mutex;
    CorvanePlayer* player = nullptr;
};

Shared& shared() {
    static Shared* s = [] {
        auto* created = new Shared();
        platform::registerResetHook("CorvanePlayer", [] { CorvanePlayer::resetForTesting(); });
        return created;
    }();
    return *s;
}

}  // namespace

CorvanePlayer& CorvanePlayer::sharedCorvanePlayer() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.player) s.player = new CorvanePlayer();
    return *s.player;
}

void CorvanePlayer::resetForTesting() {
    // References handed out stay valid: the player is cleared in place.
    CorvanePlayer& p = sharedCorvanePlayer();
    std::lock_guard lock(p.mutex_);
    p.netLogPending_ = false;
    p.stops_ = 0;
    p.taskid_.clear();
    p.t1_ = p.t2_ = p.t3_ = p.t4_ = p.t5_ = 0;
}

void CorvanePlayer::player_netStartTime() {
    std::lock_guard lock(mutex_);
    netLogPending_ = true;
    t1_ = platform::wallNow() * 1000.0;
}

void CorvanePlayer::stopPlay() {
    std::lock_guard lock(mutex_);
    ++stops_;
}

int CorvanePlayer::stopPlayCount() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

void CorvanePlayer::sendLogs() {
    std::string record;
    {
        std::lock_guard lock(mutex_);
        char times[200];
        std::snprintf(times, sizeof times, "\tt1=%0.f\tt2=%0.f\tt3=%0.f\tt4=%0.f\tt5=%0.f\n", t1_,
                      t2_, t3_, t4_, t5_);
        record = "\ttype=3\ttaskid=" + taskid_ + times;
        netLogPending_ = false;
        t1_ = t2_ = t3_ = t4_ = t5_ = 0;
    }
    OVWriteFileTool::writeFile(std::move(record));
}

double CorvanePlayer::netStartTime() const {
    std::lock_guard lock(mutex_);
    return t1_;
}

bool CorvanePlayer::isNetLogPending() const {
    std::lock_guard lock(mutex_);
    return netLogPending_;
}

void CorvanePlayer::setPlayTaskid(const std::string& taskid) {
    std::lock_guard lock(mutex_);
    taskid_ = taskid;
}
