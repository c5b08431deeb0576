// The page reader on files made page by page: whatever a file holds, its work grows with the
// file's pages and what it holds stays within its bound, both as the reader itself counts
// them; a record's fields, a value's length and a cell's place on its page are bounded;
// a chain of overflow pages that fails keeps none of its pages; a file none of whose pages
// reads as a table's lost every table; and where the schema reads, a table a person added
// with another tool, shaped like one of the app's, gives none of its rows.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/store/ov_db_page_reader.h"
#include "app/store/ov_db_salvage.h"
#include "app/store/ov_store_schema.h"
#include "app/store/sqlite_db.h"
#include "tests/support/damaged_page.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Reader = OVStorePageReader;

// The reader's shapes as the repair gives them, and the album's among them.
const std::vector<Reader::Shape>& shapes() {
    static const std::vector<Reader::Shape> s = OVStoreSalvage::pageShapes();
    return s;
}
size_t shapeOf(const std::string& table) {
    for (size_t i = 0; i < shapes().size(); ++i)
        if (table == shapes()[i].table) return i;
    ADD_FAILURE() << table;
    return 0;
}

void putU16(std::string& s, size_t at, uint32_t v) {
    s[at] = char((v >> 8) & 0xff);
    s[at + 1] = char(v & 0xff);
}
void putU32(std::string& s, size_t at, uint32_t v) {
    putU16(s, at, v >> 16);
    putU16(s, at + 2, v & 0xffff);
}
std::string varint(uint64_t v) {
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
std::string record(const std::vector<Field>& fields) {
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
std::string albumRow(int64_t id, const std::string& title = "title") {
    return record({{Field::null, 0, ""},
                   {Field::text, 0, "assets-library://asset/" + std::to_string(id) + ".jpg"},
                   {Field::text, 0, "user"},
                   {Field::text, 0, "SN1"},
                   {Field::text, 0, "2015-06-01 10:00:00"},
                   {Field::integer, 0, ""},
                   {Field::text, 0, title}});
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

    void write(const fs::path& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string& page : pages_) out.write(page.data(), std::streamsize(size_));
    }

  private:
    uint32_t size_;
    std::vector<std::string> pages_;
};

// A page no page parses as.
std::string garbage(uint32_t size) {
    return std::string(size, '\x5a');
}

struct Read {
    Reader::Result result;
    // By shape, the row ids handed out, and the values of each as text.
    std::map<size_t, std::vector<int64_t>> rows;
    std::map<int64_t, std::vector<std::string>> texts;
    // Times the time was asked.
    uint64_t asked = 0;
};

class PageReaderTest : public ::testing::Test {
  protected:
    fs::path file() const { return dir_ / "store.sqlite"; }

    // Reads the file as the repair does, with the page size given; `expiredAfter` asks of
    // the time answer "not yet".
    Read read(uint32_t pageSize = 4096, uint64_t expiredAfter = UINT64_MAX,
              size_t memory = size_t(64) << 20) {
        Read out;
        Reader::Options options;
        options.pageSize = pageSize;
        options.memory = memory;
        options.expired = [&out, expiredAfter] { return ++out.asked > expiredAfter; };
        out.result = Reader::read(
            file(), shapes(), options,
            [&](size_t shape, int64_t rowid, const std::vector<Reader::Value>& values) {
                out.rows[shape].push_back(rowid);
                std::vector<std::string> texts;
                for (const Reader::Value& v : values) texts.emplace_back(v.bytes);
                out.texts[rowid] = texts;
                return true;
            });
        return out;
    }

    platform::testsupport::TempDir dir_{"okavo-pages"};
};

TEST_F(PageReaderTest, AFileNoPageOfWhichIsATablesLostEveryTable) {
    struct Case {
        const char* name;
        std::string bytes;
        bool noTables;
    };
    std::string header(100, '\0');
    header.replace(0, 16, std::string("SQLite format 3\0", 16));
    header[16] = char(0x10);  // 4096
    PageFile one(4096);
    one.add(garbage(4096));
    one.add(one.leaf({one.cell(1, albumRow(1))}));
    one.write(dir_ / "two pages");
    const Case cases[] = {
        {"nothing", "", true},
        {"2,000 bytes of text", std::string(2000, 'x'), true},
        {"a page of zeroes", std::string(4096, '\0'), true},
        {"less than a page of zeroes", std::string(1000, '\0'), true},
        {"a header and then zeroes", header + std::string(3996, '\0'), true},
        {"three pages of zeroes", std::string(3 * 4096, '\0'), true},
        {"an album leaf after an unreadable page 1",
         platform::readFile(dir_ / "two pages").value_or(""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(file(), std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        const Read r = read();
        EXPECT_TRUE(r.result.opened);
        EXPECT_FALSE(r.result.stopped());
        EXPECT_EQ(r.result.noTables, c.noTables);
        const bool lost = c.noTables;
        EXPECT_EQ(r.result.lost, std::vector<bool>(shapes().size(), lost));
        if (!c.noTables) EXPECT_EQ(r.rows.at(shapeOf("mediaFile")), std::vector<int64_t>{1});
    }
}

// Pages below interior pages that did not read, each set against every tree of its table:
// the work stays a few steps a page, not one a pair.
TEST_F(PageReaderTest, MissingChildrenAgainstManyTreesCostStepsByThePage) {
    constexpr uint32_t kSize = 512;
    constexpr int kInteriors = 70;
    constexpr int kKids = 50;
    const size_t album = shapeOf("mediaFile");
    // With every missing page's rows on a tree of their own, or with one of them not.
    for (const bool oneMissingLeaf : {false, true}) {
        SCOPED_TRACE(oneMissingLeaf ? "one leaf lost too" : "every leaf there");
        PageFile f(kSize);
        f.add(garbage(kSize));
        std::vector<uint32_t> interiors;
        for (int i = 0; i < kInteriors; ++i) interiors.push_back(f.add(""));
        std::set<int64_t> expected;
        for (int i = 0; i < kInteriors; ++i) {
            std::vector<std::pair<uint32_t, int64_t>> kids;
            const int64_t base = int64_t(i) * 1000;
            for (int k = 0; k < kKids; ++k) {
                const int64_t key = base + 10 * (k + 1);
                // Named past the end of the file: it did not read.
                kids.emplace_back(100000 + uint32_t(i * kKids + k), key);
                if (oneMissingLeaf && i == kInteriors / 2 && k == kKids / 2) continue;
                f.add(f.leaf({f.cell(key - 5, albumRow(key - 5))}));
                expected.insert(key - 5);
            }
            const uint32_t right = f.add(f.leaf({f.cell(base + 995, albumRow(base + 995))}));
            expected.insert(base + 995);
            f.page(interiors[size_t(i)]) = f.interior(kids, right);
        }
        f.write(file());

        const Read r = read(kSize);
        ASSERT_FALSE(r.result.stopped());
        EXPECT_EQ(r.result.pages, f.count());
        std::vector<int64_t> ids = r.rows.at(album);
        EXPECT_EQ(std::set<int64_t>(ids.begin(), ids.end()), expected);
        EXPECT_EQ(ids.size(), expected.size());
        EXPECT_EQ(r.result.lost[album], oneMissingLeaf);
        EXPECT_FALSE(r.result.unplaced);
        // 3,500 missing pages and as many trees: a product would be millions of steps.
        EXPECT_LT(r.result.steps, 48u * f.count());
        EXPECT_GE(r.asked, r.result.steps / (2 * Reader::kAskEvery));
    }
}

// A record whose header claims millions of fields is refused at the widest table's count:
// the reader holds the record, not a value for each of its fields.
TEST_F(PageReaderTest, ARecordOfMillionsOfFieldsIsRefusedAtTheWidestTable) {
    constexpr uint32_t kSize = 4096;
    constexpr size_t kFields = size_t(4) << 20;
    PageFile f(kSize);
    f.add(garbage(kSize));
    const uint32_t leafPage = f.add("");
    // Header: its size, then a NULL for each field; no body.
    std::string nulls(kFields, '\0');
    const std::string payload = varint(kFields + 4) + nulls;
    ASSERT_EQ(payload.size(), kFields + 4);
    const std::string crafted = f.cell(2, payload);
    f.page(leafPage) = f.leaf({f.cell(1, albumRow(1)), crafted, f.cell(3, albumRow(3))});
    f.write(file());

    const Read r = read(kSize);
    ASSERT_FALSE(r.result.stopped());
    EXPECT_EQ(r.rows.at(shapeOf("mediaFile")), (std::vector<int64_t>{1, 3}));
    EXPECT_TRUE(r.result.lost[shapeOf("mediaFile")]) << "a cell that did not read";
    // The record itself and the pages' list; a value a field would be hundreds of MB.
    EXPECT_LT(r.result.peakMemory, payload.size() + (size_t(1) << 20));
    EXPECT_LT(r.result.steps, 16u * f.count());
}

// The longest record the reader assembles: one byte more, and the row is refused however
// whole its overflow pages are.
TEST_F(PageReaderTest, ARecordLongerThanTheLongestPayloadIsRefused) {
    constexpr uint32_t kSize = 65536;
    for (const uint64_t length : {Reader::kLongestPayload, Reader::kLongestPayload + 1}) {
        SCOPED_TRACE(length);
        PageFile f(kSize);
        f.add(garbage(kSize));
        const uint32_t leafPage = f.add("");
        // The version's one text field, as long as the payload allows.
        std::string payload;
        for (size_t text = length - 5;; ++text) {
            payload = record({{Field::text, 0, std::string(text, 'v')}});
            if (payload.size() >= length) break;
        }
        ASSERT_EQ(payload.size(), length);
        f.page(leafPage) = f.leaf({f.cell(1, payload)});
        f.write(file());

        const Read r = read(kSize);
        ASSERT_FALSE(r.result.stopped());
        const bool kept = length <= Reader::kLongestPayload;
        EXPECT_EQ(r.rows.count(shapeOf("db_Version")), kept ? 1u : 0u);
        EXPECT_EQ(r.result.unplaced, !kept) << "its leaf is the only one";
    }
}

// A cell whose pointer leads below the page's content area, into space the page does not
// use (where a deleted row may still lie), makes the page none, however its bytes add up.
TEST_F(PageReaderTest, ACellOutsideTheContentAreaIsNeverRead) {
    constexpr uint32_t kSize = 512;
    for (const bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "inside" : "below the content area");
        PageFile f(kSize);
        f.add(garbage(kSize));
        const std::string kept = f.cell(1, albumRow(1));
        const std::string deleted = f.cell(2, albumRow(2, "deleted"));
        const uint32_t size = uint32_t(deleted.size());
        std::string page = f.leaf({kept});
        const uint32_t keptAt = kSize - uint32_t(kept.size());
        // The content area starts the cell's length below the kept cell: inside it the
        // deleted row's cell, or, below it, bytes of the content area that no cell uses.
        const uint32_t deletedAt = inside ? keptAt - size : keptAt - 2 * size;
        page.replace(deletedAt, size, deleted);
        putU16(page, 3, 2);
        putU16(page, 10, deletedAt);
        putU16(page, 5, keptAt - size);
        f.add(page);
        f.add(f.leaf({f.cell(3, albumRow(3))}));
        f.write(file());

        const Read r = read(kSize);
        ASSERT_FALSE(r.result.stopped());
        EXPECT_EQ(r.rows.at(shapeOf("mediaFile")),
                  inside ? (std::vector<int64_t>{1, 2, 3}) : std::vector<int64_t>{3});
        EXPECT_EQ(r.result.unplaced, !inside);
    }
}

// A cell whose chain of overflow pages fails gives its pages back: a later cell whose chain
// they are is read. A thousand cells failing along one long chain cost it once.
TEST_F(PageReaderTest, AChainThatFailsKeepsNoneOfItsPages) {
    constexpr uint32_t kSize = 512;
    constexpr int kFailing = 1000;
    PageFile f(kSize);
    f.add(garbage(kSize));
    const std::string title(1500 * (kSize - 4), 't');
    const std::string payload = albumRow(5000, title);
    const uint32_t kept = f.local(payload.size());
    const uint32_t first = f.chain(payload.substr(kept));
    const uint32_t chainPages = f.count() - first + 1;
    ASSERT_GE(chainPages, 1500u);
    // Cells naming pages along the chain, each claiming one page more than it has from there.
    std::vector<std::string> cells;
    for (int i = 0; i < kFailing; ++i) {
        const uint32_t start = first + uint32_t(i) * chainPages / kFailing;
        const uint64_t pagesLeft = first + chainPages - start;
        const uint64_t claimed = kept + (pagesLeft + 1) * (kSize - 4);
        cells.push_back(f.cell(i + 1, payload.substr(0, f.local(claimed)), claimed, start));
    }
    // Then the cell whose chain it is.
    cells.push_back(f.cell(5000, payload, 0, first));
    for (size_t at = 0; at < cells.size();) {
        std::vector<std::string> onPage;
        size_t bytes = 8;
        while (at < cells.size() && bytes + cells[at].size() + 2 <= kSize) {
            bytes += cells[at].size() + 2;
            onPage.push_back(cells[at++]);
        }
        f.add(f.leaf(onPage));
    }
    f.write(file());

    const Read r = read(kSize);
    ASSERT_FALSE(r.result.stopped());
    EXPECT_EQ(r.rows.at(shapeOf("mediaFile")), std::vector<int64_t>{5000});
    EXPECT_EQ(r.texts.at(5000).back(), title);
    EXPECT_LT(r.result.steps, 32u * f.count());
}

// Every loop asks the time: answered "over" after any number of asks, the reading ends
// then, at once, and says why; so does a memory bound too small for the file.
TEST_F(PageReaderTest, TheTimeAndTheMemoryEndTheReading) {
    constexpr uint32_t kSize = 512;
    PageFile f(kSize);
    f.add(garbage(kSize));
    std::vector<std::pair<uint32_t, int64_t>> kids;
    const uint32_t root = f.add("");
    for (int i = 1; i <= 40; ++i) kids.emplace_back(f.add(f.leaf({f.cell(i, albumRow(i))})), i);
    const uint32_t right = f.add(f.leaf({f.cell(41, albumRow(41))}));
    f.page(root) = f.interior(kids, right);
    f.write(file());

    const Read whole = read(kSize);
    ASSERT_FALSE(whole.result.stopped());
    EXPECT_EQ(whole.rows.at(shapeOf("mediaFile")).size(), 41u);
    ASSERT_GT(whole.asked, 3u);
    for (uint64_t after = 0; after < whole.asked; ++after) {
        SCOPED_TRACE(after);
        const Read r = read(kSize, after);
        EXPECT_EQ(r.result.stop, Reader::Stop::time);
        EXPECT_EQ(r.asked, after + 1) << "not asked again once over";
        EXPECT_LE(r.result.steps, (after + 2) * Reader::kAskEvery);
    }
    const Read first = read(kSize, 0);
    EXPECT_TRUE(first.rows.empty());

    const Read small = read(kSize, UINT64_MAX, 2000);
    EXPECT_EQ(small.result.stop, Reader::Stop::memory);
    EXPECT_LE(read(kSize).result.peakMemory, size_t(64) << 10);
}

// Pages the header counts past the end of the file, with page 1 (and so the schema) gone:
// they could have held rows of any table, unless a page that read names each of them.
TEST_F(PageReaderTest, PagesPastTheEndThatTheHeaderCountsCouldHaveHeldAnyRows) {
    constexpr uint32_t kSize = 512;
    struct Case {
        uint32_t pastTheEnd;
        // An album interior page names them.
        bool named;
    };
    for (const Case c : {Case{0, false}, Case{3, false}, Case{3, true}}) {
        SCOPED_TRACE(std::to_string(c.pastTheEnd) + (c.named ? " named" : ""));
        PageFile f(kSize);
        f.add(garbage(kSize));
        const uint32_t root = f.add("");
        std::vector<std::pair<uint32_t, int64_t>> kids;
        for (int i = 1; i <= 5; ++i) kids.emplace_back(f.add(f.leaf({f.cell(i, albumRow(i))})), i);
        const uint32_t right = f.add(f.leaf({f.cell(100, albumRow(100))}));
        for (uint32_t i = 1; c.named && i <= c.pastTheEnd; ++i)
            kids.emplace_back(f.count() + i, 5 + int64_t(i));
        f.page(root) = f.interior(kids, right);
        f.header(f.count() + c.pastTheEnd);
        f.write(file());

        const Read r = read(kSize);
        ASSERT_FALSE(r.result.stopped());
        EXPECT_EQ(r.rows.at(shapeOf("mediaFile")).size(), 6u);
        EXPECT_EQ(r.result.unplaced, c.pastTheEnd > 0 && !c.named);
        EXPECT_EQ(r.result.lost[shapeOf("mediaFile")], c.named);
    }
}

// A table a person added with another tool, shaped like the cameras, beside the app's: where
// the schema reads, none of its rows is taken for the app's, whole or with an interior page
// damaged; the app's own pages below a damaged interior page still are.
TEST_F(PageReaderTest, ATableAddedWithAnotherToolGivesNoRowsWhereTheSchemaReads) {
    constexpr int kRows = 400;
    const std::string cameraColumns =
        "userName, sn, createtime, url, state, title, firmware, description, master_server, "
        "relay_server, location, role, mac, wifisid, ip, owner, status, share, common, category";
    const auto make = [&] {
        fs::remove(file());
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "PRAGMA page_size = 512; CREATE TABLE t (x); DROP TABLE t;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
        {
            SqliteDatabase db;
            ASSERT_TRUE(db.open(file()));
            bool complete = false;
            ASSERT_TRUE(OVStoreSchema::createTables(db, &complete));
            ASSERT_TRUE(complete);
        }
        ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
        std::string sql =
            "BEGIN; CREATE TABLE myCameras (cid INTEGER PRIMARY KEY AUTOINCREMENT, userName "
            "varchar(255,0) NOT NULL, sn varchar(255,0) NOT NULL, createtime varchar(255,0) NOT "
            "NULL, url, state INTEGER, title, firmware, description, master_server, "
            "relay_server, location, role INTEGER, mac, wifisid, ip, owner, status INTEGER, "
            "share INTEGER, common INTEGER, category);";
        for (int i = 1; i <= kRows; ++i) {
            for (const char* table : {"cameras", "myCameras"}) {
                sql += std::string("insert into ") + table + " (" + cameraColumns +
                       ") values ('u', 'SN" + std::to_string(i) + "', '2015', NULL, 1, '" + table +
                       " " + std::to_string(i) + "', '" + std::string(60, 'x') +
                       "', NULL, NULL, NULL, 'here', 0, NULL, NULL, NULL, NULL, 1, 2, 1, NULL);";
            }
        }
        sql += "COMMIT;";
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    };
    const size_t cameras = shapeOf("cameras");
    for (const char* damaged : {"", "myCameras", "cameras"}) {
        SCOPED_TRACE(damaged);
        make();
        if (HasFatalFailure()) return;
        if (*damaged) {
            testsupport::StoreFile store(file());
            const auto interiors = store.interiors(damaged);
            ASSERT_GE(interiors.size(), 2u);
            ASSERT_TRUE(store.overwrite(interiors[1]));
        }
        const Read r = read(4096);
        ASSERT_FALSE(r.result.stopped());
        EXPECT_TRUE(r.result.schemaRead);
        std::vector<int64_t> ids = r.rows.at(cameras);
        std::sort(ids.begin(), ids.end());
        ASSERT_EQ(ids.size(), size_t(kRows));
        for (int64_t id : ids) EXPECT_EQ(r.texts.at(id)[6], "cameras " + std::to_string(id));
        EXPECT_EQ(r.result.lost, std::vector<bool>(shapes().size(), false));
        EXPECT_FALSE(r.result.unplaced);
    }
}

}  // namespace
