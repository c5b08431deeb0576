#include "engine/relay/xnet/XNetSpeed.h"

#include "engine/comn/Clock.h"

uint64_t XNetSpeed::Update(uint64_t bytes) {
    return UpdateAt(comn::monotonicMs(), bytes);
}

uint64_t XNetSpeed::UpdateAt(uint64_t now, uint64_t bytes) {
    if (!started_ || firstMs_ > now) {
        firstMs_ = now;
        started_ = true;
    }
    Slot fresh[10];
    uint64_t sum = 0;
    const uint64_t second = now / 1000;
    for (const Slot& slot : slots_) {
        if (!slot.used || slot.timeMs > now) continue;
        const uint64_t d = second - slot.timeMs / 1000;
        if (d >= 10) continue;
        fresh[d] = slot;
        sum += slot.bytes;
    }
    for (int i = 0; i < 10; ++i) slots_[i] = fresh[i];
    slots_[0].timeMs = now;
    slots_[0].bytes += bytes;
    slots_[0].used = true;

    uint64_t elapsed = (now - firstMs_) / 1000;
    if (elapsed > 10) elapsed = 10;
    return elapsed == 0 ? 0 : sum / elapsed;
}
