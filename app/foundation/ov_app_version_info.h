#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/value.h"

// The service's answer about the newest application version.
class OVAppVersionInfo {
  public:
    OVAppVersionInfo() = default;
    // From the "versionInfo" of a version answer: the four texts in their "%@" form (a
    // missing one reads "(null)"), status 0 unless it has an integer value. versionCode is
    // not in the answer and stays 0. No dictionary leaves everything empty.
    static OVAppVersionInfo initWithJson(const platform::Value& json);

    // True when the installed short version is lower than latesVersion, comparing the
    // installed version's dot-separated parts as integers up to the first difference.
    bool hasNewVersion() const;
    // The same comparison for given texts.
    static bool isNewer(const std::string& installed, const std::string& latest);

    const std::string& latesVersion() const { return latesVersion_; }
    void setLatesVersion(std::string v) { latesVersion_ = std::move(v); }
    int32_t versionCode() const { return versionCode_; }
    void setVersionCode(int32_t v) { versionCode_ = v; }
    const std::string& desc() const { return desc_; }
    void setDesc(std::string v) { desc_ = std::move(v); }
    const std::string& url() const { return url_; }
    void setUrl(std::string v) { url_ = std::move(v); }
    const std::string& md5() const { return md5_; }
    void setMd5(std::string v) { md5_ = std::move(v); }
    int32_t status() const { return status_; }
    void setStatus(int32_t v) { status_ = v; }

  private:
    std::string latesVersion_;
    int32_t versionCode_ = 0;
    std::string desc_;
    std::string url_;
    std::string md5_;
    int32_t status_ = 0;
};
