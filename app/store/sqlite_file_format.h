#pragma once

// What the store reads of SQLite's file format itself, without SQLite: its big-endian
// numbers and the b-tree page header (the page reader, and the count of a table's pages
// that a read's bounds follow).

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace sqlite_file {

inline uint32_t u16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}
inline uint32_t u32(const uint8_t* p) {
    return (u16(p) << 16) | u16(p + 2);
}

// The kinds of b-tree page, the first byte of its header.
constexpr uint8_t kIndexInterior = 0x02;
constexpr uint8_t kTableInterior = 0x05;
constexpr uint8_t kIndexLeaf = 0x0a;
constexpr uint8_t kTableLeaf = 0x0d;

inline bool isInterior(int kind) {
    return kind == kIndexInterior || kind == kTableInterior;
}
inline bool isLeaf(int kind) {
    return kind == kIndexLeaf || kind == kTableLeaf;
}
inline bool isTableKind(int kind) {
    return kind == kTableInterior || kind == kTableLeaf;
}

// Where a page's b-tree header starts: page 1 holds the file's header first.
inline uint32_t headerAt(uint32_t page) {
    return page == 1 ? 100 : 0;
}
// Where its cell pointers start.
inline uint32_t pointersAt(uint32_t page, int kind) {
    return headerAt(page) + (isInterior(kind) ? 12 : 8);
}

// Reads `n` bytes at `at`, however many reads it takes; false when the file has fewer.
inline bool readAt(int fd, uint64_t at, void* into, size_t n) {
    auto* p = static_cast<unsigned char*>(into);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, off_t(at));
        if (got <= 0) return false;
        p += got;
        at += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

}  // namespace sqlite_file
