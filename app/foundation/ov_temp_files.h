#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The one owner of the app's temporary files. Each process keeps them in a folder of its
// own under the home's temporary folder, "okavo-<process id>", so a start can tell what an
// ended run left behind from a person's files and from the files of a run still going.
// Names from outside (serial numbers, Wi-Fi names) become path components only through
// platform::safePathComponent.
class OVTempFiles {
  public:
    using Path = std::filesystem::path;

    // This process's folder, made when missing (a folder that cannot be made shows when a
    // file in it cannot be written).
    static Path folder();
    // A file of this process's folder; `name` is one path component.
    static Path file(std::string_view name);
    // Where the engine writes a camera's snapshot and clip: one of each per camera.
    static Path snapshot(std::string_view sn);
    static Path clip(std::string_view sn);

    // Removes, from the temporary folder `tmp`, the folders of processes no longer running.
    // Nothing else there is touched: a person's files, other names, the folders of running
    // processes (this one too).
    static void clearLeftovers(const Path& tmp);
};
