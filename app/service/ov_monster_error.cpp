#include "app/service/ov_monster_error.h"

#include "platform/ui/resources.h"

using platform::Dict;

std::string OVLocalized(std::string_view key) {
    return platform::Resources::localizedString(key, "TesselOkavo", "");
}

namespace {

Dict record(int32_t code, std::string msg) {
    Dict d = Dict::dict();
    d.set("errorCode", code);
    d.set("errorMsg", std::move(msg));
    return d;
}

Dict fromPlatformError(int code, const std::string& description) {
    if (OVMonsterErrorUtility::isNetworkError(code)) {
        return record(code, OVLocalized("network error"));
    }
    return record(code, description.empty() ? OVLocalized("unknow error") : description);
}

}  // namespace

bool OVMonsterErrorUtility::isNetworkError(int code) {
    return code == -1009 || code == -1005 || code == -1004 || code == -1001;
}

Dict OVMonsterErrorUtility::convertFromNSError(const platform::HttpError& error) {
    return fromPlatformError(error.code, error.description);
}

Dict OVMonsterErrorUtility::convertFromNSError(const URLError& error) {
    return fromPlatformError(error.code, error.message);
}

Dict OVMonsterErrorUtility::convertFromErrorCodeAndMsg(int32_t code, std::string_view msg) {
    return record(code, msg.empty() ? OVLocalized("unknow error") : std::string(msg));
}

Dict OVMonsterErrorUtility::convertFromMonsterServerError(const platform::Value&) {
    return Dict();
}

Dict OVMonsterErrorUtility::createDefaultUnknowError() {
    return record(OVMonsterErrorUnknown, OVLocalized("unknow error"));
}

Dict OVMonsterErrorUtility::createDefaultServerError() {
    return record(OVMonsterErrorServerUnknown, OVLocalized("server unknow error"));
}
