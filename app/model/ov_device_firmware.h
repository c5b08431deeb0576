/*
 * Holds one firmware answer that several threads may read and change. Each accessor locks for its
 * own call only and hands out a copy, so two getters in a row can straddle another thread's
 * change. Code that needs matching values, such as `url` with its `md5`, should take one
 * `snapshot()` and read both from it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/model/guarded_fields.h"
#include "platform/foundation/value.h"

// What the service says about a newer firmware for a camera.
class OVDeviceFirmware {
  public:
    // Plain data without a lock: fill it in on one thread, then move it into a record.
    struct Fields {
        int32_t compel = 0;
        int32_t status = 0;                        // 1 newer available, 2 upgrading, 0 current
        std::optional<std::string> latestVersion;  // JSON "newVersion"
        std::optional<std::string> appVersion;
        std::optional<std::string> url;
        std::optional<std::string> md5;
        std::optional<std::string> model;
        std::optional<std::string> desc;
        std::optional<std::string> hardware;
    };

    // Starts with status 0 and no strings, so absent texts here are empty optionals, not "(null)".
    OVDeviceFirmware() = default;
    explicit OVDeviceFirmware(Fields f) : f_(std::move(f)) {}

    // Null unless `json` is a dictionary. Absent version, url, md5, model, desc
    // and hardware read "(null)": the upgrade request sends them as they are.
    static std::shared_ptr<OVDeviceFirmware> initWithJson(const platform::Value& json);

    Fields snapshot() const { return f_.snapshot(); }

    int32_t compel() const { return f_.get(&Fields::compel); }
    void setCompel(int32_t v) { f_.set(&Fields::compel, v); }
    int32_t status() const { return f_.get(&Fields::status); }
    // A check followed by this call is two lock steps: after `status()` returns 1, another thread
    // may write before `setStatus(2)` does.
    void setStatus(int32_t v) { f_.set(&Fields::status, v); }
    std::optional<std::string> latestVersion() const { return f_.get(&Fields::latestVersion); }
    void setLatestVersion(std::optional<std::string> v) {
        f_.set(&Fields::latestVersion, std::move(v));
    }
    std::optional<std::string> appVersion() const { return f_.get(&Fields::appVersion); }
    void setAppVersion(std::optional<std::string> v) { f_.set(&Fields::appVersion, std::move(v)); }
    std::optional<std::string> url() const { return f_.get(&Fields::url); }
    void setUrl(std::optional<std::string> v) { f_.set(&Fields::url, std::move(v)); }
    std::optional<std::string> md5() const { return f_.get(&Fields::md5); }
    void setMd5(std::optional<std::string> v) { f_.set(&Fields::md5, std::move(v)); }
    std::optional<std::string> model() const { return f_.get(&Fields::model); }
    void setModel(std::optional<std::string> v) { f_.set(&Fields::model, std::move(v)); }
    std::optional<std::string> desc() const { return f_.get(&Fields::desc); }
    void setDesc(std::optional<std::string> v) { f_.set(&Fields::desc, std::move(v)); }
    std::optional<std::string> hardware() const { return f_.get(&Fields::hardware); }
    void setHardware(std::optional<std::string> v) { f_.set(&Fields::hardware, std::move(v)); }

  private:
    // Its mutex makes the record impossible to copy, so holders share a pointer or take a
    // snapshot.
    GuardedFields<Fields> f_;
};
