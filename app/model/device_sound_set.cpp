// The live view's per-camera sound preference (class-level state of OVDeviceInfo).

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/model/ov_device_info.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"

namespace {

constexpr size_t kCutAbove = 50;
constexpr size_t kKeepAfterCut = 49;

// Oldest first: a store moves its camera to the end, so a cut drops the
// cameras whose views were left longest ago.
using Entries = std::vector<std::pair<std::string, bool>>;

struct SoundSet {
    std::mutex mutex;
    bool loaded = false;
    Entries entries;

    // Writes run on the global queue; the sequence number keeps an older
    // snapshot from landing after a newer one.
    std::mutex writeMutex;
    std::condition_variable writesDone;
    uint64_t nextSeq = 0;
    uint64_t writtenSeq = 0;
    int pending = 0;
};

void resetSoundSet();

SoundSet& soundSet() {
    static SoundSet* s = [] {
        auto* set = new SoundSet;  // lives until exit; writes may still be running
        platform::registerResetHook("OVDeviceInfo.playSoundSet", resetSoundSet);
        return set;
    }();
    return *s;
}

std::filesystem::path soundSetPath() {
    // documentation() makes the folder when it is missing: without it the map
    // would never persist.
    return platform::AppHome::documentation() / "DeviceSoundSet";
}

// Missing file: no value. A file we cannot read as our map: an empty map.
std::optional<Entries> readFromDisk() {
    const auto path = soundSetPath();
    auto bytes = platform::readFile(path);
    if (!bytes) return std::nullopt;
    auto json = nlohmann::ordered_json::parse(*bytes, nullptr, false);
    Entries entries;
    if (!json.is_object()) {
        platform::console("DeviceSoundSet: unreadable, starting empty");
        return entries;
    }
    for (const auto& [key, value] : json.items()) {
        if (value.is_boolean()) {
            entries.emplace_back(key, value.get<bool>());
        } else if (value.is_number()) {
            entries.emplace_back(key, value.get<double>() != 0);
        }
    }
    return entries;
}

void write(const std::filesystem::path& path, const Entries& entries, uint64_t seq) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [sn, on] : entries) json[sn] = on;
    const std::string bytes = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    SoundSet& s = soundSet();
    std::unique_lock lock(s.writeMutex);
    if (seq > s.writtenSeq) {
        if (!platform::writeFileAtomically(path, bytes)) {
            // The values still hold in memory until the process ends.
            platform::console("DeviceSoundSet: write failed");
        }
        s.writtenSeq = seq;
    }
    if (--s.pending == 0) s.writesDone.notify_all();
}

void waitForWrites(SoundSet& s) {
    std::unique_lock lock(s.writeMutex);
    s.writesDone.wait(lock, [&] { return s.pending == 0; });
}

void resetSoundSet() {
    SoundSet& s = soundSet();
    waitForWrites(s);
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.entries.clear();
}

}  // namespace

void OVDeviceInfo::savePlaySoundSet(bool on, const std::string& sn) {
    SoundSet& s = soundSet();
    {
        std::lock_guard lock(s.mutex);
        if (!s.loaded) {
            s.entries = readFromDisk().value_or(Entries{});
            s.loaded = true;
        }
        if (s.entries.size() > kCutAbove) {
            s.entries.erase(
                s.entries.begin(),
                s.entries.begin() + static_cast<std::ptrdiff_t>(s.entries.size() - kKeepAfterCut));
        }
        auto it = std::find_if(s.entries.begin(), s.entries.end(),
                               [&](const auto& e) { return e.first == sn; });
        if (it != s.entries.end()) s.entries.erase(it);
        s.entries.emplace_back(sn, on);
    }
    synchronize();
}

bool OVDeviceInfo::getPlaySoundSetWith(const std::string& sn) {
    SoundSet& s = soundSet();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) {
        auto fromDisk = readFromDisk();
        if (!fromDisk) return false;  // try again next time
        s.entries = std::move(*fromDisk);
        s.loaded = true;
    }
    for (const auto& [key, on] : s.entries) {
        if (key == sn) return on;
    }
    return false;
}

void OVDeviceInfo::synchronize() {
    SoundSet& s = soundSet();
    Entries copy;
    uint64_t seq;
    {
        // Copy and number together, so a later number always means newer content.
        std::lock_guard lock(s.mutex);
        copy = s.entries;
        std::lock_guard writeLock(s.writeMutex);
        seq = ++s.nextSeq;
        ++s.pending;
    }
    // The home is fixed now, not when the write runs.
    platform::dispatchGlobal(
        [path = soundSetPath(), copy = std::move(copy), seq] { write(path, copy, seq); });
}

void OVDeviceInfo::resetPlaySoundSetForTesting() {
    resetSoundSet();
}
