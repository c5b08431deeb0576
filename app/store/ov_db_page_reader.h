#pragma once

// Reads the rows of a store file straight from its pages, for when SQLite's own way in (the
// file header, page 1 and its schema, an interior page) is what broke. Every table leaf page
// that still parses is read once; its cells are decoded (long values followed along their
// overflow pages, never further than the value needs) and each row is filed into a table by
// its shape: its number of columns and the kinds of value each may hold. Nothing is taken
// from the file's schema to read a row, and the page size is the app's own unless the
// header's agrees with page 1.
//
// Only cells reached through a page's cell pointers are read, and no page of the free list
// (from the header, or found by the shape of its trunk pages when the header is gone): what
// was deleted does not come back.
//
// Afterwards each table is told lost only when a page that did not read could have held its
// rows: a page below an interior page of that table whose other pages cannot stand in for it
// (a damaged interior page leaves its pages behind, whole, as trees of their own; a damaged
// leaf leaves nothing). A page that did not read and that nothing places is counted against
// every table.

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

    struct Result {
        // The file could be read at all.
        bool opened = false;
        // By shape: pages that held rows of that table did not read.
        std::vector<bool> lost;
        // Pages that did not read and could have held rows of any table.
        bool unplaced = false;
        // Time or memory ran out, or the sink stopped: what was handed out is all there is.
        bool stopped = false;
        size_t pages = 0;
    };

    // Handed each row once per cell found; false stops the reading.
    using Sink = std::function<bool(size_t shape, int64_t rowid, const std::vector<Value>& values)>;

    struct Options {
        // Asked between pages: true ends the reading.
        std::function<bool()> expired;
        // What the reader may hold besides one value, in bytes.
        size_t memory = size_t(64) << 20;
        // The page size of files the app makes.
        uint32_t pageSize = 4096;
    };

    static Result read(const std::filesystem::path& file, const std::vector<Shape>& shapes,
                       const Options& options, const Sink& sink);
};
