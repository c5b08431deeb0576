#pragma once

#include <cstdint>

#include "app/store/ov_db_tool.h"

// A store read that met damage had the store repaired before it answered, so a read made
// right after it finds the repaired store. A caller that must not go on without the value
// reads once more then, and no more; a read that failed for another reason (another
// connection holds the file, the repair could not be written) is not made again at once
// but told by the caller, which keeps what it had.
template <class ReadOnce>
auto readAgainIfFailed(ReadOnce&& read) {
    const uint64_t repairs = OVDBTool::repairsMade();
    auto first = read();
    if (!first.failed() || OVDBTool::repairsMade() == repairs) return first;
    return read();
}
