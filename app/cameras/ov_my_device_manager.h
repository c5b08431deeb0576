#pragma once

// The one manager of the signed-in user's camera list and of the requests about a single
// camera. It fetches the list, orders it (online before offline, own before shared), keeps
// the offline copy in the store for the session's sign-up name, keeps each camera's cover
// picture as a file, and makes every per-camera request: settings commands answered over
// push, renaming, binding, removal, firmware and share codes.
//
// Everything is called on the main thread and every callback runs there. Each request ends
// in exactly one of its callbacks (an absent callback is skipped); a request that lacks its
// serial number, code or time stamp sends nothing and fails with -110000. Failures reach the
// caller through the common failure path, as its message text. A refused or malformed answer
// changes neither the list, the settings map nor the store.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/store/ov_db_tool.h"
#include "app/service/ov_base_manager.h"
#include "platform/foundation/value.h"

class OVDeviceInfo;
class OVDeviceSetting;
class OVDeviceFirmware;
class OVSharerInfo;

namespace platform {
class Image;
}

class OVMyDeviceManager : public OVBaseManager {
  public:
    using Devices = std::vector<std::shared_ptr<OVDeviceInfo>>;
    using Text = std::optional<std::string>;
    using DeviceCallback = std::function<void(const std::shared_ptr<OVDeviceInfo>&)>;
    using ListCallback = std::function<void(const std::shared_ptr<Devices>&)>;
    using MessageCallback = std::function<void(const std::string&)>;
    using DictCallback = std::function<void(const platform::Dict&)>;
    using SettingCallback = std::function<void(const std::shared_ptr<OVDeviceSetting>&)>;
    using FirmwareCallback = std::function<void(const std::shared_ptr<OVDeviceFirmware>&)>;
    using SharersCallback = std::function<void(const std::vector<std::shared_ptr<OVSharerInfo>>&)>;

    // What the More page counts: a copy of the list, so later changes leave it alone.
    struct CachedList {
        Devices dataArray;
        int selected = 0;
    };

    // Told when the stored camera list could not be read.
    static constexpr const char* kStoredListFailedText = "摄像机列表读取失败，请稍后重试";

    // Made on first use, from any thread; lives until the process ends.
    static OVMyDeviceManager& sharedMyDeviceManager();
    static void resetForTesting();

    // The camera list in display order; screens keep this very list (main thread only).
    const std::shared_ptr<Devices>& data() const { return data_; }

    // ---- the list ----

    // Online: POSTs "/app/getIpcList", logs a "type=1" record with the request's times, and
    // on a success answer refills the list in display order (online own, online shared,
    // offline own, offline shared; other states left out), replaces the stored offline copy
    // when the list is not empty, and hands the list over. A refusal or a failed request
    // leaves the list and the store as they were. Offline: the stored copy of the session's
    // sign-up name becomes the list (in the store's order) and is handed over, or, when the
    // store could not read it, kStoredListFailedText goes to the failure callback and the
    // list stays; without a success callback nothing happens.
    void fetchMyDeviceList(ListCallback success, MessageCallback failure);
    // The stored copy of the session's sign-up name becomes the list at once (empty when the
    // store could not read it, which `failed` tells): what the camera list shows when the
    // service could not be asked or the account changed, so the More page counts it too.
    const std::shared_ptr<Devices>& useStoredList(bool* failed);
    CachedList cacheMyDevieceList() const;

    // ---- cover pictures ("<image cache>/<serial number>.bmp") ----

    // None without a serial number or an image cache folder.
    static std::optional<std::filesystem::path> coverPath(const OVDeviceInfo& device);
    // Writes the bytes atomically; a failed write keeps the previous file.
    static void saveDevice(const std::shared_ptr<OVDeviceInfo>& device,
                           const std::vector<uint8_t>& imageData);
    // The picture in the cover file; none when it is missing or not a picture.
    static std::shared_ptr<const platform::Image> getLocalEventImageWithDeviceInfo(
        const std::shared_ptr<OVDeviceInfo>& device);
    static bool isExistCacheImageOfDeviceInfo(const std::shared_ptr<OVDeviceInfo>& device);

    // ---- camera commands ----

    // "getInfo": an answer without settings ("value"."data") or with the camera's own
    // non-zero code fails. A success lands in the settings map under the serial number asked
    // for and, on a background queue, in the store.
    void fetchDeviceSettingInfoWithSn(const Text& sn, SettingCallback success,
                                      MessageCallback failure);
    // "setDevice" with the value as an integer. The camera's code (inside "value") decides;
    // a refusal whose own code is 441 (camera offline) also posts kNotificationReloadData.
    void setDeviceWithSn(const Text& sn, const Text& key, int32_t value, DictCallback success,
                         MessageCallback failure);
    void playCameraWithSn(const Text& sn, DictCallback success, MessageCallback failure);

    // ---- settings ----

    // The stored settings of a camera: none for no serial number, a fresh record when none
    // are stored, none with `failed` when they could not be read.
    OVDBTool::Read<std::shared_ptr<OVDeviceSetting>> getCacheDeviceSettingWithSn(
        const Text& sn) const;
    bool saveDeviceSetttingWith(const std::shared_ptr<OVDeviceSetting>& setting) const;
    std::map<std::string, std::shared_ptr<OVDeviceSetting>> cacheMyDevieceSetingInfo() const;

    // ---- renaming, binding, removal ----

    // Sends the title with the location; an empty or absent location sends the camera's
    // current one. On success the record and its stored row take the values sent.
    void modifyDeviceInfo(const std::shared_ptr<OVDeviceInfo>& device, const Text& title,
                          const Text& location, DictCallback success, MessageCallback failure);
    // Either value may be absent and is then left out; the record is not changed here.
    void modifyPubDeviceInfo(const std::shared_ptr<OVDeviceInfo>& device, const Text& titlePub,
                             const Text& locationPub, DictCallback success,
                             MessageCallback failure);
    // The failure callback gets the answer or failure dictionary itself. A success with
    // "sn" stores a new camera (not added to the list; the next fetch brings it in).
    void bindDeviceTS(const Text& ts, DeviceCallback success, DictCallback failure);
    // On success the camera leaves the list and the stored offline copy.
    void unbindDeviceSn(const Text& sn, std::function<void()> success, MessageCallback failure);

    // ---- firmware ----

    void firmwareCheckUpdateWithSn(const Text& sn, FirmwareCallback success,
                                   MessageCallback failure);
    // Sends "ver" = "<model>_<hardware>_<latestVersion>"; without the firmware's data it
    // sends nothing and fails at once with the values it lacked.
    void firmwareUpgradeDeviceSN(const Text& sn, const std::shared_ptr<OVDeviceFirmware>& firmware,
                                 MessageCallback success, MessageCallback failure);

    // ---- sharing ----

    void clearMyShareCameraWithSn(const Text& sn, MessageCallback success, MessageCallback failure);
    void getCameraShareMemberListWithSn(const Text& sn, SharersCallback success,
                                        MessageCallback failure);
    void getCameraShareCodeWithSn(const Text& sn, MessageCallback success, MessageCallback failure);
    void verifyCameraShareCodeWithSn(const Text& sn, const Text& shareCode, MessageCallback success,
                                     MessageCallback failure);
    // POSTs "/share/acceptShare" with the code. On success the camera is stored as shared
    // with the user (role 1) and online (state 1); with a success callback it also joins
    // the list, the callback gets it and kNotificationReloadData is posted. A missing or
    // empty code sends nothing and fails.
    void acceptShareCameraWithShareCode(const std::string& shareCode, DeviceCallback success,
                                        MessageCallback failure);
    // Without a sqid only "sn" is sent.
    void cancelShareCameraWithSn(const Text& sn, const Text& shareSqid, DictCallback success,
                                 MessageCallback failure);
    void deleteShareCodeWithSn(const Text& sn, const Text& shareCode, MessageCallback success,
                               MessageCallback failure);

    void cancelDeviceThumbRequestWithRequestURL(const std::string& url);

  private:
    OVMyDeviceManager();

    // Fails later on the main loop with -110000 when a required text is absent or empty.
    bool refusedForMissing(const Text& value, const char* what, const MessageCallback& failure);
    void command(const platform::Dict& parameters, DictCallback answer, MessageCallback failure);
    void sharePath(const std::string& path, const platform::Dict& parad, DictCallback answer,
                   MessageCallback failure);
    void removeFromList(const std::string& sn);

    std::shared_ptr<Devices> data_;
    std::map<std::string, std::shared_ptr<OVDeviceSetting>> dicSeting_;
    // Bumped whenever the list is refilled, so an offline read that a newer fetch overtook
    // does not put an older list back.
    uint64_t listGeneration_ = 0;
    // Service fetches are numbered as they leave. An answer to a fetch no newer than the
    // newest list taken (or than a change made here since) is older than what is held.
    uint64_t fetchesSent_ = 0;
    uint64_t newestListFetch_ = 0;
    // An acceptance or unbind changed the list here: every fetch sent so far is older.
    void listChangedHere();
};
