#pragma once

// Store files made page by page, as SQLite lays out its b-tree pages: records of text,
// integer and NULL fields, table leaves and interior pages, chains of overflow pages and
// the file header, for files no SQLite would write.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline void putU16(std::string& s, size_t at, uint32_t v) {
    s[at] = char((v >> 8) & 0xff);
    s[at + 1] = char(v & 0xff);
}
inline void putU32(std::string& s, size_t at, uint32_t v) {
    putU16(s, at, v >> 16);
    putU16(s, at + 2, v & 0xffff);
}
inline std::string varint(uint64_t v) {
    if (v > 0x00ffffffffffffffULL) {
        std::string out(9, '\0');
        out[8] = char(v & 0xff);
        v >>= 8;
        for (int i = 7; i >= 0; --i, v >>= 7) out[size_t(i)] = char((v & 0x7f) | 0x80);
        return out;
    }
    std::string out;
    do {
        out.insert(out.begin(), char((v & 0x7f) | (out.empty() ? 0 : 0x80)));
        v >>= 7;
    } while (v);
    return out;
}

// A record of text (or, for none, NULL) and integer fields.
struct Field {
    enum { null, integer, text } kind;
    int64_t number = 0;
    std::string bytes;
};
inline std::string record(const std::vector<Field>& fields) {
    std::string types, body;
    for (const Field& f : fields) {
        if (f.kind == Field::null) {
            types += varint(0);
        } else if (f.kind == Field::integer) {
            types += varint(6);
            for (int i = 7; i >= 0; --i) body += char((uint64_t(f.number) >> (8 * i)) & 0xff);
        } else {
            types += varint(2 * f.bytes.size() + 13);
            body += f.bytes;
        }
    }
    // The header's size counts itself.
    size_t size = types.size() + 1;
    while (varint(size).size() + types.size() != size) ++size;
    return varint(size) + types + body;
}
// A row of the album as the app writes it (its id column kept as NULL).
inline std::string albumRow(int64_t id, const std::string& title = "title") {
    return record({{Field::null, 0, ""},
                   {Field::text, 0, "assets-library://asset/" + std::to_string(id) + ".jpg"},
                   {Field::text, 0, "user"},
                   {Field::text, 0, "SN1"},
                   {Field::text, 0, "2015-06-01 10:00:00"},
                   {Field::integer, 0, ""},
                   {Field::text, 0, title}});
}

// A row of the accounts as the app writes it.
inline std::string accountRow(const std::string& name, int64_t pattern = 0) {
    return record({{Field::text, 0, name},
                   {Field::text, 0, "push-key"},
                   {Field::integer, 0, ""},
                   {Field::integer, pattern, ""},
                   {Field::text, 0, "2015-06-01 10:00:00"}});
}

// A file laid out page by page, as SQLite lays out its b-tree pages.
class PageFile {
  public:
    explicit PageFile(uint32_t pageSize) : size_(pageSize) {}

    uint32_t pageSize() const { return size_; }
    uint32_t count() const { return uint32_t(pages_.size()); }
    // The number the next page added gets.
    uint32_t next() const { return count() + 1; }
    uint32_t add(std::string page) {
        page.resize(size_, '\0');
        pages_.push_back(std::move(page));
        return count();
    }
    std::string& page(uint32_t number) { return pages_.at(number - 1); }

    // The part of a payload a table leaf keeps on its page.
    uint32_t local(uint64_t payload) const {
        const uint64_t most = size_ - 35, least = (uint64_t(size_ - 12) * 32 / 255) - 23;
        if (payload <= most) return uint32_t(payload);
        const uint64_t kept = least + (payload - least) % (size_ - 4);
        return uint32_t(kept <= most ? kept : least);
    }
    // A table leaf cell of `payload`, claiming `claimed` bytes (its own size when 0); a
    // payload longer than the page goes on overflow pages added now, from `first` on when
    // given (the pages already there).
    std::string cell(int64_t rowid, const std::string& payload, uint64_t claimed = 0,
                     uint32_t first = 0) {
        if (!claimed) claimed = payload.size();
        const uint32_t kept = local(claimed);
        std::string out = varint(claimed) + varint(uint64_t(rowid)) + payload.substr(0, kept);
        if (kept == claimed) return out;
        if (!first) first = chain(payload.substr(kept));
        std::string pointer(4, '\0');
        putU32(pointer, 0, first);
        return out + pointer;
    }
    // Overflow pages holding `bytes`, the last one naming no next: the first one's number.
    uint32_t chain(const std::string& bytes) {
        const uint32_t first = next();
        const size_t per = size_ - 4;
        for (size_t at = 0; at < bytes.size(); at += per) {
            std::string page(size_, '\0');
            if (at + per < bytes.size()) putU32(page, 0, next() + 1);
            page.replace(4, std::min(per, bytes.size() - at), bytes.substr(at, per));
            add(page);
        }
        return first;
    }
    // A table leaf of these cells, packed at the end of the page.
    std::string leaf(const std::vector<std::string>& cells, uint32_t at = 0) const {
        std::string page(size_, '\0');
        page[at] = char(0x0d);
        putU16(page, at + 3, uint32_t(cells.size()));
        uint32_t content = size_;
        for (size_t i = 0; i < cells.size(); ++i) {
            content -= uint32_t(cells[i].size());
            page.replace(content, cells[i].size(), cells[i]);
            putU16(page, at + 8 + 2 * i, content);
        }
        putU16(page, at + 5, content);
        return page;
    }
    // A table interior page: its children with the highest row id below each, and its right
    // child.
    std::string interior(const std::vector<std::pair<uint32_t, int64_t>>& kids,
                         uint32_t right) const {
        std::string page(size_, '\0');
        page[0] = char(0x05);
        putU16(page, 3, uint32_t(kids.size()));
        putU32(page, 8, right);
        uint32_t content = size_;
        for (size_t i = 0; i < kids.size(); ++i) {
            std::string c(4, '\0');
            putU32(c, 0, kids[i].first);
            c += varint(uint64_t(kids[i].second));
            content -= uint32_t(c.size());
            page.replace(content, c.size(), c);
            putU16(page, 12 + 2 * i, content);
        }
        putU16(page, 5, content);
        return page;
    }
    // The file header on page 1: this page size and a page count SQLite would believe.
    void header(uint32_t pageCount) {
        std::string& first = page(1);
        first.replace(0, 100, std::string(100, '\0'));
        first.replace(0, 16, std::string("SQLite format 3\0", 16));
        putU16(first, 16, size_ == 65536 ? 1 : size_);
        first[18] = first[19] = char(1);
        first[21] = char(64);
        first[22] = char(32);
        first[23] = char(32);
        putU32(first, 24, 7);
        putU32(first, 28, pageCount);
        putU32(first, 92, 7);
    }

    void write(const std::filesystem::path& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string& page : pages_) out.write(page.data(), std::streamsize(size_));
    }

  private:
    uint32_t size_;
    std::vector<std::string> pages_;
};

// A page no page parses as.
inline std::string garbage(uint32_t size) {
    return std::string(size, '\x5a');
}

}  // namespace testsupport
