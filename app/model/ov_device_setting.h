/*
 * Keeps one camera's settings behind a lock, so screens and background work can share the record.
 * Single values go through accessors that lock once per call, while `snapshot()` copies the whole
 * set under one lock. A refresh overwrites the fields of the existing record instead of making a
 * new one, so pointers already handed out show the new values.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/model/guarded_fields.h"
#include "platform/foundation/value.h"

// A camera's own settings, as it reports them in its "getInfo" answer.
// Shared between the settings screens, the manager's map and the store.
class OVDeviceSetting {
  public:
    // The unlocked form of the record, used to build one and to carry a consistent copy out of it.
    struct Fields {
        // Stays false when the answer has no data object, but a data object that lacks "mute"
        // gives true.
        bool mute = false;  // YES when the microphone is on (inverse of the camera's "mute")
        // Zero in these numbers can mean a reported 0 or a key that was absent.
        int32_t light = 0;
        int32_t alarm = 0;
        int32_t resolution = 0;
        int32_t inversion = 0;
        int32_t check = 0;
        int32_t mirror = 0;
        int32_t offline = 0;
        int32_t online = 0;
        int32_t signal = 0;
        // Taken from the top level of the answer, beside "value", which is why it survives when
        // the data is missing.
        std::optional<std::string> sn;
        int64_t sound = 0;
        // JSON "Id", with a capital I.
        std::optional<std::string> settingID;
        std::optional<std::string> ssid;
        std::optional<std::string> ip;
        std::optional<std::string> mac;
        std::optional<std::string> versionName;
    };

    OVDeviceSetting() = default;
    explicit OVDeviceSetting(Fields f) : f_(std::move(f)) {}

    // Never null: an answer without a "value"."data" object gives a record with sn only.
    static std::shared_ptr<OVDeviceSetting> initWithJson(const platform::Value& answer);
    // Copies every field of `other` into this record (refresh in place).
    void initWithDeviceSetting(const OVDeviceSetting& other);

    // Use this when several settings must belong together: separate getters may see values from
    // before and after a refresh.
    Fields snapshot() const { return f_.snapshot(); }

    bool mute() const { return f_.get(&Fields::mute); }
    // Takes the microphone's state, not the camera's flag: a camera reporting "mute" as true
    // corresponds to `setMute(false)`.
    void setMute(bool v) { f_.set(&Fields::mute, v); }
    int32_t light() const { return f_.get(&Fields::light); }
    void setLight(int32_t v) { f_.set(&Fields::light, v); }
    int32_t alarm() const { return f_.get(&Fields::alarm); }
    void setAlarm(int32_t v) { f_.set(&Fields::alarm, v); }
    int32_t resolution() const { return f_.get(&Fields::resolution); }
    void setResolution(int32_t v) { f_.set(&Fields::resolution, v); }
    int32_t inversion() const { return f_.get(&Fields::inversion); }
    void setInversion(int32_t v) { f_.set(&Fields::inversion, v); }
    int32_t check() const { return f_.get(&Fields::check); }
    void setCheck(int32_t v) { f_.set(&Fields::check, v); }
    int32_t mirror() const { return f_.get(&Fields::mirror); }
    void setMirror(int32_t v) { f_.set(&Fields::mirror, v); }
    int32_t offline() const { return f_.get(&Fields::offline); }
    void setOffline(int32_t v) { f_.set(&Fields::offline, v); }
    int32_t online() const { return f_.get(&Fields::online); }
    void setOnline(int32_t v) { f_.set(&Fields::online, v); }
    int32_t signal() const { return f_.get(&Fields::signal); }
    void setSignal(int32_t v) { f_.set(&Fields::signal, v); }
    std::optional<std::string> sn() const { return f_.get(&Fields::sn); }
    // Passing `std::nullopt` clears the value; the same holds for the other optional setters.
    void setSn(std::optional<std::string> v) { f_.set(&Fields::sn, std::move(v)); }
    int64_t sound() const { return f_.get(&Fields::sound); }
    // Changes this record only; nothing is sent to the camera or stored from here.
    void setSound(int64_t v) { f_.set(&Fields::sound, v); }
    std::optional<std::string> settingID() const { return f_.get(&Fields::settingID); }
    void setSettingID(std::optional<std::string> v) { f_.set(&Fields::settingID, std::move(v)); }
    std::optional<std::string> ssid() const { return f_.get(&Fields::ssid); }
    void setSsid(std::optional<std::string> v) { f_.set(&Fields::ssid, std::move(v)); }
    std::optional<std::string> ip() const { return f_.get(&Fields::ip); }
    void setIp(std::optional<std::string> v) { f_.set(&Fields::ip, std::move(v)); }
    std::optional<std::string> mac() const { return f_.get(&Fields::mac); }
    void setMac(std::optional<std::string> v) { f_.set(&Fields::mac, std::move(v)); }
    std::optional<std::string> versionName() const { return f_.get(&Fields::versionName); }
    void setVersionName(std::optional<std::string> v) {
        f_.set(&Fields::versionName, std::move(v));
    }

  private:
    // Every access goes through this lock, including the whole-record assignment in
    // `initWithDeviceSetting`, so a snapshot never mixes two refreshes.
    GuardedFields<Fields> f_;
};
