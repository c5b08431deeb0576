// The page reader on files made page by page: whatever a file holds, its work grows with the
// file's pages and what it holds stays within its bound, both as the reader itself counts
// them; a record's fields, a value's length and a cell's place on its page are bounded;
// a chain of overflow pages that fails keeps none of its pages; the tree's walk goes no
// deeper than any tree can be; where the schema does not read, a table of which no row read
// is lost, and a page of zeroes held nothing; and where the schema reads, a table a person
// added with another tool, shaped like one of the app's, gives none of its rows.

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
#include "tests/support/page_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Reader = OVStorePageReader;
using testsupport::albumRow;
using testsupport::Field;
using testsupport::garbage;
using testsupport::PageFile;
using testsupport::putU16;
using testsupport::record;
using testsupport::varint;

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

// Where the schema does not read, nothing names the tables' roots: a table of which no row
// read is lost (its tree was on pages that did not read, or past where the file was cut),
// unless a tree of no rows is left for it; a file none of whose pages reads as a table's
// lost every table. A page of zeroes held nothing, nor did an interior page whose keys do not
// rise (as a loop's are) above pages that read; a page of other bytes that nothing places
// could have held any table's rows.
TEST_F(PageReaderTest, WithTheSchemaGoneATableOfWhichNoRowReadIsLost) {
    struct Case {
        const char* name;
        std::string bytes;
        // The tables lost.
        std::set<std::string> lost;
        // The row ids read, by table.
        std::map<std::string, std::vector<int64_t>> rows;
        bool noTables = false;
        bool unplaced = false;
    };
    std::set<std::string> every;
    for (const Reader::Shape& shape : shapes()) every.insert(shape.table);
    const auto allBut = [&](const std::string& table) {
        std::set<std::string> out = every;
        out.erase(table);
        return out;
    };
    std::string header(100, '\0');
    header.replace(0, 16, std::string("SQLite format 3\0", 16));
    header[16] = char(0x10);  // 4096
    // Page 1 of bytes no page parses as, then what `fill` adds.
    const auto made = [&](const std::function<void(PageFile&)>& fill) {
        PageFile f(4096);
        f.add(garbage(4096));
        fill(f);
        f.write(dir_ / "made");
        return platform::readFile(dir_ / "made").value_or("");
    };
    const auto albumLeaf = [](PageFile& f) { f.add(f.leaf({f.cell(1, albumRow(1))})); };
    // Leaves of no rows, as an empty table's root is.
    const auto emptyLeaves = [](PageFile& f, size_t n) {
        for (size_t i = 0; i < n; ++i) f.add(f.leaf({}));
    };
    const size_t others = shapes().size() - 1;
    const std::map<std::string, std::vector<int64_t>> album = {{"mediaFile", {1}}};
    const Case cases[] = {
        {"nothing", "", every, {}, true},
        {"2,000 bytes of text", std::string(2000, 'x'), every, {}, true},
        {"a page of zeroes", std::string(4096, '\0'), every, {}, true},
        {"less than a page of zeroes", std::string(1000, '\0'), every, {}, true},
        {"a header and then zeroes", header + std::string(3996, '\0'), every, {}, true},
        {"three pages of zeroes", std::string(3 * 4096, '\0'), every, {}, true},
        {"an album leaf after an unreadable page 1", made(albumLeaf), allBut("mediaFile"), album},
        {"account leaves after a page 1 of zeroes",
         [&] {
             std::string bytes = made([](PageFile& f) {
                 f.add(f.leaf({f.cell(1, testsupport::accountRow("a")),
                               f.cell(2, testsupport::accountRow("b", 1478))}));
                 f.add(f.leaf({f.cell(3, testsupport::accountRow("c"))}));
             });
             std::fill(bytes.begin(), bytes.begin() + 4096, '\0');
             return bytes;
         }(),
         allBut("userInfo"),
         {{"userInfo", {1, 2, 3}}}},
        {"an album leaf and a leaf of no rows for each other table",
         made([&](PageFile& f) {
             albumLeaf(f);
             emptyLeaves(f, others);
         }),
         {},
         album},
        {"an album leaf and one leaf of no rows", made([&](PageFile& f) {
             albumLeaf(f);
             emptyLeaves(f, 1);
         }),
         allBut("mediaFile"), album},
        {"those tables, then a thousand pages of zeroes",
         made([&](PageFile& f) {
             albumLeaf(f);
             emptyLeaves(f, others);
             for (int i = 0; i < 1000; ++i) f.add("");
         }),
         {},
         album},
        {"those tables, then interior pages that name the album's leaf, keys not rising",
         made([&](PageFile& f) {
             albumLeaf(f);
             emptyLeaves(f, others);
             const uint32_t next = f.add(f.interior({{2, 1}, {2, 1}}, 2));
             f.add(f.interior({{next, 1}, {next, 1}}, next));
         }),
         {},
         album},
        {"those tables, then a page of other bytes",
         made([&](PageFile& f) {
             albumLeaf(f);
             emptyLeaves(f, others);
             f.add(std::string(4096, '\x01'));
         }),
         {},
         album,
         false,
         true},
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
        EXPECT_FALSE(r.result.schemaRead);
        EXPECT_EQ(r.result.noTables, c.noTables);
        EXPECT_EQ(r.result.unplaced, c.unplaced);
        std::set<std::string> lost;
        for (size_t i = 0; i < shapes().size(); ++i)
            if (r.result.lost[i]) lost.insert(shapes()[i].table);
        EXPECT_EQ(lost, c.lost);
        std::map<std::string, std::vector<int64_t>> rows;
        for (const auto& [shape, ids] : r.rows) rows[shapes()[shape].table] = ids;
        EXPECT_EQ(rows, c.rows);
    }
}

// A chain of interior pages deeper than any tree of a file can be: each names a leaf of its
// own and the next, sixty deep. The walk goes no deeper than its limit; what lies below is
// read as trees of their own, and every row comes out with nothing lost.
TEST_F(PageReaderTest, AChainOfInteriorPagesPastTheDeepestTreeIsReadWhole) {
    constexpr uint32_t kSize = 4096;
    constexpr int kLevels = 60;
    PageFile f(kSize);
    f.add(garbage(kSize));
    std::vector<uint32_t> interiors;
    for (int i = 0; i < kLevels; ++i) interiors.push_back(f.add(""));
    std::vector<int64_t> expected;
    for (int i = 0; i < kLevels; ++i) {
        const int64_t id = i + 1;
        const uint32_t leaf = f.add(f.leaf({f.cell(id, albumRow(id))}));
        expected.push_back(id);
        uint32_t right = 0;
        if (i + 1 < kLevels) {
            right = interiors[size_t(i) + 1];
        } else {
            right = f.add(f.leaf({f.cell(1000, albumRow(1000))}));
            expected.push_back(1000);
        }
        f.page(interiors[size_t(i)]) = f.interior({{leaf, id}}, right);
    }
    f.write(file());

    const Read r = read(kSize);
    ASSERT_FALSE(r.result.stopped());
    std::vector<int64_t> ids = r.rows.at(shapeOf("mediaFile"));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected);
    EXPECT_FALSE(r.result.lost[shapeOf("mediaFile")]);
    EXPECT_FALSE(r.result.unplaced);
    EXPECT_LT(r.result.steps, 16u * f.count());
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
// then, at once, and says why; so does a memory bound too small for the file. The work asked
// about is all the reading does: an interior page that names one leaf thousands of times
// costs a step for each child in the first pass, in the count of children and in the tree's
// walk.
TEST_F(PageReaderTest, TheTimeAndTheMemoryEndTheReading) {
    struct Case {
        const char* name;
        uint32_t pageSize;
        std::function<void(PageFile&)> fill;
        size_t rows;
        // The least work the file takes.
        uint64_t leastSteps;
        // The most counted at once, between two asks: a page's cells, or its children, once
        // they were looked at.
        uint64_t mostAtOnce;
    };
    constexpr int kKids = 6000;
    const Case cases[] = {
        {"an interior page of forty leaves", 512,
         [](PageFile& f) {
             std::vector<std::pair<uint32_t, int64_t>> kids;
             const uint32_t root = f.add("");
             for (int i = 1; i <= 40; ++i)
                 kids.emplace_back(f.add(f.leaf({f.cell(i, albumRow(i))})), i);
             const uint32_t right = f.add(f.leaf({f.cell(41, albumRow(41))}));
             f.page(root) = f.interior(kids, right);
         },
         41, 0, 0},
        {"an interior page naming one leaf thousands of times", 65536,
         [](PageFile& f) {
             std::vector<std::pair<uint32_t, int64_t>> kids;
             const uint32_t root = f.add("");
             const uint32_t leaf = f.add(f.leaf({f.cell(1, albumRow(1))}));
             for (int i = 1; i <= kKids; ++i) kids.emplace_back(leaf, i);
             f.page(root) = f.interior(kids, leaf);
             // Its free list, empty, from the header.
             f.header(f.count());
         },
         1, 3 * kKids, kKids + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageFile f(c.pageSize);
        f.add(garbage(c.pageSize));
        c.fill(f);
        f.write(file());

        const Read whole = read(c.pageSize);
        ASSERT_FALSE(whole.result.stopped());
        EXPECT_EQ(whole.rows.at(shapeOf("mediaFile")).size(), c.rows);
        EXPECT_GE(whole.result.steps, c.leastSteps);
        ASSERT_GT(whole.asked, 3u);
        for (uint64_t after = 0; after < whole.asked; ++after) {
            SCOPED_TRACE(after);
            const Read r = read(c.pageSize, after);
            EXPECT_EQ(r.result.stop, Reader::Stop::time);
            EXPECT_EQ(r.asked, after + 1) << "not asked again once over";
            EXPECT_LE(r.result.steps, (after + 2) * (Reader::kAskEvery + c.mostAtOnce));
        }
        EXPECT_TRUE(read(c.pageSize, 0).rows.empty());
        if (c.pageSize > 512) continue;
        const Read small = read(c.pageSize, UINT64_MAX, 2000);
        EXPECT_EQ(small.result.stop, Reader::Stop::memory);
        EXPECT_LE(whole.result.peakMemory, size_t(64) << 10);
    }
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
