#pragma once

// What still reads of a damaged store, carried into the new one that takes its place.
// SQLite keeps each table in a tree of pages; a damaged page costs the rows on it and no
// others, so each table is read in row-id order and a stretch that does not read is
// stepped over. Only the app's own tables are read, with nothing in the file's schema
// trusted, within a time limit; each table's copy through SQLite also within the rows and
// steps its own pages can hold, so a table that runs them out (its pages leading to the same
// pages again) costs its own rows only, and the page reader takes it after the others.
// Album rows that were lost are found again from the files in
// the album's folder: a file's name tells the camera and the kind, the album's index (or the
// file) the time it was saved. Files whose records the person deleted stay unlisted.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/store/ov_db_page_reader.h"

class SqliteDatabase;

class OVStoreSalvage {
  public:
    struct Report {
        size_t carried = 0;
        // Tables with rows that did not read (or that could not be written again).
        std::vector<std::string> damagedTables;
        size_t relisted = 0;
        // The addresses of the album files listed again.
        std::vector<std::string> relistedPaths;
        // Album files that no carried row names and that could not be listed again.
        size_t unlisted = 0;
        // The account row of the person on this phone did not read: its gesture pattern
        // is gone with it.
        bool accountLost = false;
        // The time allowed ran out before every table was read: the repair is not complete.
        bool outOfTime = false;
        // SQLite, or the page reader, held as much as it may before the whole file was
        // read: what was carried by then is kept.
        bool outOfMemory = false;
        // The most virtual-machine steps one table's copy through SQLite took: each has its
        // own bound, which follows the table's own pages.
        uint64_t mostTableSteps = 0;
        // Stopped at a step (see Options::proceed): nothing was committed.
        bool stopped = false;
        // The new store holds what was carried.
        bool committed = false;
        // Rows that did not come over: album rows count only when their files could not
        // be listed again.
        bool lostAnything() const {
            for (const std::string& table : damagedTables)
                if (table != "mediaFile") return true;
            return unlisted > 0;
        }
    };

    struct Options {
        // On the main loop's clock: no read of the damaged file starts after it, and one
        // running then is interrupted.
        double deadline = 0;
        // Asked after each table is carried ("carried <table>"); false stops the salvage
        // there, its transaction left open.
        std::function<bool(std::string_view step)> proceed;
        // The store is lost (missing, or emptied where the app had one): nothing of it is
        // read, every table counts as lost and the album is listed again from its files.
        bool storeLost = false;
    };

    // The page reader's shapes: the app's tables in their order above, then the counters and
    // the version, whose rows are known for what they are and not carried as rows.
    static std::vector<OVStorePageReader::Shape> pageShapes();

    // Reads `damaged` without changing it into `into` (a new store with its tables made).
    // `signedIn` is the account name of the person on this phone, when there is one.
    static Report run(const std::filesystem::path& damaged, SqliteDatabase& into,
                      const std::optional<std::string>& signedIn, const Options& options);
};
