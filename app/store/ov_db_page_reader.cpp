#include "app/store/ov_db_page_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

constexpr int64_t kLow = std::numeric_limits<int64_t>::min();
constexpr int64_t kHigh = std::numeric_limits<int64_t>::max();
// No value the app stores comes near this; a crafted length would be held whole.
constexpr uint64_t kLongestPayload = uint64_t(1) << 24;
// Deeper than any tree of a file of 2^32 pages.
constexpr int kDeepest = 40;

// The table of a page's rows: a shape's index, or one of these.
constexpr int kUnknown = -1;
constexpr int kMixed = -2;
// Another table the schema names (none of the app's).
constexpr int kForeign = -3;

enum class Kind : uint8_t {
    unread,  // parses as no page, or lies past the end of the file
    tableLeaf,
    tableInterior,
    indexLeaf,
    indexInterior,
    freePage,
    overflow,
    lockByte,
};

struct Page {
    Kind kind = Kind::unread;
    bool reached = false;
    // Named as a child by an interior page of a table, or of an index (or as an index's root).
    bool tableChild = false;
    bool indexChild = false;
    // A cell that did not decode, or fits no table.
    bool badCells = false;
    int16_t table = kUnknown;
    // Interior pages: their children in the kids list, the right child last.
    uint32_t firstKid = 0;
    uint16_t kids = 0;
    // Table leaves: the span of their row ids.
    int64_t low = kHigh;
    int64_t high = kLow;
};

struct Kid {
    uint32_t page;
    int64_t key;  // the highest row id below it (the right child: none)
};

uint32_t u16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}
uint32_t u32(const uint8_t* p) {
    return (u16(p) << 16) | u16(p + 2);
}

// A varint within [at, end): false when it runs past the end.
bool varint(const uint8_t* p, uint32_t& at, uint32_t end, uint64_t& value) {
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end) return false;
        const uint8_t b = p[at++];
        if (i == 8) {
            value = (value << 8) | b;
            return true;
        }
        value = (value << 7) | (b & 0x7f);
        if (!(b & 0x80)) return true;
    }
    return true;
}

bool isTable(Kind k) {
    return k == Kind::tableLeaf || k == Kind::tableInterior;
}

class File {
  public:
    explicit File(const fs::path& path) : in_(path, std::ios::binary) {
        std::error_code ec;
        size_ = fs::file_size(path, ec);
        if (ec) in_.close();
    }
    bool ok() const { return in_.is_open(); }
    uint64_t size() const { return size_; }
    // The bytes at `offset`; false when fewer are there.
    bool read(uint64_t offset, uint8_t* into, size_t length) {
        if (offset + length > size_) return false;
        in_.clear();
        in_.seekg(std::streamoff(offset));
        in_.read(reinterpret_cast<char*>(into), std::streamsize(length));
        return in_.gcount() == std::streamsize(length);
    }

  private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

// The fixed part of a b-tree page.
struct Head {
    uint8_t type = 0;
    uint32_t at = 0;  // where the page header starts (100 on page 1)
    uint32_t cells = 0;
    uint32_t pointers = 0;  // the cell pointer array
};

class Reader {
  public:
    Reader(File& file, const std::vector<OVStorePageReader::Shape>& shapes,
           const OVStorePageReader::Options& options, const OVStorePageReader::Sink& sink)
        : file_(file), shapes_(shapes), options_(options), sink_(sink) {}

    OVStorePageReader::Result run();

  private:
    // Where a page's cells start, and the cells a page's bytes claim, when they are laid out
    // as a page of that kind with this usable size: every cell inside the page, and the
    // cells, the free blocks and the fragments filling the content area exactly.
    std::optional<Head> parse(const uint8_t* p, uint32_t page, uint32_t usable) const;
    // The bytes a cell takes on its page; 0 when it runs past the page.
    uint32_t cellSize(const uint8_t* p, uint8_t type, uint32_t at, uint32_t usable) const;
    uint32_t localPayload(uint64_t payload, bool table, uint32_t usable) const;
    bool readPage(uint32_t page, std::vector<uint8_t>& into);
    bool expired();
    bool chargeMemory(size_t bytes);

    void choosePageSize();
    void firstPass();
    void findFreePages();
    bool freeListFromHeader(std::unordered_set<uint32_t>& pages);
    void freeListByShape(std::unordered_set<uint32_t>& pages);
    void markChildren();
    void secondPass();
    void readLeaf(uint32_t page, const std::vector<uint8_t>& bytes, const Head& head);
    // The payload of a cell, whole, following its overflow pages; false when a page of the
    // chain does not belong to it.
    bool payloadOf(const uint8_t* p, uint32_t at, uint64_t size, std::string& into);
    bool decode(const std::string& payload);
    int classify() const;
    void judge(OVStorePageReader::Result& result);

    struct Tree {
        int table = kUnknown;
        bool badLeaf = false;
        int64_t low = kHigh, high = kLow;
        // Pages it names that did not read, with the row ids below each.
        struct Missing {
            uint32_t page;
            int64_t low, high;
        };
        std::vector<Missing> missing;
    };
    Tree walk(uint32_t top, int knownTable);

    File& file_;
    const std::vector<OVStorePageReader::Shape>& shapes_;
    const OVStorePageReader::Options& options_;
    const OVStorePageReader::Sink& sink_;

    uint32_t pageSize_ = 4096;
    uint32_t usable_ = 4096;
    // Pages wholly or partly in the file; the last may be cut short.
    uint32_t pages_ = 0;
    // The count the header gives, when it is to be believed.
    uint32_t headerPages_ = 0;
    bool headerValid_ = false;
    uint8_t header_[100] = {};
    std::vector<Page> page_;
    std::vector<Kid> kids_;
    // Free-list trunks found by their shape, with the pages they list.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> trunks_;
    size_t memory_ = 0;
    bool stopped_ = false;
    size_t asked_ = 0;

    // The record being read.
    std::vector<OVStorePageReader::Value> values_;
    struct SchemaRow {
        uint32_t page;
        std::string type, name;
        int64_t root;
    };
    std::vector<SchemaRow> schema_;
    std::vector<uint8_t> chain_;
};

uint32_t Reader::localPayload(uint64_t payload, bool table, uint32_t usable) const {
    const uint64_t most = table ? usable - 35 : ((usable - 12) * 64 / 255) - 23;
    if (payload <= most) return uint32_t(payload);
    const uint64_t least = ((usable - 12) * 32 / 255) - 23;
    const uint64_t local = least + (payload - least) % (usable - 4);
    return uint32_t(local <= most ? local : least);
}

uint32_t Reader::cellSize(const uint8_t* p, uint8_t type, uint32_t at, uint32_t usable) const {
    const uint32_t start = at;
    uint64_t value = 0;
    if (type == 0x05) {
        at += 4;
        if (!varint(p, at, usable, value)) return 0;
        return at - start;
    }
    if (type == 0x02) at += 4;
    uint64_t payload = 0;
    if (!varint(p, at, usable, payload)) return 0;
    if (type == 0x0d && !varint(p, at, usable, value)) return 0;
    const uint32_t local = localPayload(payload, type == 0x0d, usable);
    const uint64_t end = uint64_t(at) + local + (local < payload ? 4 : 0);
    return end <= usable ? uint32_t(end - start) : 0;
}

std::optional<Head> Reader::parse(const uint8_t* p, uint32_t page, uint32_t usable) const {
    Head head;
    head.at = page == 1 ? 100 : 0;
    head.type = p[head.at];
    if (head.type != 0x02 && head.type != 0x05 && head.type != 0x0a && head.type != 0x0d)
        return std::nullopt;
    const bool interior = head.type == 0x02 || head.type == 0x05;
    head.cells = u16(p + head.at + 3);
    head.pointers = head.at + (interior ? 12 : 8);
    const uint32_t first = head.pointers + 2 * head.cells;
    uint32_t content = u16(p + head.at + 5);
    if (content == 0) content = 65536;
    if (first > usable || content < first || content > usable) return std::nullopt;
    uint64_t used = p[head.at + 7];  // fragmented bytes
    for (uint32_t i = 0; i < head.cells; ++i) {
        const uint32_t at = u16(p + head.pointers + 2 * i);
        if (at < content || at >= usable) return std::nullopt;
        const uint32_t size = cellSize(p, head.type, at, usable);
        if (size == 0) return std::nullopt;
        used += size;
    }
    // The free blocks: in order, inside the content area, each at least 4 bytes.
    uint32_t block = u16(p + head.at + 1);
    uint32_t after = content;
    while (block != 0) {
        if (block < after || block + 4 > usable) return std::nullopt;
        const uint32_t size = u16(p + block + 2);
        if (size < 4 || block + size > usable) return std::nullopt;
        used += size;
        after = block + size;
        block = u16(p + block);
    }
    if (used != usable - content) return std::nullopt;
    return head;
}

bool Reader::readPage(uint32_t page, std::vector<uint8_t>& into) {
    into.resize(pageSize_);
    return file_.read(uint64_t(page - 1) * pageSize_, into.data(), pageSize_);
}

bool Reader::expired() {
    if (stopped_) return true;
    if ((++asked_ & 15) == 0 && options_.expired && options_.expired()) stopped_ = true;
    return stopped_;
}

bool Reader::chargeMemory(size_t bytes) {
    memory_ += bytes;
    if (memory_ > options_.memory) stopped_ = true;
    return !stopped_;
}

// The app's page size, unless the header names another that page 1 is laid out with: a
// file made before the app fixed its page size may have one of its own.
void Reader::choosePageSize() {
    pageSize_ = options_.pageSize;
    usable_ = pageSize_;
    if (!file_.read(0, header_, sizeof header_)) return;
    if (std::memcmp(header_, "SQLite format 3", 16) != 0) return;
    const uint32_t counter = u32(header_ + 24);
    headerPages_ = u32(header_ + 28);
    headerValid_ = headerPages_ != 0 && counter == u32(header_ + 92);
    uint32_t size = u16(header_ + 16);
    if (size == 1) size = 65536;
    const uint32_t reserved = header_[20];
    if (size == pageSize_ && reserved == 0) return;
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0 || size - reserved < 480) return;
    std::vector<uint8_t> first(size);
    if (!file_.read(0, first.data(), size) || !parse(first.data(), 1, size - reserved)) return;
    pageSize_ = size;
    usable_ = size - reserved;
}

void Reader::firstPass() {
    std::vector<uint8_t> bytes;
    const uint32_t lockByte = uint32_t((uint64_t(1) << 30) / pageSize_) + 1;
    for (uint32_t page = 1; page <= pages_ && !expired(); ++page) {
        Page& info = page_[page - 1];
        if (page == lockByte) {
            info.kind = Kind::lockByte;
            continue;
        }
        if (!readPage(page, bytes)) continue;
        const uint8_t* p = bytes.data();
        const std::optional<Head> head = parse(p, page, usable_);
        if (!head) {
            // Perhaps a trunk page of the free list: the next trunk, a count, the pages.
            const uint32_t next = u32(p), count = u32(p + 4);
            if (next > pages_ || next == 1 || count == 0 || count > usable_ / 4 - 2) continue;
            std::vector<uint32_t> listed;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t leaf = u32(p + 8 + 4 * i);
                if (leaf < 2 || leaf > pages_) break;
                listed.push_back(leaf);
            }
            if (listed.size() == count && chargeMemory(count * 4 + 32))
                trunks_.emplace_back(page, std::move(listed));
            continue;
        }
        switch (head->type) {
            case 0x0d:
                info.kind = Kind::tableLeaf;
                break;
            case 0x0a:
                info.kind = Kind::indexLeaf;
                break;
            default: {
                const bool table = head->type == 0x05;
                if (!chargeMemory((head->cells + 1) * sizeof(Kid))) return;
                const uint32_t first = uint32_t(kids_.size());
                bool ordered = true;
                int64_t previous = kLow;
                for (uint32_t i = 0; i < head->cells; ++i) {
                    uint32_t at = u16(p + head->pointers + 2 * i);
                    Kid kid{u32(p + at), kHigh};
                    if (table) {
                        at += 4;
                        uint64_t key = 0;
                        varint(p, at, usable_, key);
                        kid.key = int64_t(key);
                        // Keys rise from child to child.
                        if (i > 0 && kid.key <= previous) ordered = false;
                        previous = kid.key;
                    }
                    kids_.push_back(kid);
                }
                kids_.push_back(Kid{u32(p + head->at + 8), kHigh});
                if (!ordered) {
                    kids_.resize(first);
                    break;
                }
                info.kind = table ? Kind::tableInterior : Kind::indexInterior;
                info.firstKid = first;
                info.kids = uint16_t(head->cells + 1);
            }
        }
    }
}

// The free list as the header gives it, when every trunk and page it names is in the file
// and the count agrees.
bool Reader::freeListFromHeader(std::unordered_set<uint32_t>& pages) {
    if (std::memcmp(header_, "SQLite format 3", 16) != 0) return false;
    const uint32_t total = u32(header_ + 36);
    uint32_t trunk = u32(header_ + 32);
    std::vector<uint8_t> bytes;
    while (trunk != 0) {
        if (trunk < 2 || trunk > pages_ || !pages.insert(trunk).second || !readPage(trunk, bytes))
            return false;
        const uint32_t count = u32(bytes.data() + 4);
        if (count > usable_ / 4 - 2) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t leaf = u32(bytes.data() + 8 + 4 * i);
            if (leaf < 2 || leaf > pages_ || !pages.insert(leaf).second) return false;
        }
        if (pages.size() > total) return false;
        trunk = u32(bytes.data());
    }
    return pages.size() == total;
}

// The free list from the pages that look like its trunks, when the header is gone: a trunk
// that lists a page some interior page (not itself free) names as its child is none.
void Reader::freeListByShape(std::unordered_set<uint32_t>& pages) {
    std::unordered_set<uint32_t> candidates;
    for (const auto& [trunk, listed] : trunks_) {
        candidates.insert(trunk);
        candidates.insert(listed.begin(), listed.end());
    }
    std::unordered_set<uint32_t> named;
    for (uint32_t page = 1; page <= pages_; ++page) {
        const Page& info = page_[page - 1];
        if ((info.kind != Kind::tableInterior && info.kind != Kind::indexInterior) ||
            candidates.count(page))
            continue;
        for (uint32_t i = 0; i < info.kids; ++i) named.insert(kids_[info.firstKid + i].page);
    }
    for (const auto& [trunk, listed] : trunks_) {
        if (named.count(trunk) ||
            std::any_of(listed.begin(), listed.end(), [&](uint32_t p) { return named.count(p); }))
            continue;
        pages.insert(trunk);
        pages.insert(listed.begin(), listed.end());
    }
}

void Reader::findFreePages() {
    std::unordered_set<uint32_t> free;
    if (!freeListFromHeader(free)) {
        free.clear();
        freeListByShape(free);
    }
    for (uint32_t page : free) page_[page - 1].kind = Kind::freePage;
    trunks_.clear();
}

void Reader::markChildren() {
    for (const Page& info : page_) {
        if (info.kind != Kind::tableInterior && info.kind != Kind::indexInterior) continue;
        for (uint32_t i = 0; i < info.kids; ++i) {
            const uint32_t child = kids_[info.firstKid + i].page;
            if (child == 0 || child > pages_) continue;
            Page& named = page_[child - 1];
            (info.kind == Kind::tableInterior ? named.tableChild : named.indexChild) = true;
        }
    }
}

bool Reader::payloadOf(const uint8_t* p, uint32_t at, uint64_t size, std::string& into) {
    const uint32_t local = localPayload(size, true, usable_);
    into.assign(reinterpret_cast<const char*>(p + at), local);
    if (local == size) return true;
    // Exactly as many overflow pages as the value needs, each one no other cell or page has.
    uint32_t next = u32(p + at + local);
    uint64_t left = size - local;
    while (left > 0) {
        if (next < 2 || next > pages_) return false;
        Page& info = page_[next - 1];
        if (info.kind != Kind::unread || !readPage(next, chain_)) return false;
        info.kind = Kind::overflow;
        const uint32_t take = uint32_t(std::min<uint64_t>(left, usable_ - 4));
        into.append(reinterpret_cast<const char*>(chain_.data() + 4), take);
        left -= take;
        next = u32(chain_.data());
    }
    return true;
}

bool Reader::decode(const std::string& payload) {
    using Value = OVStorePageReader::Value;
    const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
    const uint32_t size = uint32_t(payload.size());
    uint32_t at = 0;
    uint64_t headerSize = 0;
    if (!varint(p, at, size, headerSize) || headerSize > size || headerSize < at) return false;
    values_.clear();
    uint64_t body = headerSize;
    while (at < headerSize) {
        uint64_t type = 0;
        if (!varint(p, at, uint32_t(headerSize), type)) return false;
        Value value;
        uint64_t length = 0;
        if (type == 10 || type == 11) return false;
        if (type >= 12) {
            length = (type - 12) / 2;
            value.kind = type % 2 ? Value::Kind::text : Value::Kind::blob;
        } else if (type == 7) {
            length = 8;
            value.kind = Value::Kind::real;
        } else if (type != 0) {
            static constexpr uint8_t kBytes[] = {0, 1, 2, 3, 4, 6, 8, 0, 0, 0};
            length = kBytes[type];
            value.kind = Value::Kind::integer;
            value.integer = type == 9 ? 1 : 0;
        }
        if (body + length > size) return false;
        if (value.kind == Value::Kind::text || value.kind == Value::Kind::blob) {
            value.bytes = std::string_view(payload.data() + body, length);
        } else if (length > 0) {
            uint64_t bits = 0;
            for (uint64_t i = 0; i < length; ++i) bits = (bits << 8) | p[body + i];
            if (value.kind == Value::Kind::real) {
                std::memcpy(&value.real, &bits, sizeof bits);
            } else {
                // Sign-extended from its width.
                const unsigned shift = unsigned(64 - 8 * length);
                value.integer = int64_t(bits << shift) >> shift;
            }
        }
        body += length;
        values_.push_back(value);
    }
    return at == headerSize && body == size;
}

// The one table the record's shape fits: a shape's index, the schema (shapes_.size()), or
// kUnknown.
int Reader::classify() const {
    using Kind = OVStorePageReader::Value::Kind;
    const auto fits = [&](const char* columns) {
        if (std::strlen(columns) != values_.size()) return false;
        for (size_t i = 0; i < values_.size(); ++i) {
            const Kind kind = values_[i].kind;
            switch (columns[i]) {
                case 'k':
                    if (kind != Kind::null) return false;
                    break;
                case 'T':
                    if (kind != Kind::text) return false;
                    break;
                case 't':
                    if (kind != Kind::text && kind != Kind::null) return false;
                    break;
                case 'i':
                    if (kind != Kind::integer && kind != Kind::real && kind != Kind::null)
                        return false;
                    break;
                default:
                    return false;
            }
        }
        return true;
    };
    int found = kUnknown;
    for (size_t i = 0; i < shapes_.size(); ++i) {
        if (!fits(shapes_[i].columns)) continue;
        if (found != kUnknown) return kUnknown;
        found = int(i);
    }
    // The schema's own rows: type, name, table, root page, statement.
    if (fits("TTTit")) {
        const std::string_view type = values_[0].bytes;
        if (type == "table" || type == "index" || type == "view" || type == "trigger")
            return found == kUnknown ? int(shapes_.size()) : kUnknown;
    }
    return found;
}

void Reader::readLeaf(uint32_t page, const std::vector<uint8_t>& bytes, const Head& head) {
    Page& info = page_[page - 1];
    const uint8_t* p = bytes.data();
    std::string payload;
    for (uint32_t i = 0; i < head.cells && !stopped_; ++i) {
        uint32_t at = u16(p + head.pointers + 2 * i);
        uint64_t size = 0, rowid = 0;
        varint(p, at, usable_, size);
        varint(p, at, usable_, rowid);
        int table = kUnknown;
        if (size <= kLongestPayload && size <= file_.size() && payloadOf(p, at, size, payload) &&
            decode(payload))
            table = classify();
        if (table == kUnknown) {
            info.badCells = true;
            continue;
        }
        info.table = info.table == kUnknown || info.table == table ? int16_t(table) : kMixed;
        info.low = std::min(info.low, int64_t(rowid));
        info.high = std::max(info.high, int64_t(rowid));
        if (table == int(shapes_.size())) {
            if (chargeMemory(sizeof(SchemaRow) + 64))
                schema_.push_back(SchemaRow{
                    page, std::string(values_[0].bytes), std::string(values_[1].bytes),
                    values_[3].kind == OVStorePageReader::Value::Kind::integer ? values_[3].integer
                                                                               : 0});
            continue;
        }
        if (!sink_(size_t(table), int64_t(rowid), values_)) stopped_ = true;
    }
}

void Reader::secondPass() {
    std::vector<uint8_t> bytes;
    for (uint32_t page = 1; page <= pages_ && !expired(); ++page) {
        if (page_[page - 1].kind != Kind::tableLeaf || !readPage(page, bytes)) continue;
        const std::optional<Head> head = parse(bytes.data(), page, usable_);
        if (head) readLeaf(page, bytes, *head);
    }
}

Reader::Tree Reader::walk(uint32_t top, int knownTable) {
    Tree tree;
    tree.table = knownTable;
    struct Step {
        uint32_t page;
        int64_t low, high;
        int depth;
    };
    std::vector<Step> steps{{top, kLow, kHigh, 0}};
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        if (step.page == 0 || step.page > page_.size() || step.depth > kDeepest ||
            !isTable(page_[step.page - 1].kind)) {
            tree.missing.push_back({step.page, step.low, step.high});
            continue;
        }
        Page& info = page_[step.page - 1];
        // A page reached again (a tree leading to its own pages) adds nothing.
        if (info.reached) continue;
        info.reached = true;
        if (info.kind == Kind::tableLeaf) {
            if (info.badCells) tree.badLeaf = true;
            if (info.table != kUnknown && knownTable == kUnknown)
                tree.table =
                    tree.table == kUnknown || tree.table == info.table ? info.table : kMixed;
            if (info.low <= info.high) {
                tree.low = std::min(tree.low, info.low);
                tree.high = std::max(tree.high, info.high);
            }
            continue;
        }
        int64_t low = step.low;
        for (uint32_t i = 0; i < info.kids; ++i) {
            const Kid& kid = kids_[info.firstKid + i];
            const bool right = i + 1 == info.kids;
            const int64_t high = right ? step.high : std::min(kid.key, step.high);
            steps.push_back({kid.page, low, high, step.depth + 1});
            if (!right) low = std::max(low, kid.key);
        }
    }
    return tree;
}

void Reader::judge(OVStorePageReader::Result& result) {
    const int schema = int(shapes_.size());
    std::vector<Tree> trees;
    const auto add = [&](Tree tree) {
        if (chargeMemory(sizeof(Tree) + tree.missing.size() * sizeof(Tree::Missing)))
            trees.push_back(std::move(tree));
    };
    // The schema, when page 1 and every page below it read: it names each table's root, so
    // that a root that did not read is known for whose it was.
    Tree first = walk(1, schema);
    bool schemaKnown = first.missing.empty() && !first.badLeaf && isTable(page_[0].kind);
    std::unordered_map<uint32_t, int> roots;
    std::unordered_set<uint32_t> indexRoots;
    if (schemaKnown) {
        for (const SchemaRow& row : schema_) {
            if (!page_[row.page - 1].reached || row.root <= 0 || row.root > int64_t(UINT32_MAX))
                continue;
            const uint32_t root = uint32_t(row.root);
            if (row.type == "index") {
                indexRoots.insert(root);
                continue;
            }
            if (row.type != "table") continue;
            int table = kForeign;
            for (size_t i = 0; i < shapes_.size(); ++i)
                if (row.name == shapes_[i].table) table = int(i);
            if (!roots.emplace(root, table).second) schemaKnown = false;
        }
    }
    if (schemaKnown) {
        for (uint32_t root : indexRoots)
            if (root <= pages_) page_[root - 1].indexChild = true;
        for (const auto& [root, table] : roots) add(walk(root, table));
    }
    // Then every table page nothing above it names: a tree of its own, the pages below an
    // interior page that did not read. Then what is left: pages that lead to each other.
    for (const bool named : {false, true}) {
        for (uint32_t page = 1; page <= pages_ && !stopped_; ++page) {
            const Page& info = page_[page - 1];
            if (isTable(info.kind) && !info.reached && info.tableChild == named)
                add(walk(page, kUnknown));
        }
    }
    if (stopped_) return;

    // Each page that did not read and that some tree names: the rows below it are on other
    // trees of the same table when it was an interior page; none are when it was a leaf.
    std::vector<bool> placed(pages_ + 1, false);
    for (size_t t = 0; t < trees.size(); ++t) {
        const Tree& tree = trees[t];
        for (const Tree::Missing& missing : tree.missing) {
            if (missing.page >= 1 && missing.page <= pages_) placed[missing.page] = true;
        }
        if (tree.table == kForeign || (tree.missing.empty() && !tree.badLeaf)) continue;
        if (tree.table < 0) {
            result.unplaced = true;
            continue;
        }
        if (tree.badLeaf) result.lost[size_t(tree.table)] = true;
        for (const Tree::Missing& missing : tree.missing) {
            const bool below = std::any_of(trees.begin(), trees.end(), [&](const Tree& other) {
                return &other != &tree && other.table == tree.table && other.low <= other.high &&
                       other.low > missing.low && other.high <= missing.high;
            });
            if (!below) result.lost[size_t(tree.table)] = true;
        }
    }
    // A page that did not read and that nothing names: a table's root when the schema is
    // gone, a leaf below an interior page that did not read, a free page the list no longer
    // shows. It may have held rows of any table. Page 1 holds only the schema.
    for (uint32_t page = 2; page <= pages_; ++page) {
        const Page& info = page_[page - 1];
        if (info.kind == Kind::unread && !placed[page] && !info.indexChild && !info.tableChild)
            result.unplaced = true;
    }
    // Pages past the end of the file that the header counts, with nothing to tell whose.
    if (!schemaKnown && headerValid_ && headerPages_ > pages_) result.unplaced = true;
}

OVStorePageReader::Result Reader::run() {
    OVStorePageReader::Result result;
    result.lost.assign(shapes_.size(), false);
    if (!file_.ok()) return result;
    result.opened = true;
    choosePageSize();
    const uint64_t count = (file_.size() + pageSize_ - 1) / pageSize_;
    if (count > UINT32_MAX || !chargeMemory(size_t(count) * sizeof(Page))) {
        result.stopped = true;
        return result;
    }
    pages_ = uint32_t(count);
    result.pages = pages_;
    page_.resize(pages_);
    firstPass();
    if (!stopped_) {
        findFreePages();
        markChildren();
        secondPass();
    }
    if (!stopped_) judge(result);
    result.stopped = stopped_;
    return result;
}

}  // namespace

OVStorePageReader::Result OVStorePageReader::read(const fs::path& path,
                                                  const std::vector<Shape>& shapes,
                                                  const Options& options, const Sink& sink) {
    File file(path);
    Reader reader(file, shapes, options, sink);
    return reader.run();
}
