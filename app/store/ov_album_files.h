#pragma once

// The one place that knows the album's files. The photo library keeps each album as a
// folder under "Media" in the app home, and beside the folders an index of when it saved
// each file ("assets.json"), so copying or touching a file does not change its date. The
// live view saves into the album "TesselOkavo" under names of its own ("<serial>-<id>.jpg"
// for a snapshot, ".mp4" for a clip); a record keeps a file's address
// ("assets-library://asset/<album>/<file>"). Deleting a record keeps its file, so the
// album also keeps a list of the files whose records the person deleted
// ("TesselOkavo-deleted.json" beside the folder): a store repair that lists the album's
// records again from the files skips them. The list is written whole beside itself and
// renamed into place, so a write cut short leaves the list before it. A list that cannot be
// read decides nothing: the files it may name are neither deleted nor kept for sure, and a
// list written after it keeps the time it was lost, so the files saved until then stay
// undecided. All of it may be used from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class OVAlbumFiles {
  public:
    using Path = std::filesystem::path;
    static constexpr const char* kAlbumName = "TesselOkavo";

    // An album's folder (this app's by default); the album name becomes one path component.
    static Path folder(std::string_view album = kAlbumName);

    // A name of its own for a new snapshot (type 0) or clip (type 1) of camera `sn`, so
    // that nothing saved before is overwritten; one path component.
    static std::string newFileName(std::string_view sn, int dataType);
    // The address a record keeps for a file of the app's album.
    static std::string address(std::string_view fileName);
    struct Address {
        std::string album;
        std::string file;
    };
    // The album and file an address names; none for an address of another form or one
    // whose parts would lead out of their folder.
    static std::optional<Address> parseAddress(std::string_view url);
    // The file an address names.
    static std::optional<Path> fileFor(std::string_view url);

    // The library's index of save times (seconds since 1970).
    static bool noteSaved(std::string_view album, const std::string& fileName, double when);
    static bool forgetSaved(std::string_view album, const std::string& fileName);
    static std::optional<double> savedDate(std::string_view album, const std::string& fileName);

    // A snapshot or clip of the app's album as its file tells it.
    struct File {
        std::string name;
        int dataType = 0;
        // The camera's serial number, read back from the name.
        std::string sn;
        // When the library saved it; the file's time for one it has no entry for.
        double saved = 0;
    };
    struct Listing {
        // The album's snapshots and clips whose records the person did not delete.
        std::vector<File> files;
        // Those the deleted list cannot tell about: it could not be read, or was lost once
        // and they were saved before that.
        std::vector<File> undecided;
        // The deleted list read whole (or there is none).
        bool deletedListRead = true;
    };
    // One pass over the folder, one read of the index and of the deleted list.
    static Listing list();

    // Notes the files of these addresses as deleted by the person, before their records
    // go; false when the note could not be kept. Entries of files no longer there are
    // dropped on the way. A list that could not be read is replaced by one that keeps the
    // time it was lost, so the files saved before then stay undecided.
    static bool noteDeleted(const std::vector<std::string>& addresses);
    // Takes the notes back (the records could not be deleted after all).
    static void takeBackDeleted(const std::vector<std::string>& addresses);
    static Path deletedListPath();
};
