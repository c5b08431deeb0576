#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/value.h"

class OVUserInfo;
class OVDeviceInfo;
class OVDeviceSetting;
class OVUserDataModel;
class OVSharerInfo;

// The phone's own copy of per-user data in "okavo.sqlite" in the documents folder:
// accounts with their push key, pattern and do-not-disturb flag, each account's
// offline camera list, album records, camera settings and share records.
// Account names, serial numbers, push keys, share codes, shared-with account ids
// and camera addresses are stored encrypted with the deterministic text cipher,
// so a lookup encrypts its key and matches by equality.
//
// Every operation may be called from any thread: one connection, one lock, and a
// write of several rows is one transaction. A write that could not be done
// answers false; a query answers a Read, which says when the store could not answer.
//
// A file SQLite reports damaged is set aside beside it (never deleted), and a new store
// takes its place with every row of it that still reads; album rows lost with it are listed
// again from the album's files. The new store is made under another name and moved into
// place only when complete. A repair that lost rows posts kNotificationStoreRepaired. The
// operation that met the damage fails; a read has the file replaced before it answers, a
// write at the next operation (its caller first undoes what it did beside the store). The
// next operation finds the new store. A repair that stops at its time before carrying every
// table replaces nothing: the store is used no more in this process, the person is told what
// was not carried, and the next start carries it again, with more time. Slowness is no
// damage: a read that runs past its time only fails.
//
// An older store whose free pages still hold deleted rows is rewritten without them once,
// after the launch, on a worker and only where the disk has room: meanwhile the main
// thread's operations fail at once, as when another connection holds the file, and other
// threads' wait.
//
// Another connection holding the file (a person with the sqlite3 tool) is waited for
// briefly on the main thread, about a frame and once while it stays held, so the window
// never freezes on it; other threads wait up to 2 s, and let the main thread go first.
// "The signed-in user" is OVUserInfo::sharedUser()'s signedUpName at the call.
class OVDBTool {
  public:
    using Text = std::optional<std::string>;
    using Cameras = std::vector<std::shared_ptr<OVDeviceInfo>>;
    using Sharers = std::vector<std::shared_ptr<OVSharerInfo>>;
    using Media = std::vector<std::shared_ptr<OVUserDataModel>>;

    // What a query answers: its value, or that the store could not answer (the file would
    // not open, another connection held it, a page met damage, a read ran past its bounds).
    // A failed read has no value: a caller reaches the value through answer() (none when
    // the read failed) or names what stands for it with valueOr(), and when it failed tells
    // the failure and keeps what it had, never writing a stand-in back in place of what the
    // store holds.
    template <class T>
    class [[nodiscard]] Read {
      public:
        static Read answered(T value) {
            Read read;
            read.value_ = std::move(value);
            return read;
        }
        static Read failure() { return Read(); }

        bool failed() const { return !value_.has_value(); }
        // The value; none when the read failed.
        const std::optional<T>& answer() const& { return value_; }
        std::optional<T> answer() && { return std::move(value_); }
        // The value, or `fallback` when the read failed.
        T valueOr(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
        T valueOr(T fallback) && { return value_ ? std::move(*value_) : std::move(fallback); }

      private:
        Read() = default;
        std::optional<T> value_;
    };

    static std::filesystem::path databasePath();

    // Accounts.
    static bool saveUser(const OVUserInfo& user);
    // Stores the record's pattern: an existing row keeps its push key and do-not-disturb
    // flag (a record from a kept session does not hold them), a missing row is stored whole.
    static bool saveUserPattern(const OVUserInfo& user);
    // Stores the record's do-not-disturb flag: an existing row keeps its push key and pattern.
    static bool saveUserDisturbMode(const OVUserInfo& user);
    // None for no name; a fresh record (pattern 0, no push key) for a name without a row;
    // none with `failed` when the row could not be read.
    static Read<std::shared_ptr<OVUserInfo>> findUserInfoWithUserName(const Text& name);
    // Account names, newest save first.
    static Read<std::vector<std::string>> findUserList();

    // Camera list of the signed-in user. index and count are accepted and not
    // applied: every camera of the account comes back (own first, newest first).
    static Read<Cameras> findCamerasListWithUserName(const Text& name, int index, int count);
    static bool saveCamerasList(const Cameras& list);
    // Replaces the signed-in user's list in one transaction: a failure keeps the old list.
    static bool replaceCamerasList(const Cameras& list);
    // The serial number of a stored camera of any account, or "" when none is stored.
    static Read<std::string> findCameraWithSN(const Text& sn);
    // Stores one camera for the signed-in user, replacing that account's earlier row of its
    // serial number; other accounts' rows stay.
    static bool saveCamera(const std::shared_ptr<OVDeviceInfo>& camera);
    static bool updateCamera(const std::shared_ptr<OVDeviceInfo>& camera);
    static bool delteCameras();
    // Every account's rows of one camera.
    static bool delteCamerasWithSn(const Text& sn);
    // The signed-in account's stored row of one camera; other accounts keep theirs.
    static bool delteSignedInCameraWithSn(const Text& sn);

    // Album records.
    static bool saveMediaFile(const std::shared_ptr<OVUserDataModel>& model);
    // Type 2 all, 0 snapshots, 1 clips (anything else: empty); newest first, skipping
    // `index` records and returning at most `count`.
    static Read<Media> findMediaFileListWithUserName(const Text& name, int type, int64_t index,
                                                     int64_t count);
    // {"photoCount", "videoCount"} of the signed-in user.
    static Read<platform::Dict> countMediaFile();
    static bool deleteMedaFile(const std::vector<int64_t>& modelIDs);

    // Camera settings, one row per camera.
    static bool saveDeviceSetting(const std::shared_ptr<OVDeviceSetting>& setting);
    // None for no serial number; a fresh record when none is stored; none with `failed`
    // when the row could not be read.
    static Read<std::shared_ptr<OVDeviceSetting>> findDeviceSettingWithSN(const Text& sn);

    // Share records of the signed-in user, in the order they were saved.
    static Read<Sharers> findShareInfoList();
    static bool saveShareinfoList(const Sharers& list);
    // Replaces the signed-in user's share records in one transaction.
    static bool replaceShareInfoList(const Sharers& list);
    static bool saveShareInfo(const std::shared_ptr<OVSharerInfo>& info);
    static bool deleteShareInfoWithShareCode(const Text& shareCode);
    static bool deleteShareInfo();

    // What a store set aside could not carry over and nobody was told yet; taken once.
    // Sets the store up first, so that a damaged file met at this start is counted.
    struct RepairNotice {
        // The account row of the person on this phone was lost: a gesture pattern of theirs
        // is no longer on.
        bool patternReset = false;
        // A repair stopped at its time before it was complete, and the tables it had not
        // carried by then: the store stays as it was, and the next start carries it again.
        bool unfinished = false;
        std::vector<std::string> notCarriedYet;
    };
    static std::optional<RepairNotice> takeRepairNotice();

    // How long the main thread has waited, in all, for another connection to let go of the
    // file since the store was last set up (seconds, as the waits were measured out).
    static double mainThreadBusyWait();

    // How many times the store was replaced by its repair in this process: a read that
    // failed while this grew met damage, and reads again on the repaired store.
    static uint64_t repairsMade();

    // The most virtual-machine steps one statement of the store, or one table's copy in a
    // repair, was charged since the store was last set up: each is bounded by what the pages
    // of the tables it reads can hold, never by the file's size.
    static uint64_t mostStepsCharged();

    // Runs on the thread of a running statement each time its bounds are looked at (every
    // 1,000 steps), before they are; a test moves the main loop's clock from here (without
    // firing its timers: the store's lock is held). Empty: none.
    static void onBoundsCheckForTesting(std::function<void()> check);

    // Runs at each named step of a repair ("made", "carried <table>", "committed", "set
    // aside"); false stops the repair there as if the app were killed, its files left as
    // they are. Empty: none.
    static void onRepairStepForTesting(std::function<bool(std::string_view step)> step);

    // Answers, for the one-time clearing of deleted content, the bytes free on the file
    // system of the folder it is given (none: unknown) in place of the file system's own
    // answer. Empty: the file system's.
    static void onFreeSpaceForTesting(
        std::function<std::optional<uint64_t>(const std::filesystem::path& folder)> answer);

    // Closes the connection; the next operation sets the store up again, as a relaunch does.
    static void resetForTesting();
};
