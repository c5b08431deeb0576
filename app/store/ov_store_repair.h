#pragma once

// The repair of a store SQLite reports damaged. Every row of it that still reads is carried
// into a new store made beside it under another name ("okavo.sqlite.repair"); only once that
// is complete is the damaged file set aside (renamed, never deleted) and the new store moved
// into its place, so a repair cut short at any moment (the app killed, the disk full) leaves
// the damaged file to be carried again. What could not be carried is kept to be told once.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class OVStoreRepair {
  public:
    struct Replaced {
        // The album files listed again from the album's folder.
        std::vector<std::string> relistedPaths;
        // Rows did not come over: the person is told (see announce()).
        bool lostAnything = false;
        // The most steps one table's copy through SQLite took.
        uint64_t mostTableSteps = 0;
    };
    // Puts a new store with what still reads of the damaged `store` in its place; none when it
    // could not (the damaged file stays where it is). `lost`: the store is missing or empty
    // where the app had one; nothing of it is read, and its album is listed again.
    // `outOfTime` is set when the repair stopped at its time before carrying every table: the
    // next start tries again, with more time, and the person is told what is not carried.
    static std::optional<Replaced> replace(const std::filesystem::path& store, bool lost = false,
                                           bool* outOfTime = nullptr);

    // Settles what a repair cut short left beside `store`: with the store gone, the complete
    // new one is moved into place; with the store still there, the unfinished one is dropped
    // and the store repaired again when its damage shows. False when the store cannot be
    // used now.
    static bool settleCutShort(const std::filesystem::path& store);

    // Tells, on the main thread, that a store was repaired while the app runs.
    static void announce();

    // What a repair could not carry over and nobody was told yet, taken once: none, or
    // whether the account row of the person on this phone (and its gesture pattern) was lost.
    static std::optional<bool> takeNotice();

    // The tables a repair that stopped at its time could not carry and nobody was told yet,
    // taken once.
    static std::optional<std::vector<std::string>> takeUnfinished();

    // See OVDBTool::onRepairStepForTesting.
    static void onStepForTesting(std::function<bool(std::string_view step)> step);
};
