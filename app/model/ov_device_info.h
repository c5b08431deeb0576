#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/model/guarded_fields.h"
#include "app/model/ov_device_firmware.h"
#include "app/model/ov_server_info.h"
#include "platform/foundation/value.h"

namespace platform {
class Image;
}

// One camera as the service lists it. Shared by the manager's list, the cells
// and the screens (std::shared_ptr); screens change fields in place, so every
// holder sees the change. Fields are guarded: background queues read records
// the main thread may be changing.
class OVDeviceInfo {
  public:
    using Picture = std::shared_ptr<const platform::Image>;  // platform::ImagePtr

    struct Fields {
        bool common = false;  // published to the discover lists
        bool isDemo = false;
        int32_t state = 0;  // 1 online, 0 offline; 3, 4, 10 further states
        std::optional<std::string> sn;
        std::optional<std::string> title;
        std::optional<std::string> description;
        std::shared_ptr<OVDeviceFirmware> firmware;
        std::shared_ptr<OVServerInfo> masterServerInfo;
        std::optional<std::string> ip;
        std::optional<std::string> location;
        std::optional<std::string> mac;
        std::optional<std::string> owner;
        std::optional<int64_t> role;  // 0 or none: own camera; else shared with us
        std::optional<int64_t> share;
        std::optional<std::string> wifisid;
        Picture thumbnail;
        std::optional<std::string> thumbURL;  // JSON "thumbnail"
        std::optional<int64_t> status;        // 4 must upgrade, 2 upgrading, 0/none nothing
        std::optional<int64_t> publicTime;    // days public
        std::optional<std::string> pubCreateTime;
        std::optional<std::string> locationPub;
        std::optional<std::string> titlePub;
        std::optional<std::string> imageUrl;
        std::optional<int64_t> viewNum;
        std::optional<std::string> nickName;
        Picture userIcon;
    };

    // A hand-made record (newly bound camera, store row, alarm event...):
    // title "我的智能摄像机", empty location, locationPub and titlePub.
    OVDeviceInfo();
    explicit OVDeviceInfo(Fields f) : f_(std::move(f)) {}
    static std::shared_ptr<OVDeviceInfo> init() { return std::make_shared<OVDeviceInfo>(); }
    // Null unless `json` is a dictionary. The defaults of init() are not
    // applied: fields whose keys are absent stay empty.
    static std::shared_ptr<OVDeviceInfo> initWithJson(const platform::Value& json);

    Fields snapshot() const { return f_.snapshot(); }
    // Every field of `other`, keeping the pictures this record has already loaded.
    void takeFieldsOf(const OVDeviceInfo& other);

    bool common() const { return f_.get(&Fields::common); }
    void setCommon(bool v) { f_.set(&Fields::common, v); }
    bool isDemo() const { return f_.get(&Fields::isDemo); }
    void setIsDemo(bool v) { f_.set(&Fields::isDemo, v); }
    int32_t state() const { return f_.get(&Fields::state); }
    void setState(int32_t v) { f_.set(&Fields::state, v); }
    std::optional<std::string> sn() const { return f_.get(&Fields::sn); }
    void setSn(std::optional<std::string> v) { f_.set(&Fields::sn, std::move(v)); }
    std::optional<std::string> title() const { return f_.get(&Fields::title); }
    void setTitle(std::optional<std::string> v) { f_.set(&Fields::title, std::move(v)); }
    std::optional<std::string> description() const { return f_.get(&Fields::description); }
    void setDescription(std::optional<std::string> v) {
        f_.set(&Fields::description, std::move(v));
    }
    std::shared_ptr<OVDeviceFirmware> firmware() const { return f_.get(&Fields::firmware); }
    void setFirmware(std::shared_ptr<OVDeviceFirmware> v) {
        f_.set(&Fields::firmware, std::move(v));
    }
    std::shared_ptr<OVServerInfo> masterServerInfo() const {
        return f_.get(&Fields::masterServerInfo);
    }
    void setMasterServerInfo(std::shared_ptr<OVServerInfo> v) {
        f_.set(&Fields::masterServerInfo, std::move(v));
    }
    std::optional<std::string> ip() const { return f_.get(&Fields::ip); }
    void setIp(std::optional<std::string> v) { f_.set(&Fields::ip, std::move(v)); }
    std::optional<std::string> location() const { return f_.get(&Fields::location); }
    void setLocation(std::optional<std::string> v) { f_.set(&Fields::location, std::move(v)); }
    std::optional<std::string> mac() const { return f_.get(&Fields::mac); }
    void setMac(std::optional<std::string> v) { f_.set(&Fields::mac, std::move(v)); }
    std::optional<std::string> owner() const { return f_.get(&Fields::owner); }
    void setOwner(std::optional<std::string> v) { f_.set(&Fields::owner, std::move(v)); }
    std::optional<int64_t> role() const { return f_.get(&Fields::role); }
    void setRole(std::optional<int64_t> v) { f_.set(&Fields::role, v); }
    std::optional<int64_t> share() const { return f_.get(&Fields::share); }
    void setShare(std::optional<int64_t> v) { f_.set(&Fields::share, v); }
    std::optional<std::string> wifisid() const { return f_.get(&Fields::wifisid); }
    void setWifisid(std::optional<std::string> v) { f_.set(&Fields::wifisid, std::move(v)); }
    Picture thumbnail() const { return f_.get(&Fields::thumbnail); }
    void setThumbnail(Picture v) { f_.set(&Fields::thumbnail, std::move(v)); }
    // Sets the thumbnail only while it is still `expected`, in one step.
    bool replaceThumbnail(const Picture& expected, Picture v) {
        return f_.compareAndSet(&Fields::thumbnail, expected, std::move(v));
    }
    std::optional<std::string> thumbURL() const { return f_.get(&Fields::thumbURL); }
    void setThumbURL(std::optional<std::string> v) { f_.set(&Fields::thumbURL, std::move(v)); }
    std::optional<int64_t> status() const { return f_.get(&Fields::status); }
    void setStatus(std::optional<int64_t> v) { f_.set(&Fields::status, v); }
    std::optional<int64_t> publicTime() const { return f_.get(&Fields::publicTime); }
    void setPublicTime(std::optional<int64_t> v) { f_.set(&Fields::publicTime, v); }
    std::optional<std::string> pubCreateTime() const { return f_.get(&Fields::pubCreateTime); }
    void setPubCreateTime(std::optional<std::string> v) {
        f_.set(&Fields::pubCreateTime, std::move(v));
    }
    std::optional<std::string> locationPub() const { return f_.get(&Fields::locationPub); }
    void setLocationPub(std::optional<std::string> v) {
        f_.set(&Fields::locationPub, std::move(v));
    }
    std::optional<std::string> titlePub() const { return f_.get(&Fields::titlePub); }
    void setTitlePub(std::optional<std::string> v) { f_.set(&Fields::titlePub, std::move(v)); }
    std::optional<std::string> imageUrl() const { return f_.get(&Fields::imageUrl); }
    void setImageUrl(std::optional<std::string> v) { f_.set(&Fields::imageUrl, std::move(v)); }
    std::optional<int64_t> viewNum() const { return f_.get(&Fields::viewNum); }
    void setViewNum(std::optional<int64_t> v) { f_.set(&Fields::viewNum, v); }
    std::optional<std::string> nickName() const { return f_.get(&Fields::nickName); }
    void setNickName(std::optional<std::string> v) { f_.set(&Fields::nickName, std::move(v)); }
    Picture userIcon() const { return f_.get(&Fields::userIcon); }
    void setUserIcon(Picture v) { f_.set(&Fields::userIcon, std::move(v)); }

    // Per-camera sound preference of the live view: whether a camera's view
    // was last left with its sound on. Kept in "DeviceSoundSet" under the
    // documentation folder, at most about 50 cameras. Safe from any thread.
    static void savePlaySoundSet(bool on, const std::string& sn);
    static bool getPlaySoundSetWith(const std::string& sn);
    // Writes the map on a background queue; the latest map always wins.
    static void synchronize();
    // Waits for pending writes, then forgets the loaded map, as a relaunch would.
    static void resetPlaySoundSetForTesting();

  private:
    GuardedFields<Fields> f_;
};
