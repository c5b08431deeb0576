#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Appends time-stamped lines ("yyyyMMddHHmmss<TAB>text") to "log.txt" and
// "crash.txt" in the documents folder. Appends and emptyings run in order on one
// serial queue, so callers never wait for the file, lines never mix, and an
// emptying never cuts a line in half.
class OVWriteFileTool {
  public:
    static std::filesystem::path logFilePath();
    static std::filesystem::path crashFilePath();

    // Queues a line with `text` for "log.txt". The text brings its own line end.
    static void writeFile(std::string text);
    // The same for "crash.txt"; `path` is not used, the crash file is always the one above.
    static void writeCarshWithFileName(const std::string& path, std::string text);
    // Appends `text` unchanged to the file at `path` now, creating the file when missing.
    // False when the file could not be written.
    static bool writeLogWithFileName(const std::filesystem::path& path, std::string_view text);

    // Queues the emptying of the file at `path`; a missing file is left alone.
    static void clearFile(const std::filesystem::path& path);
    // After an upload: queues the removal of `uploaded` from the front of the file, so lines
    // appended since the file was read stay. Nothing is removed when the file no longer
    // starts with those bytes.
    static void clearFile(const std::filesystem::path& path, std::string uploaded);
    // The file's content after every append queued before this call; none when missing.
    static std::optional<std::string> readFile(const std::filesystem::path& path);

    // Waits until every queued append and emptying is done.
    static void waitUntilWritten();
};
