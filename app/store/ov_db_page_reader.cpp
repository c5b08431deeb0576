#include "app/store/ov_db_page_reader.h"
#include "app/store/sqlite_file_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using Stop = OVStorePageReader::Stop;

constexpr int64_t kLow = std::numeric_limits<int64_t>::min();
constexpr int64_t kHigh = std::numeric_limits<int64_t>::max();
// Deeper than any tree of a file of 2^32 pages.
constexpr int kDeepest = 40;
// What the first pass reads at once.
constexpr uint64_t kBlockBytes = uint64_t(1) << 20;

// The table of a page's rows or of a tree: a shape's index, or one of these.
constexpr int kUnknown = -1;
constexpr int kMixed = -2;
// Another table than the app's: one the schema names, or the schema itself.
constexpr int kForeign = -3;

constexpr uint32_t kNoTree = std::numeric_limits<uint32_t>::max();
// A chain of overflow pages from a page no chain failed on yet may be as long as any.
constexpr uint32_t kAnyLength = std::numeric_limits<uint32_t>::max();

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
    // Named as a child by an interior page of a table, or of an index (or as an index's root).
    bool tableChild = false;
    bool indexChild = false;
    // A cell that did not decode, or fits no table.
    bool badCells = false;
    // A chain of overflow pages that failed passed here: the page is accounted for (that
    // cell's leaf lost its row), and still free for a chain that needs it.
    bool chained = false;
    // Holds no row of its own: nothing but zeroes (a page never written, or padding), or an
    // interior page whose keys do not rise (the pages it names count for themselves). Unless
    // a tree names it, no row was lost with it.
    bool rowless = false;
    int16_t table = kUnknown;
    // Interior pages: their children in the kids list, the right child last.
    uint16_t kids = 0;
    uint32_t firstKid = 0;
    // Table pages: the tree that reached the page first.
    uint32_t tree = kNoTree;
    // The most pages a chain of overflow pages from here can take, once one failed on it.
    uint32_t reach = kAnyLength;
    // Table leaves: the span of their row ids.
    int64_t low = kHigh;
    int64_t high = kLow;
};

struct Kid {
    uint32_t page;
    int64_t key;  // the highest row id below it (the right child: none)
};

// The pages reached from one top page (a root the schema names, or a table page nothing
// above it names), each page in one tree only.
struct Tree {
    int table = kUnknown;
    // Its table is the schema's word for its root, not its rows' shape.
    bool rooted = false;
    bool badLeaf = false;
    int64_t low = kHigh, high = kLow;
    // Its pages that did not read, in the missing list.
    size_t firstMissing = 0, missing = 0;
};

// A page a tree names that did not read, with the row ids below it: above low, up to high.
struct Missing {
    uint32_t page;
    int64_t low, high;
};

using sqlite_file::u16;
using sqlite_file::u32;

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
    explicit File(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
            size_ = uint64_t(st.st_size);
        } else if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool ok() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }
    // The bytes at `offset`; false when fewer are there.
    bool read(uint64_t offset, uint8_t* into, size_t length) {
        return offset + length <= size_ && sqlite_file::readAt(fd_, offset, into, length);
    }

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Whether the bytes are all zero: each equal to the next, and the first zero.
bool allZero(const uint8_t* p, size_t length) {
    return length == 0 || (p[0] == 0 && std::memcmp(p, p + 1, length - 1) == 0);
}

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

    // Counts `steps` of work and asks the time every kAskEvery of them: false once the
    // reading is to end.
    bool tick(uint64_t steps = 1);
    // Charges what the reader holds besides: false once that is more than it may hold.
    bool hold(size_t bytes);
    void release(size_t bytes);
    // Room for `more` items in `v`, its growth charged.
    template <typename T>
    bool room(std::vector<T>& v, size_t more);
    bool going() const { return stop_ == Stop::none; }

    void choosePageSize();
    void firstPass();
    void findFreePages();
    bool freeListFromHeader(std::vector<bool>& free);
    void freeListByShape(std::vector<bool>& free);
    void markChildren();
    // The tree of the pages below `top`, each page not in a tree yet; its index, or kNoTree.
    uint32_t walk(uint32_t top, int table, bool rooted, std::vector<uint32_t>* leaves);
    void readSchema();
    void buildTrees();
    void findHoles();
    bool inHole(size_t table, int64_t rowid) const;
    void secondPass();
    void readLeaf(uint32_t page, const std::vector<uint8_t>& bytes, const Head& head, int expect,
                  bool orphan);
    // The record of a table leaf's cell, decoded into values_; false when it does not read.
    bool readCell(const uint8_t* p, uint32_t at, int64_t& rowid);
    // The payload of a cell, whole, following its overflow pages; false when a page of the
    // chain does not belong to it.
    bool payloadOf(const uint8_t* p, uint32_t at, uint64_t size, std::string& into);
    bool decode(const std::string& payload);
    bool fits(const char* columns) const;
    bool schemaRow() const;
    // The table the record is a row of: `expect` when given and its shape fits, else the one
    // shape that fits, kForeign for a row of the schema, or kUnknown.
    int classify(int expect) const;
    void judge(OVStorePageReader::Result& result);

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
    size_t trunkBytes_ = 0;
    std::vector<Tree> trees_;
    std::vector<Missing> missing_;
    // A walk met a page of another tree.
    bool crossed_ = false;

    // The schema, when page 1 and every page below it read.
    uint32_t schemaTree_ = kNoTree;
    bool schemaKnown_ = false;
    struct SchemaRow {
        std::string type, name;
        int64_t root;
    };
    std::vector<SchemaRow> schema_;
    // With the schema known, by shape and then for the other tables: the row ids below the
    // pages of their trees that did not read, by their low end, each with the highest high
    // end up to it.
    struct Hole {
        int64_t low, high;
    };
    std::vector<std::vector<Hole>> holes_;
    // By shape: a row of it was read.
    std::vector<bool> seen_;

    size_t memory_ = 0;
    size_t peak_ = 0;
    uint64_t steps_ = 0;
    uint64_t nextAsk_ = 0;
    Stop stop_ = Stop::none;

    // The record being read.
    size_t widest_ = 0;
    std::string payload_;
    size_t payloadHeld_ = 0;
    std::vector<OVStorePageReader::Value> values_;
    std::vector<uint8_t> chain_;
    std::vector<uint32_t> path_;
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
    if (type == sqlite_file::kTableInterior) {
        at += 4;
        if (!varint(p, at, usable, value)) return 0;
        return at - start;
    }
    if (type == sqlite_file::kIndexInterior) at += 4;
    uint64_t payload = 0;
    if (!varint(p, at, usable, payload)) return 0;
    const bool tableLeaf = type == sqlite_file::kTableLeaf;
    if (tableLeaf && !varint(p, at, usable, value)) return 0;
    const uint32_t local = localPayload(payload, tableLeaf, usable);
    const uint64_t end = uint64_t(at) + local + (local < payload ? 4 : 0);
    return end <= usable ? uint32_t(end - start) : 0;
}

std::optional<Head> Reader::parse(const uint8_t* p, uint32_t page, uint32_t usable) const {
    Head head;
    head.at = sqlite_file::headerAt(page);
    head.type = p[head.at];
    if (!sqlite_file::isInterior(head.type) && !sqlite_file::isLeaf(head.type)) return std::nullopt;
    head.cells = u16(p + head.at + 3);
    head.pointers = sqlite_file::pointersAt(page, head.type);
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

bool Reader::tick(uint64_t steps) {
    if (!going()) return false;
    steps_ += steps;
    if (steps_ >= nextAsk_) {
        nextAsk_ = steps_ + OVStorePageReader::kAskEvery;
        if (options_.expired && options_.expired()) stop_ = Stop::time;
    }
    return going();
}

bool Reader::hold(size_t bytes) {
    memory_ += bytes;
    peak_ = std::max(peak_, memory_);
    if (memory_ > options_.memory && going()) stop_ = Stop::memory;
    return going();
}

void Reader::release(size_t bytes) {
    memory_ -= std::min(bytes, memory_);
}

template <typename T>
bool Reader::room(std::vector<T>& v, size_t more) {
    if (v.size() + more <= v.capacity()) return going();
    const size_t capacity = std::max(v.capacity() * 2, v.size() + more);
    if (!hold((capacity - v.capacity()) * sizeof(T))) return false;
    v.reserve(capacity);
    return true;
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
    // Whole pages are read a block at a time, and a page whose first byte is no b-tree
    // page's is not parsed: a file of zeroes costs about its reading.
    const uint64_t whole = file_.size() / pageSize_;
    const uint64_t perBlock = std::max<uint64_t>(1, kBlockBytes / pageSize_);
    const size_t blockBytes = size_t(std::min(perBlock, whole)) * pageSize_;
    if (!hold(blockBytes)) return;
    std::vector<uint8_t> block(blockBytes);
    uint64_t blockFirst = 0, blockPages = 0;
    const uint32_t lockByte = uint32_t((uint64_t(1) << 30) / pageSize_) + 1;
    for (uint32_t page = 1; page <= pages_ && tick(); ++page) {
        Page& info = page_[page - 1];
        if (page == lockByte) {
            info.kind = Kind::lockByte;
            continue;
        }
        // The last page, cut short, reads as none.
        if (page > whole) continue;
        if (page >= blockFirst + blockPages) {
            blockFirst = page;
            blockPages = std::min(perBlock, whole - page + 1);
            if (!file_.read(uint64_t(page - 1) * pageSize_, block.data(),
                            size_t(blockPages) * pageSize_)) {
                blockPages = 0;
                continue;
            }
        }
        const uint8_t* p = block.data() + size_t(page - blockFirst) * pageSize_;
        const uint8_t type = p[sqlite_file::headerAt(page)];
        std::optional<Head> head;
        if (sqlite_file::isInterior(type) || sqlite_file::isLeaf(type)) {
            head = parse(p, page, usable_);
        } else if (allZero(p, pageSize_)) {
            info.rowless = true;
            continue;
        }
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
            if (listed.size() != count) continue;
            const size_t bytesHeld = count * sizeof(uint32_t);
            if (!room(trunks_, 1) || !hold(bytesHeld)) return;
            trunkBytes_ += bytesHeld;
            trunks_.emplace_back(page, std::move(listed));
            continue;
        }
        if (!tick(head->cells)) return;
        switch (head->type) {
            case sqlite_file::kTableLeaf:
                info.kind = Kind::tableLeaf;
                break;
            case sqlite_file::kIndexLeaf:
                info.kind = Kind::indexLeaf;
                break;
            default: {
                const bool table = head->type == sqlite_file::kTableInterior;
                if (!room(kids_, head->cells + 1)) return;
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
                    info.rowless = table;
                    break;
                }
                info.kind = table ? Kind::tableInterior : Kind::indexInterior;
                info.firstKid = first;
                info.kids = uint16_t(head->cells + 1);
            }
        }
    }
    release(blockBytes);
}

// The free list as the header gives it, when every trunk and page it names is in the file
// and the count agrees.
bool Reader::freeListFromHeader(std::vector<bool>& free) {
    if (std::memcmp(header_, "SQLite format 3", 16) != 0) return false;
    const uint32_t total = u32(header_ + 36);
    uint32_t trunk = u32(header_ + 32);
    uint64_t found = 0;
    std::vector<uint8_t> bytes;
    while (trunk != 0) {
        if (!tick() || trunk < 2 || trunk > pages_ || free[trunk] || !readPage(trunk, bytes))
            return false;
        free[trunk] = true;
        ++found;
        const uint32_t count = u32(bytes.data() + 4);
        if (count > usable_ / 4 - 2 || !tick(count)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t leaf = u32(bytes.data() + 8 + 4 * i);
            if (leaf < 2 || leaf > pages_ || free[leaf]) return false;
            free[leaf] = true;
            ++found;
        }
        if (found > total) return false;
        trunk = u32(bytes.data());
    }
    return found == total;
}

// The free list from the pages that look like its trunks, when the header is gone: a trunk
// that lists a page some interior page (not itself free) names as its child is none.
void Reader::freeListByShape(std::vector<bool>& free) {
    const size_t bits = (size_t(pages_) + 1) / 8 + 8;
    if (!hold(2 * bits)) return;
    std::vector<bool> candidate(size_t(pages_) + 1, false), named(size_t(pages_) + 1, false);
    for (const auto& [trunk, listed] : trunks_) {
        if (!tick(1 + listed.size())) return;
        candidate[trunk] = true;
        for (uint32_t page : listed) candidate[page] = true;
    }
    for (uint32_t page = 1; page <= pages_; ++page) {
        const Page& info = page_[page - 1];
        if (!tick(1 + info.kids)) return;
        if ((info.kind != Kind::tableInterior && info.kind != Kind::indexInterior) ||
            candidate[page])
            continue;
        for (uint32_t i = 0; i < info.kids; ++i) {
            const uint32_t child = kids_[info.firstKid + i].page;
            if (child >= 1 && child <= pages_) named[child] = true;
        }
    }
    for (const auto& [trunk, listed] : trunks_) {
        if (!tick(1 + listed.size())) return;
        if (named[trunk] ||
            std::any_of(listed.begin(), listed.end(), [&](uint32_t p) { return named[p]; }))
            continue;
        free[trunk] = true;
        for (uint32_t page : listed) free[page] = true;
    }
    release(2 * bits);
}

void Reader::findFreePages() {
    const size_t bits = (size_t(pages_) + 1) / 8 + 8;
    if (!hold(bits)) return;
    std::vector<bool> free(size_t(pages_) + 1, false);
    if (!freeListFromHeader(free) && going()) {
        free.assign(size_t(pages_) + 1, false);
        freeListByShape(free);
    }
    for (uint32_t page = 2; page <= pages_ && tick(); ++page)
        if (free[page]) page_[page - 1].kind = Kind::freePage;
    trunks_.clear();
    trunks_.shrink_to_fit();
    release(trunkBytes_ + bits);
    trunkBytes_ = 0;
}

void Reader::markChildren() {
    for (uint32_t page = 1; page <= pages_; ++page) {
        const Page& info = page_[page - 1];
        if (!tick(1 + info.kids)) return;
        if (info.kind != Kind::tableInterior && info.kind != Kind::indexInterior) continue;
        for (uint32_t i = 0; i < info.kids; ++i) {
            const uint32_t child = kids_[info.firstKid + i].page;
            if (child == 0 || child > pages_) continue;
            Page& named = page_[child - 1];
            (info.kind == Kind::tableInterior ? named.tableChild : named.indexChild) = true;
        }
    }
}

uint32_t Reader::walk(uint32_t top, int table, bool rooted, std::vector<uint32_t>* leaves) {
    if (!room(trees_, 1)) return kNoTree;
    const uint32_t id = uint32_t(trees_.size());
    trees_.push_back(Tree{});
    trees_.back().table = table;
    trees_.back().rooted = rooted;
    const size_t firstMissing = missing_.size();
    // The pages from the top down to the one being read, each with its next child and the
    // span of row ids below it: never deeper than kDeepest.
    struct Frame {
        uint32_t page;
        uint32_t next;
        int64_t low, high;
    };
    std::array<Frame, kDeepest + 1> path;
    size_t depth = 0;
    // Takes a page into the tree at `at` levels below the top: true when it is an interior
    // page whose children are to be followed.
    const auto enter = [&](uint32_t page, int64_t low, int64_t high, size_t at) {
        if (page == 0 || page > pages_ || at > size_t(kDeepest) || !isTable(page_[page - 1].kind)) {
            if (room(missing_, 1)) missing_.push_back(Missing{page, low, high});
            return false;
        }
        Page& info = page_[page - 1];
        // A page reached again (a tree leading to its own pages) adds nothing.
        if (info.tree != kNoTree) {
            if (info.tree != id) crossed_ = true;
            return false;
        }
        info.tree = id;
        if (info.kind == Kind::tableLeaf) {
            if (leaves && room(*leaves, 1)) leaves->push_back(page);
            return false;
        }
        // Checked: a level past the array is a fault, never a write beside it.
        path.at(at) = Frame{page, 0, low, high};
        return true;
    };
    if (enter(top, kLow, kHigh, 0)) depth = 1;
    while (depth > 0 && tick()) {
        Frame& frame = path[depth - 1];
        const Page& info = page_[frame.page - 1];
        if (frame.next == info.kids) {
            --depth;
            continue;
        }
        const Kid& kid = kids_[info.firstKid + frame.next];
        const bool right = ++frame.next == info.kids;
        const int64_t low = frame.low;
        const int64_t high = right ? frame.high : std::min(kid.key, frame.high);
        if (!right) frame.low = std::max(frame.low, kid.key);
        if (enter(kid.page, low, high, depth)) ++depth;
    }
    trees_[id].firstMissing = firstMissing;
    trees_[id].missing = missing_.size() - firstMissing;
    return id;
}

// The schema: the tree under page 1, each of its rows a table's, an index's, a view's or a
// trigger's. Known when page 1 and every page below it read.
void Reader::readSchema() {
    if (!isTable(page_[0].kind)) return;
    std::vector<uint32_t> leaves;
    schemaTree_ = walk(1, kForeign, true, &leaves);
    if (schemaTree_ == kNoTree || !going()) return;
    bool whole = trees_[schemaTree_].missing == 0;
    std::vector<uint8_t> bytes;
    for (uint32_t page : leaves) {
        std::optional<Head> head;
        if (tick() && readPage(page, bytes)) head = parse(bytes.data(), page, usable_);
        if (!head) {
            whole = false;
            break;
        }
        for (uint32_t i = 0; i < head->cells && tick(); ++i) {
            int64_t rowid = 0;
            if (!readCell(bytes.data(), u16(bytes.data() + head->pointers + 2 * i), rowid) ||
                !schemaRow()) {
                whole = false;
                continue;
            }
            const std::string_view type = values_[0].bytes, name = values_[1].bytes;
            if (!room(schema_, 1) || !hold(type.size() + name.size())) return;
            schema_.push_back(SchemaRow{std::string(type), std::string(name),
                                        values_[3].kind == OVStorePageReader::Value::Kind::integer
                                            ? values_[3].integer
                                            : 0});
        }
    }
    schemaKnown_ = whole && going();
}

// Every table page into a tree: first under the roots the schema names, when it reads and
// holds together (no root twice, no tree running into another's pages); then each table
// page nothing above it names, the pages below an interior page that did not read; then
// what is left, pages that lead to each other.
void Reader::buildTrees() {
    if (schemaKnown_) {
        std::vector<std::pair<uint32_t, int>> roots;
        for (const SchemaRow& row : schema_) {
            if (!tick()) return;
            if (row.type != "table" || row.root <= 0 || row.root > int64_t(UINT32_MAX)) continue;
            int table = kForeign;
            for (size_t i = 0; i < shapes_.size(); ++i)
                if (row.name == shapes_[i].table) table = int(i);
            if (!room(roots, 1)) return;
            roots.emplace_back(uint32_t(row.root), table);
        }
        std::sort(roots.begin(), roots.end());
        for (size_t i = 1; i < roots.size(); ++i)
            if (roots[i].first == roots[i - 1].first) schemaKnown_ = false;
        crossed_ = false;
        for (size_t i = 0; i < roots.size() && schemaKnown_ && going(); ++i)
            walk(roots[i].first, roots[i].second, true, nullptr);
        if (!going()) return;
        if (crossed_) {
            // Not the schema of this file's trees: they are found again without it.
            schemaKnown_ = false;
            const Tree& schema = trees_[schemaTree_];
            for (uint32_t page = 1; page <= pages_ && tick(); ++page) {
                Page& info = page_[page - 1];
                if (info.tree != kNoTree && info.tree != schemaTree_) info.tree = kNoTree;
            }
            missing_.resize(schema.firstMissing + schema.missing);
            trees_.resize(size_t(schemaTree_) + 1);
        }
        if (schemaKnown_) {
            for (const SchemaRow& row : schema_)
                if (row.type == "index" && row.root > 0 && row.root <= int64_t(pages_))
                    page_[size_t(row.root) - 1].indexChild = true;
        }
    }
    for (const bool named : {false, true}) {
        for (uint32_t page = 1; page <= pages_ && tick(); ++page) {
            const Page& info = page_[page - 1];
            if (isTable(info.kind) && info.tree == kNoTree && info.tableChild == named)
                walk(page, kUnknown, false, nullptr);
        }
    }
}

// With the schema known, where rows that no tree under a root reaches may lie: below the
// pages of each of the app's tables' trees that did not read, by table, and below those of
// the other tables' trees, all together last.
void Reader::findHoles() {
    if (!schemaKnown_) return;
    holes_.assign(shapes_.size() + 1, {});
    for (uint32_t t = 0; t < trees_.size(); ++t) {
        const Tree& tree = trees_[t];
        if (!tick(1 + tree.missing)) return;
        if (!tree.rooted || t == schemaTree_) continue;
        std::vector<Hole>& holes = holes_[tree.table >= 0 ? size_t(tree.table) : shapes_.size()];
        if (!room(holes, tree.missing)) return;
        for (size_t i = 0; i < tree.missing; ++i) {
            const Missing& missing = missing_[tree.firstMissing + i];
            holes.push_back(Hole{missing.low, missing.high});
        }
    }
    for (std::vector<Hole>& holes : holes_) {
        if (!tick(holes.size())) return;
        std::sort(holes.begin(), holes.end(),
                  [](const Hole& a, const Hole& b) { return a.low < b.low; });
        for (size_t i = 1; i < holes.size(); ++i)
            holes[i].high = std::max(holes[i].high, holes[i - 1].high);
    }
}

bool Reader::inHole(size_t table, int64_t rowid) const {
    const std::vector<Hole>& holes = holes_[table];
    // The holes starting below the row id; the row is in one when one reaches it.
    const auto after = std::lower_bound(holes.begin(), holes.end(), rowid,
                                        [](const Hole& hole, int64_t id) { return hole.low < id; });
    return after != holes.begin() && std::prev(after)->high >= rowid;
}

bool Reader::payloadOf(const uint8_t* p, uint32_t at, uint64_t size, std::string& into) {
    const uint32_t local = localPayload(size, true, usable_);
    into.assign(reinterpret_cast<const char*>(p + at), local);
    if (local == size) return true;
    // Exactly as many overflow pages as the value needs, each one no other cell or page has.
    const uint32_t per = usable_ - 4;
    uint32_t next = u32(p + at + local);
    uint64_t left = size - local;
    path_.clear();
    // Where the chain failed: how many more pages it could have taken from there (known
    // when an earlier chain failed on that page), or where it came back to its own pages.
    uint64_t beyond = 0;
    size_t loop = path_.max_size();
    while (left > 0 && tick()) {
        if (next < 2 || next > pages_) break;
        Page& info = page_[next - 1];
        if (info.kind == Kind::overflow) {
            const auto own = std::find(path_.begin(), path_.end(), next);
            if (own != path_.end()) loop = size_t(own - path_.begin());
            break;
        }
        if (info.kind != Kind::unread) break;
        if ((left + per - 1) / per > info.reach) {
            beyond = info.reach;
            break;
        }
        if (!readPage(next, chain_)) {
            info.reach = 0;
            break;
        }
        if (!room(path_, 1)) break;
        info.kind = Kind::overflow;
        path_.push_back(next);
        const uint32_t take = uint32_t(std::min<uint64_t>(left, per));
        into.append(reinterpret_cast<const char*>(chain_.data() + 4), take);
        left -= take;
        next = u32(chain_.data());
    }
    if (left == 0) return true;
    // The pages taken go back: a later cell may be the one they belong to. Each keeps how
    // far a chain from it can reach at most, so that no chain walks it again only to fail
    // the same way: a cell's chain costs the pages it takes, or about nothing.
    const size_t n = path_.size();
    for (size_t i = 0; i < n; ++i) {
        Page& info = page_[path_[i] - 1];
        info.kind = Kind::unread;
        info.chained = true;
        const uint64_t reach = i >= loop ? n - loop : n - i + beyond;
        info.reach = uint32_t(std::min<uint64_t>({info.reach, reach, kAnyLength - 1}));
    }
    return false;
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
        // No table has more columns than the widest shape.
        if (values_.size() == widest_) return false;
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
        if (!room(values_, 1)) return false;
        values_.push_back(value);
    }
    return at == headerSize && body == size;
}

bool Reader::readCell(const uint8_t* p, uint32_t at, int64_t& rowid) {
    uint64_t size = 0, id = 0;
    varint(p, at, usable_, size);
    varint(p, at, usable_, id);
    rowid = int64_t(id);
    if (size > OVStorePageReader::kLongestPayload || size > file_.size()) return false;
    // One payload held at a time; a long one's room is given back once the next is short.
    release(payloadHeld_);
    payloadHeld_ = 0;
    if (payload_.capacity() > 65536 && size <= 65536) std::string().swap(payload_);
    if (!hold(size_t(size))) return false;
    payloadHeld_ = size_t(size);
    return payloadOf(p, at, size, payload_) && decode(payload_);
}

bool Reader::fits(const char* columns) const {
    using Kind = OVStorePageReader::Value::Kind;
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
                if (kind != Kind::integer && kind != Kind::real && kind != Kind::null) return false;
                break;
            default:
                return false;
        }
    }
    return true;
}

// The schema's own rows: type, name, table, root page, statement.
bool Reader::schemaRow() const {
    if (!fits("TTTit")) return false;
    const std::string_view type = values_[0].bytes;
    return type == "table" || type == "index" || type == "view" || type == "trigger";
}

int Reader::classify(int expect) const {
    if (expect >= 0) return fits(shapes_[size_t(expect)].columns) ? expect : kUnknown;
    int found = kUnknown;
    for (size_t i = 0; i < shapes_.size(); ++i) {
        if (!fits(shapes_[i].columns)) continue;
        if (found != kUnknown) return kUnknown;
        found = int(i);
    }
    if (schemaRow()) return found == kUnknown ? kForeign : kUnknown;
    return found;
}

// `expect`: the table the page's tree is, by the schema. `orphan`: the schema is known and
// the page is on no tree under a root: a row of it that only a page of another table that
// did not read could have held is that table's.
void Reader::readLeaf(uint32_t page, const std::vector<uint8_t>& bytes, const Head& head,
                      int expect, bool orphan) {
    Page& info = page_[page - 1];
    const uint8_t* p = bytes.data();
    const size_t others = shapes_.size();
    for (uint32_t i = 0; i < head.cells && tick(); ++i) {
        int64_t rowid = 0;
        int table = kUnknown;
        if (readCell(p, u16(p + head.pointers + 2 * i), rowid)) table = classify(expect);
        if (table == kUnknown) {
            info.badCells = true;
            continue;
        }
        if (table >= 0 && orphan && inHole(others, rowid) && !inHole(size_t(table), rowid))
            table = kForeign;
        if (table >= 0) seen_[size_t(table)] = true;
        info.table = info.table == kUnknown || info.table == table ? int16_t(table) : kMixed;
        info.low = std::min(info.low, rowid);
        info.high = std::max(info.high, rowid);
        if (table < 0) continue;
        if (!sink_(size_t(table), rowid, values_)) stop_ = Stop::sink;
    }
}

void Reader::secondPass() {
    std::vector<uint8_t> bytes;
    for (uint32_t page = 1; page <= pages_ && tick(); ++page) {
        const Page& info = page_[page - 1];
        if (info.kind != Kind::tableLeaf || info.tree == kNoTree || info.tree == schemaTree_)
            continue;
        const Tree& tree = trees_[info.tree];
        // Another table's pages, by the schema: none of its rows is read.
        if (tree.rooted && tree.table < 0) continue;
        if (!readPage(page, bytes)) continue;
        const std::optional<Head> head = parse(bytes.data(), page, usable_);
        if (head)
            readLeaf(page, bytes, *head, tree.rooted ? tree.table : kUnknown,
                     schemaKnown_ && !tree.rooted);
    }
    release(payloadHeld_);
    payloadHeld_ = 0;
    std::string().swap(payload_);
}

void Reader::judge(OVStorePageReader::Result& result) {
    // What each tree's leaves hold.
    bool tables = false;
    for (uint32_t page = 1; page <= pages_ && tick(); ++page) {
        const Page& info = page_[page - 1];
        if (page > 1 && isTable(info.kind)) tables = true;
        if (info.kind != Kind::tableLeaf || info.tree == kNoTree || info.tree == schemaTree_)
            continue;
        Tree& tree = trees_[info.tree];
        if (info.badCells) tree.badLeaf = true;
        if (!tree.rooted && info.table != kUnknown)
            tree.table = tree.table == kUnknown || tree.table == info.table ? info.table : kMixed;
        if (info.low <= info.high) {
            tree.low = std::min(tree.low, info.low);
            tree.high = std::max(tree.high, info.high);
        }
    }
    if (!going()) return;
    if (!tables) {
        // Nothing of a store is left: not one page of any table.
        result.noTables = true;
        result.lost.assign(shapes_.size(), true);
        return;
    }

    // With the schema gone nothing names the tables' roots: a table of which no row read had
    // its tree only on pages that did not read or were cut off with the file's end, as when
    // the schema names a root that is not there; unless a tree of no rows is left for it (a
    // table never written, or emptied).
    if (!schemaKnown_) {
        size_t empty = 0;
        for (uint32_t t = 0; t < trees_.size(); ++t) {
            const Tree& tree = trees_[t];
            if (!tick()) return;
            if (t != schemaTree_ && tree.table == kUnknown && tree.low > tree.high &&
                !tree.badLeaf && tree.missing == 0)
                ++empty;
        }
        if (size_t(std::count(seen_.begin(), seen_.end(), false)) > empty) {
            for (size_t i = 0; i < shapes_.size(); ++i)
                if (!seen_[i]) result.lost[i] = true;
        }
    }

    // The trees with rows, by table and then by their lowest row id; from each on, the two
    // trees whose highest row ids are lowest. A page that did not read holds rows found
    // elsewhere when another tree of its table lies within its span: the first tree from
    // the span's low end on whose highest row id is within it, found in log time.
    struct Span {
        int table;
        int64_t low, high;
        uint32_t tree;
    };
    struct Least {
        int64_t high = kHigh;
        uint32_t tree = kNoTree;
    };
    std::vector<Span> spans;
    for (uint32_t t = 0; t < trees_.size(); ++t) {
        const Tree& tree = trees_[t];
        if (!tick()) return;
        if (t == schemaTree_ || tree.table < 0 || tree.low > tree.high) continue;
        if (!room(spans, 1)) return;
        spans.push_back(Span{tree.table, tree.low, tree.high, t});
    }
    if (!tick(spans.size())) return;
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.table != b.table ? a.table < b.table : a.low < b.low;
    });
    std::vector<std::pair<Least, Least>> least(spans.size());
    if (!hold(least.size() * sizeof(least[0]))) return;
    for (size_t i = spans.size(); i-- > 0;) {
        std::pair<Least, Least> here;
        if (i + 1 < spans.size() && spans[i + 1].table == spans[i].table) here = least[i + 1];
        const Least own{spans[i].high, spans[i].tree};
        if (own.high < here.first.high) {
            here.second = here.first;
            here.first = own;
        } else if (own.high < here.second.high) {
            here.second = own;
        }
        least[i] = here;
    }
    const auto below = [&](uint32_t self, int table, const Missing& missing) {
        const auto from = std::upper_bound(
            spans.begin(), spans.end(), std::pair(table, missing.low),
            [](const std::pair<int, int64_t>& key, const Span& span) {
                return key.first != span.table ? key.first < span.table : key.second < span.low;
            });
        if (from == spans.end() || from->table != table) return false;
        const auto& [first, second] = least[size_t(from - spans.begin())];
        const Least& other = first.tree != self ? first : second;
        return other.tree != kNoTree && other.high <= missing.high;
    };

    // Each page that did not read and that some tree names: the rows below it are on other
    // trees of the same table when it was an interior page; none are when it was a leaf.
    const size_t bits = (size_t(pages_) + 1) / 8 + 8;
    if (!hold(bits)) return;
    std::vector<bool> placed(size_t(pages_) + 1, false);
    for (const Missing& missing : missing_) {
        if (!tick()) return;
        if (missing.page >= 1 && missing.page <= pages_) placed[missing.page] = true;
    }
    for (uint32_t t = 0; t < trees_.size(); ++t) {
        const Tree& tree = trees_[t];
        if (!tick()) return;
        if (t == schemaTree_ || tree.table == kForeign || (tree.missing == 0 && !tree.badLeaf))
            continue;
        if (tree.table < 0) {
            result.unplaced = true;
            continue;
        }
        if (tree.badLeaf) result.lost[size_t(tree.table)] = true;
        for (size_t i = 0; i < tree.missing && tick(); ++i) {
            if (!below(t, tree.table, missing_[tree.firstMissing + i]))
                result.lost[size_t(tree.table)] = true;
        }
    }
    // A page that did not read and that nothing names: a table's root when the schema is
    // gone, a leaf below an interior page that did not read, a free page the list no longer
    // shows. It may have held rows of any table. Page 1 holds only the schema.
    for (uint32_t page = 2; page <= pages_ && tick(); ++page) {
        const Page& info = page_[page - 1];
        if (info.kind == Kind::unread && !info.rowless && !placed[page] && !info.indexChild &&
            !info.tableChild && !info.chained)
            result.unplaced = true;
    }
    // Pages past the end of the file that the header counts, with nothing to tell whose:
    // unless a page that read names each of them.
    if (!schemaKnown_ && headerValid_ && headerPages_ > pages_) {
        std::vector<uint32_t> named;
        for (const Missing& missing : missing_) {
            if (!tick() || !room(named, 1)) return;
            if (missing.page > pages_ && missing.page <= headerPages_)
                named.push_back(missing.page);
        }
        if (!tick(named.size())) return;
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
        if (named.size() < headerPages_ - pages_) result.unplaced = true;
    }
}

OVStorePageReader::Result Reader::run() {
    OVStorePageReader::Result result;
    result.lost.assign(shapes_.size(), false);
    seen_.assign(shapes_.size(), false);
    if (!file_.ok()) return result;
    result.opened = true;
    widest_ = std::strlen("TTTit");
    for (const OVStorePageReader::Shape& shape : shapes_)
        widest_ = std::max(widest_, std::strlen(shape.columns));
    choosePageSize();
    const uint64_t count = (file_.size() + pageSize_ - 1) / pageSize_;
    if (count > UINT32_MAX) {
        stop_ = Stop::memory;
    } else if (hold(size_t(count) * sizeof(Page) + widest_ * sizeof(values_[0]))) {
        pages_ = uint32_t(count);
        result.pages = pages_;
        page_.resize(pages_);
        values_.reserve(widest_);
    }
    if (going()) firstPass();
    if (going()) findFreePages();
    if (going()) markChildren();
    if (going() && pages_ > 0) readSchema();
    if (going()) buildTrees();
    if (going()) findHoles();
    if (going()) secondPass();
    if (going()) judge(result);
    result.schemaRead = schemaKnown_;
    result.stop = stop_;
    result.steps = steps_;
    result.peakMemory = peak_;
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
