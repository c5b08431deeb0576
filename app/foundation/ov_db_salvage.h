#pragma once

// What still reads of a damaged store, carried into the new one that takes its place.
// SQLite keeps each table in a tree of pages; a damaged page costs the rows on it and no
// others, so each table is read in row-id order and a stretch that does not read is
// stepped over. Album rows that were lost are found again from the files in the album's
// folder: a file's name tells the camera and the kind, the album's index (or the file) the
// time it was saved. Files whose records the person deleted stay unlisted.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
        // The account row of the person on this phone did not read: its gesture pattern
        // is gone with it.
        bool accountLost = false;
        bool lostAnything() const { return !damagedTables.empty(); }
    };

    // Reads `damaged` without changing it into `into` (a new store with its tables made).
    // `signedIn` is the account name of the person on this phone, when there is one.
    static Report run(const std::filesystem::path& damaged, SqliteDatabase& into,
                      const std::optional<std::string>& signedIn);
};
