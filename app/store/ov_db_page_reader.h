#pragma once

// Reads the rows of a store file straight from its pages, for when SQLite's own way in (the
// file header, page 1 and its schema, an interior page) is what broke. Every table leaf page
// that still parses is read once; its cells are decoded (long values followed along their
// overflow pages, never further than the value needs) and each row is filed into a table by
// its shape: its number of columns and the kinds of value each may hold. The page size is
// the app's own unless the header's agrees with page 1.
//
// Where the schema still reads, it tells which trees are the app's tables: a tree under the
// root of one of them holds that table's rows only, and a tree under another table's root
// (one a person added with another tool) is not read; of a page that nothing above it names,
// a row that only a page of such another table that did not read could have held is taken
// for that table's. Where the schema does not read, rows are filed by their shape alone.
//
// Only cells reached through a page's cell pointers are read, and no page of the free list
// (from the header, or found by the shape of its trunk pages when the header is gone): what
// was deleted does not come back.
//
// Afterwards each table is told lost only when a page that did not read could have held its
// rows: a page below an interior page of that table whose other pages cannot stand in for it
// (a damaged interior page leaves its pages behind, whole, as trees of their own; a damaged
// leaf leaves nothing). A page that did not read and that nothing places is counted against
// every table, unless it holds nothing but zeroes (never written, or padding); and a file
// none of whose pages reads as a table's holds nothing of a store: every table is lost.
// Where the schema does not read, a table of which no row read is lost too (its tree was on
// pages that did not read, or past where the file was cut short), unless a tree of no rows
// is left for each such table.
//
// The reading is bounded whatever the file holds: its work (steps) grows with the file's
// pages, the time is asked every few steps of every loop, what it holds is charged against
// its memory, and a record decodes no more fields than the widest shape has. The file is
// read a block of pages at a time, and a page whose first byte is no b-tree page's is not
// parsed: padding costs about its reading.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

class OVStorePageReader {
  public:
    struct Value {
        enum class Kind : uint8_t { null, integer, real, text, blob };
        Kind kind = Kind::null;
        int64_t integer = 0;
        double real = 0;
        // Text or blob: valid only while the sink runs.
        std::string_view bytes;
    };

    // One table, by the kinds of its records' columns, one letter each:
    //   'k' the row id's own column (an INTEGER PRIMARY KEY, kept as NULL in the record),
    //   'T' text, 't' text or NULL, 'i' a number or NULL.
    struct Shape {
        const char* table;
        const char* columns;
    };

    // Why the reading ended before its end.
    enum class Stop : uint8_t { none, time, memory, sink };

    struct Result {
        // The file could be read at all.
        bool opened = false;
        // By shape: pages that held rows of that table did not read.
        std::vector<bool> lost;
        // Pages that did not read and could have held rows of any table.
        bool unplaced = false;
        // No page of the file read as a table's: every table is lost.
        bool noTables = false;
        // The schema read: the trees of the app's tables were known by their roots.
        bool schemaRead = false;
        // Time or memory ran out, or the sink stopped: what was handed out is all there is.
        Stop stop = Stop::none;
        bool stopped() const { return stop != Stop::none; }
        size_t pages = 0;
        // The reader's own measure of what it did: units of work (a page read, a child
        // followed, a cell or a field decoded, a page of a chain followed, ...) and the most
        // it held at once, in bytes.
        uint64_t steps = 0;
        size_t peakMemory = 0;
    };

    // Handed each row once per cell found; false stops the reading.
    using Sink = std::function<bool(size_t shape, int64_t rowid, const std::vector<Value>& values)>;

    struct Options {
        // Asked every kAskEvery steps of work: true ends the reading.
        std::function<bool()> expired;
        // What the reader may hold at once, in bytes.
        size_t memory = size_t(64) << 20;
        // The page size of files the app makes.
        uint32_t pageSize = 4096;
    };
    static constexpr uint64_t kAskEvery = 64;
    // The longest record the reader assembles; no value the app stores comes near it.
    static constexpr uint64_t kLongestPayload = uint64_t(1) << 24;

    static Result read(const std::filesystem::path& file, const std::vector<Shape>& shapes,
                       const Options& options, const Sink& sink);
};
