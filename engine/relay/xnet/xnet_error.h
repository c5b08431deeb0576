#pragma once

#include <cstdint>

// Result of a socket-layer step or of a message handler: code 0 is success,
// otherwise a system error number, a negative name-lookup code, or a relay
// code. In a message handler's result, flag 0 with a non-zero code forbids
// any further reconnection of the task.
struct XNET_ERROR {
    int code = 0;
    const char* file = "";
    int line = 0;
    uint8_t flag = 0;

    bool ok() const { return code == 0; }
};

namespace xnet_detail {
constexpr const char* baseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/') base = p + 1;
    }
    return base;
}
}  // namespace xnet_detail

#define XNET_MAKE_ERROR(code, flag) \
    (XNET_ERROR{(code), xnet_detail::baseName(__FILE__), __LINE__, static_cast<uint8_t>(flag)})
