#include "app/store/ov_album_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/uuid.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScheme = "assets-library://asset/";
constexpr const char* kSnapshotExtension = ".jpg";
constexpr const char* kClipExtension = ".mp4";
// The length of the id the name of a saved file ends in.
constexpr size_t kIdLength = 36;

// Guards the read, change and write of the index and of the deleted list.
std::mutex& indexMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::mutex& deletedMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

fs::path media() {
    return platform::AppHome::root() / "Media";
}

fs::path indexPath() {
    return media() / "assets.json";
}

std::string indexKey(std::string_view album, const std::string& fileName) {
    return platform::safePathComponent(album) + "/" + fileName;
}

nlohmann::json readObject(const fs::path& path) {
    const auto text = platform::readFile(path);
    auto json = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    return json.is_object() ? json : nlohmann::json::object();
}

// The kind a file's extension tells: 0 a snapshot, 1 a clip, none for another file.
std::optional<int> kindOf(const fs::path& name) {
    std::string extension = name.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".jpg" || extension == ".jpeg" || extension == ".bmp" || extension == ".png")
        return 0;
    if (extension == kClipExtension) return 1;
    return std::nullopt;
}

// The deleted list: the names of the album's files whose records the person deleted, and
// (an object among them, which a reader of names passes over) the time an earlier list was
// found unreadable.
constexpr const char* kLostBeforeKey = "lostBefore";

struct Deleted {
    std::set<std::string> names;
    // The list is there but could not be read: it decides nothing.
    bool unreadable = false;
    // Files saved until then may be ones an unreadable list named.
    std::optional<double> lostBefore;
};

Deleted readDeleted() {
    Deleted deleted;
    const fs::path path = OVAlbumFiles::deletedListPath();
    std::error_code ec;
    // No list: nothing was deleted. A list that cannot even be looked at is no such answer.
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return deleted;
    const auto text = platform::readFile(path);
    const auto json = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (!json.is_array()) {
        platform::console("相册删除记录无法读取: " + path.string());
        deleted.unreadable = true;
        return deleted;
    }
    for (const auto& entry : json) {
        if (entry.is_string()) {
            deleted.names.insert(entry.get<std::string>());
        } else if (entry.is_object() && entry.contains(kLostBeforeKey) &&
                   entry[kLostBeforeKey].is_number()) {
            const double lost = entry[kLostBeforeKey].get<double>();
            deleted.lostBefore = std::max(deleted.lostBefore.value_or(lost), lost);
        }
    }
    return deleted;
}

// Written beside the list and renamed into place: a write cut short leaves the list before.
bool writeDeleted(const Deleted& deleted) {
    nlohmann::json json = nlohmann::json::array();
    for (const auto& name : deleted.names) json.push_back(name);
    if (deleted.lostBefore) json.push_back({{kLostBeforeKey, *deleted.lostBefore}});
    if (platform::writeFileAtomically(OVAlbumFiles::deletedListPath(), json.dump())) return true;
    platform::console("相册删除记录未能保存");
    return false;
}

// The names of the app's album among these addresses.
std::vector<std::string> namesOf(const std::vector<std::string>& addresses) {
    std::vector<std::string> names;
    for (const auto& url : addresses) {
        const auto parts = OVAlbumFiles::parseAddress(url);
        if (parts && parts->album == OVAlbumFiles::kAlbumName) names.push_back(parts->file);
    }
    return names;
}

}  // namespace

fs::path OVAlbumFiles::folder(std::string_view album) {
    return media() / platform::safePathComponent(album);
}

std::string OVAlbumFiles::newFileName(std::string_view sn, int dataType) {
    return platform::safePathComponent(sn) + "-" + platform::makeUuidString() +
           (dataType == 1 ? kClipExtension : kSnapshotExtension);
}

std::string OVAlbumFiles::address(std::string_view fileName) {
    return std::string(kScheme) + kAlbumName + "/" + std::string(fileName);
}

std::optional<OVAlbumFiles::Address> OVAlbumFiles::parseAddress(std::string_view url) {
    if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    const std::string_view rest = url.substr(kScheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size())
        return std::nullopt;
    // Each part stays one folder entry, so an address never names a file outside the album.
    Address parts{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
    if (platform::safePathComponent(parts.album) != parts.album ||
        platform::safePathComponent(parts.file) != parts.file)
        return std::nullopt;
    return parts;
}

std::optional<fs::path> OVAlbumFiles::fileFor(std::string_view url) {
    const auto parts = parseAddress(url);
    if (!parts) return std::nullopt;
    return folder(parts->album) / parts->file;
}

bool OVAlbumFiles::noteSaved(std::string_view album, const std::string& fileName, double when) {
    std::lock_guard lock(indexMutex());
    auto index = readObject(indexPath());
    index[indexKey(album, fileName)] = when;
    return platform::writeFileAtomically(indexPath(), index.dump());
}

bool OVAlbumFiles::forgetSaved(std::string_view album, const std::string& fileName) {
    std::lock_guard lock(indexMutex());
    auto index = readObject(indexPath());
    // A time left behind names no file; the next save of that name writes its own.
    return index.erase(indexKey(album, fileName)) == 0 ||
           platform::writeFileAtomically(indexPath(), index.dump());
}

std::optional<double> OVAlbumFiles::savedDate(std::string_view album, const std::string& fileName) {
    nlohmann::json index;
    {
        std::lock_guard lock(indexMutex());
        index = readObject(indexPath());
    }
    const auto entry = index.find(indexKey(album, fileName));
    if (entry == index.end() || !entry->is_number()) return std::nullopt;
    return entry->get<double>();
}

OVAlbumFiles::Listing OVAlbumFiles::list() {
    nlohmann::json index;
    {
        std::lock_guard lock(indexMutex());
        index = readObject(indexPath());
    }
    Deleted deleted;
    {
        std::lock_guard lock(deletedMutex());
        deleted = readDeleted();
    }
    Listing listing;
    listing.deletedListRead = !deleted.unreadable;
    const std::string prefix = indexKey(kAlbumName, "");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder(), ec)) {
        std::error_code typeEc;
        if (!entry.is_regular_file(typeEc)) continue;
        File file;
        file.name = entry.path().filename().string();
        const auto kind = kindOf(entry.path());
        if (!kind || deleted.names.count(file.name)) continue;
        file.dataType = *kind;
        const std::string stem = entry.path().stem().string();
        file.sn = platform::nameFromPathComponent(
            stem.size() > kIdLength + 1 && stem[stem.size() - kIdLength - 1] == '-'
                ? std::string_view(stem).substr(0, stem.size() - kIdLength - 1)
                : std::string_view(stem));
        const auto saved = index.find(prefix + file.name);
        if (saved != index.end() && saved->is_number()) {
            file.saved = saved->get<double>();
        } else {
            struct stat st {};
            if (::stat(entry.path().c_str(), &st) == 0)
                file.saved = double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
        }
        const bool undecided =
            deleted.unreadable || (deleted.lostBefore && file.saved <= *deleted.lostBefore);
        (undecided ? listing.undecided : listing.files).push_back(std::move(file));
    }
    return listing;
}

fs::path OVAlbumFiles::deletedListPath() {
    return media() / (std::string(kAlbumName) + "-deleted.json");
}

bool OVAlbumFiles::noteDeleted(const std::vector<std::string>& addresses) {
    const auto names = namesOf(addresses);
    if (names.empty()) return true;
    std::lock_guard lock(deletedMutex());
    Deleted deleted = readDeleted();
    if (deleted.unreadable) {
        // Written over, the names it held would read as never deleted: the new list keeps
        // the time instead, and what was saved until then stays undecided.
        deleted = Deleted{};
        deleted.lostBefore = platform::wallNow();
    }
    // A file that left the album needs no note: nothing would list it again.
    const fs::path album = folder();
    for (auto it = deleted.names.begin(); it != deleted.names.end();) {
        std::error_code ec;
        it = fs::exists(album / *it, ec) ? std::next(it) : deleted.names.erase(it);
    }
    deleted.names.insert(names.begin(), names.end());
    return writeDeleted(deleted);
}

void OVAlbumFiles::takeBackDeleted(const std::vector<std::string>& addresses) {
    const auto names = namesOf(addresses);
    if (names.empty()) return;
    std::lock_guard lock(deletedMutex());
    Deleted deleted = readDeleted();
    size_t erased = 0;
    for (const auto& name : names) erased += deleted.names.erase(name);
    if (erased > 0) writeDeleted(deleted);
}
