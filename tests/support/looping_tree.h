#pragma once

// Turns a table's tree in an SQLite file into one whose pages lead to the same pages over
// and over, as a crafted file may: its root, a leaf, becomes an interior page whose children
// all name one leaf holding the root's rows (added at the end of the file); with more levels,
// they name one interior page whose children all name the next, down to that leaf. A scan
// then meets each row of the leaf hundreds of times per level.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/foundation/paths.h"
#include "tests/support/damaged_page.h"

namespace testsupport {

inline bool loopTree(const std::filesystem::path& db, const std::string& table, int levels) {
    StoreFile file(db);
    const auto root = file.rootOf(table);
    const uint32_t size = file.pageSize();
    std::string bytes = file.bytes();
    if (!root || *root < 2 || size < 512 || bytes.size() % size != 0) return false;
    const size_t rootAt = size_t(*root - 1) * size;
    if (uint8_t(bytes[rootAt]) != 0x0d) return false;  // a leaf root
    const auto putU16 = [](std::string& s, size_t at, uint32_t v) {
        s[at] = char((v >> 8) & 0xff);
        s[at + 1] = char(v & 0xff);
    };
    const auto putU32 = [&](std::string& s, size_t at, uint32_t v) {
        putU16(s, at, v >> 16);
        putU16(s, at + 2, v & 0xffff);
    };
    // An interior page of as many cells as fit, each naming `child` (key 1), and `child` its
    // right-most child too.
    const auto interior = [&](uint32_t child) {
        std::string page(size, '\0');
        const uint32_t cells = (size - 12) / 7;
        page[0] = char(0x05);
        putU16(page, 3, cells);
        putU16(page, 5, size - 5 * cells);
        putU32(page, 8, child);
        for (uint32_t i = 0; i < cells; ++i) {
            const uint32_t at = size - 5 * (i + 1);
            putU16(page, 12 + 2 * i, at);
            putU32(page, at, child);
            page[at + 4] = char(1);
        }
        return page;
    };
    uint32_t pages = uint32_t(bytes.size() / size);
    bytes += bytes.substr(rootAt, size);
    uint32_t child = ++pages;
    for (int level = 1; level < levels; ++level) {
        bytes += interior(child);
        child = ++pages;
    }
    bytes.replace(rootAt, size, interior(child));
    putU32(bytes, 28, pages);  // the header's page count
    return platform::writeFileAtomically(db, bytes);
}

}  // namespace testsupport
