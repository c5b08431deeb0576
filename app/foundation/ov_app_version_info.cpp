#include "app/foundation/ov_app_version_info.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "app/foundation/app_info_utility.h"

namespace {

std::vector<std::string> splitAtDots(const std::string& text) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

// The leading digits of a part; a part without them counts 0. Saturates instead of
// overflowing on absurdly long parts.
int64_t leadingInteger(const std::string& part) {
    int64_t v = 0;
    for (char c : part) {
        if (c < '0' || c > '9') break;
        if (v > (std::numeric_limits<int64_t>::max() - 9) / 10)
            return std::numeric_limits<int64_t>::max();
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

OVAppVersionInfo OVAppVersionInfo::initWithJson(const platform::Value& json) {
    OVAppVersionInfo info;
    if (!json.isDict()) return info;
    info.url_ = json["url"].describe();
    info.latesVersion_ = json["newVersion"].describe();
    info.desc_ = json["desc"].describe();
    info.md5_ = json["md5"].describe();
    info.status_ = static_cast<int32_t>(std::clamp<int64_t>(json["status"].integerValue(),
                                                            std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
    return info;
}

bool OVAppVersionInfo::hasNewVersion() const {
    return isNewer(AppInfoUtility::currentBundleVersionString(), latesVersion_);
}

bool OVAppVersionInfo::isNewer(const std::string& installed, const std::string& latest) {
    std::vector<std::string> mine = splitAtDots(installed);
    std::vector<std::string> theirs = splitAtDots(latest);
    for (size_t i = 0; i < mine.size(); ++i) {
        int64_t a = leadingInteger(mine[i]);
        int64_t b = i < theirs.size() ? leadingInteger(theirs[i]) : 0;
        if (a != b) return a < b;
    }
    return false;
}
