#pragma once

// Finds a table's leaf pages in an SQLite file by walking its b-tree from the root page
// that sqlite_master names, and overwrites one, as a failing disk or a torn write does.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/paths.h"

namespace testsupport {

class StoreFile {
  public:
    explicit StoreFile(const std::filesystem::path& path)
        : path_(path), bytes_(platform::readFile(path).value_or("")) {
        if (bytes_.size() >= 100) {
            pageSize_ = (uint32_t(uint8_t(bytes_[16])) << 8) | uint8_t(bytes_[17]);
            if (pageSize_ == 1) pageSize_ = 65536;
        }
    }

    // The root page of a table, from the file's own schema.
    std::optional<uint32_t> rootOf(const std::string& table) const {
        sqlite3* db = nullptr;
        sqlite3_stmt* s = nullptr;
        std::optional<uint32_t> root;
        if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "select rootpage from sqlite_master where name = ?1", -1, &s,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW) root = uint32_t(sqlite3_column_int64(s, 0));
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return root;
    }

    // The leaf pages of a table's tree, in row-id order.
    std::vector<uint32_t> leaves(const std::string& table) const {
        std::vector<uint32_t> out;
        if (auto root = rootOf(table)) collect(*root, out, 0);
        return out;
    }

    // The pages of a table's tree that are not leaves, root first.
    std::vector<uint32_t> interiors(const std::string& table) const {
        std::vector<uint32_t> out;
        if (auto root = rootOf(table)) collectInteriors(*root, out, 0);
        return out;
    }

    // The leaf pages under a page of a table's tree, in row-id order.
    std::vector<uint32_t> leavesUnder(uint32_t page) const {
        std::vector<uint32_t> out;
        collect(page, out, 0);
        return out;
    }

    // The row ids a leaf page holds.
    std::vector<int64_t> rowids(uint32_t page) const {
        std::vector<int64_t> out;
        const size_t base = offset(page);
        if (byte(base) != 0x0d) return out;
        const uint32_t cells = u16(base + 3);
        for (uint32_t i = 0; i < cells; ++i) {
            size_t at = pageStart(page) + u16(base + 8 + 2 * i);
            varint(at);  // payload size
            out.push_back(varint(at));
        }
        return out;
    }

    // The leaf that holds a row id.
    std::optional<uint32_t> leafHolding(const std::string& table, int64_t rowid) const {
        for (uint32_t page : leaves(table)) {
            for (int64_t id : rowids(page))
                if (id == rowid) return page;
        }
        return std::nullopt;
    }

    // Fills a page with bytes no page holds, and writes the file back.
    bool overwrite(uint32_t page) {
        if (page == 0 || size_t(page) * pageSize_ > bytes_.size()) return false;
        std::fill(bytes_.begin() + std::ptrdiff_t(pageStart(page)),
                  bytes_.begin() + std::ptrdiff_t(pageStart(page) + pageSize_), '\x5a');
        return platform::writeFileAtomically(path_, bytes_);
    }

    // Swaps two entries of a page's cell pointer array: its cells then come out of order.
    bool swapCells(uint32_t page, uint32_t a, uint32_t b) {
        const size_t base = offset(page);
        const uint32_t cells = u16(base + 3);
        if (a >= cells || b >= cells) return false;
        const size_t header = byte(base) == 0x0d || byte(base) == 0x0a ? 8 : 12;
        for (size_t i = 0; i < 2; ++i)
            std::swap(bytes_[base + header + 2 * a + i], bytes_[base + header + 2 * b + i]);
        return platform::writeFileAtomically(path_, bytes_);
    }

    // Points every child of an interior page of a table's tree at `child`.
    bool pointChildrenAt(uint32_t page, uint32_t child) {
        const size_t base = offset(page);
        if (byte(base) != 0x05) return false;
        const uint32_t cells = u16(base + 3);
        for (uint32_t i = 0; i < cells; ++i)
            putU32(pageStart(page) + u16(base + 12 + 2 * i), child);
        putU32(base + 8, child);
        return platform::writeFileAtomically(path_, bytes_);
    }

    const std::string& bytes() const { return bytes_; }
    uint32_t pageSize() const { return pageSize_; }

  private:
    size_t pageStart(uint32_t page) const { return size_t(page - 1) * pageSize_; }
    // The page header: after the file header on page 1.
    size_t offset(uint32_t page) const { return pageStart(page) + (page == 1 ? 100 : 0); }
    uint8_t byte(size_t at) const { return at < bytes_.size() ? uint8_t(bytes_[at]) : 0; }
    uint32_t u16(size_t at) const { return (uint32_t(byte(at)) << 8) | byte(at + 1); }
    uint32_t u32(size_t at) const { return (u16(at) << 16) | u16(at + 2); }
    void putU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    }
    int64_t varint(size_t& at) const {
        uint64_t v = 0;
        for (int i = 0; i < 9; ++i) {
            const uint8_t b = byte(at++);
            if (i == 8) return int64_t((v << 8) | b);
            v = (v << 7) | (b & 0x7f);
            if (!(b & 0x80)) break;
        }
        return int64_t(v);
    }
    void collect(uint32_t page, std::vector<uint32_t>& out, int depth) const {
        if (depth > 20 || page == 0 || size_t(page) * pageSize_ > bytes_.size()) return;
        const size_t base = offset(page);
        if (byte(base) == 0x0d) {
            out.push_back(page);
            return;
        }
        if (byte(base) != 0x05) return;
        const uint32_t cells = u16(base + 3);
        for (uint32_t i = 0; i < cells; ++i)
            collect(u32(pageStart(page) + u16(base + 12 + 2 * i)), out, depth + 1);
        collect(u32(base + 8), out, depth + 1);
    }

    void collectInteriors(uint32_t page, std::vector<uint32_t>& out, int depth) const {
        if (depth > 20 || page == 0 || size_t(page) * pageSize_ > bytes_.size()) return;
        const size_t base = offset(page);
        if (byte(base) != 0x05) return;
        out.push_back(page);
        const uint32_t cells = u16(base + 3);
        for (uint32_t i = 0; i < cells; ++i)
            collectInteriors(u32(pageStart(page) + u16(base + 12 + 2 * i)), out, depth + 1);
        collectInteriors(u32(base + 8), out, depth + 1);
    }

    std::filesystem::path path_;
    std::string bytes_;
    uint32_t pageSize_ = 0;
};

}  // namespace testsupport
