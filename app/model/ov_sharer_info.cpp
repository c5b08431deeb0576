/*
 * Builds share-list entries, either from a bare share code or from one JSON element, and evens out
 * missing values so that screens can show them as they are. Every path starts from the
 * constructor's empty texts, then overwrites what it knows.
 */
#include "app/model/ov_sharer_info.h"

#include <algorithm>
#include <limits>

namespace {

int32_t clampedInt(const platform::Value& v) {
    if (v.isMissingOrNull()) return 0;
    int64_t n = v.integerValue();
    // Clamping before the cast keeps the sign of oversized numbers: 3000000000 becomes 2147483647
    // instead of wrapping to a negative.
    n = std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(n);
}

// Absent or null becomes the empty text; anything else its "%@" form.
std::string textOrEmpty(const platform::Value& v) {
    return v.isMissingOrNull() ? std::string() : v.describe();
}

}  // namespace

OVSharerInfo::OVSharerInfo()
    : sqid_(std::string()),
      imgUrl_(std::string()),
      lastTime_(std::string()),
      nickName_(std::string()),
      acceptTime_(std::string()) {}

std::shared_ptr<OVSharerInfo> OVSharerInfo::initWithShareCode(const Text& shareCode) {
    auto info = std::make_shared<OVSharerInfo>();
    // accept_ stays 0, which is what marks the entry as pending.
    info->shareCode_ = shareCode;
    return info;
}

std::shared_ptr<OVSharerInfo> OVSharerInfo::initWithJson(const platform::Value& json) {
    auto info = std::make_shared<OVSharerInfo>();
    const platform::Value& nick = json["nickName"];
    // Absent, null and "" all get the fallback name; a number is kept as its text.
    if (nick.isMissingOrNull() || (nick.isText() && nick.text().empty())) {
        info->nickName_ = "TesselU";
    } else {
        info->nickName_ = nick.describe();
    }
    info->sqid_ = textOrEmpty(json["sqid"]);
    const platform::Value& last = json["lastTime"];
    // The all-zero date means no time, so it reads the same as an absent one.
    if (last.isText() && last.text() == "0000-00-00 00:00:00") {
        info->lastTime_ = std::string();
    } else {
        info->lastTime_ = textOrEmpty(last);
    }
    info->acceptTime_ = textOrEmpty(json["acceptTime"]);
    info->accept_ = clampedInt(json["accept"]);
    info->totleNum_ = clampedInt(json["totleNum"]);
    // These two keep the plain "%@" form, so an absent one reads "(null)".
    info->imgUrl_ = json["imgUrl"].describe();
    info->shareCode_ = json["shareCode"].describe();
    return info;
}
