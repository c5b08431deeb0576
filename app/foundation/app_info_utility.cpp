#include "app/foundation/app_info_utility.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/foundation/reset.h"
#include "platform/ui/screen.h"

namespace {

platform::Value builtInInfo() {
    return platform::Value{{"CFBundleShortVersionString", "1.0.0"},
                           {"CFBundleVersion", "1"},
                           {"versionCode", int64_t{1}},
                           {"CFBundleIdentifier", "com.tessel.okavo"}};
}

struct AppInfo {
    std::mutex mutex;
    platform::Value info = builtInInfo();
    std::optional<std::string> systemVersion;  // the screen profile's unless set
};

AppInfo& appInfo() {
    static AppInfo* s = [] {
        auto* created = new AppInfo;
        platform::registerResetHook("AppInfoUtility", [] { AppInfoUtility::resetForTesting(); });
        return created;
    }();
    return *s;
}

// The number at the start of a text ("8.1" -> 8.1, junk -> 0).
double leadingNumber(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

platform::Value AppInfoUtility::infoDictionary() {
    AppInfo& a = appInfo();
    std::lock_guard lock(a.mutex);
    return a.info;
}

void AppInfoUtility::setInfoDictionary(platform::Value info) {
    AppInfo& a = appInfo();
    std::lock_guard lock(a.mutex);
    a.info = std::move(info);
}

void AppInfoUtility::setSystemVersionString(std::string version) {
    AppInfo& a = appInfo();
    std::lock_guard lock(a.mutex);
    a.systemVersion = std::move(version);
}

void AppInfoUtility::resetForTesting() {
    AppInfo& a = appInfo();
    std::lock_guard lock(a.mutex);
    a.info = builtInInfo();
    a.systemVersion.reset();
}

int64_t AppInfoUtility::currentVersionCode() {
    return infoDictionary()["versionCode"].integerValue();
}

double AppInfoUtility::systemVersion() {
    return leadingNumber(systemVersionStr());
}

std::string AppInfoUtility::systemVersionStr() {
    {
        AppInfo& a = appInfo();
        std::lock_guard lock(a.mutex);
        if (a.systemVersion) return *a.systemVersion;
    }
    // The version the screens run under, as the phone writes it ("9.0", "8.1").
    char text[32];
    std::snprintf(text, sizeof(text), "%.10g", platform::Screen::systemVersion());
    std::string version = text;
    if (version.find('.') == std::string::npos) version += ".0";
    return version;
}

std::string AppInfoUtility::currentBundleVersionString() {
    return infoDictionary()["CFBundleShortVersionString"].text();
}

std::string AppInfoUtility::currentBundleVersionWithBuildNumString() {
    platform::Value info = infoDictionary();
    return info["CFBundleShortVersionString"].describe() + " build" +
           info["CFBundleVersion"].describe();
}

double AppInfoUtility::currentBundleVersionNumber() {
    return leadingNumber(currentBundleVersionString());
}

std::string AppInfoUtility::currentBundleName() {
    return infoDictionary()["CFBundleIdentifier"].text();
}

std::string AppInfoUtility::getDevicePlatform() {
    struct utsname name {};
    if (uname(&name) != 0) return {};
    return name.machine;
}

bool AppInfoUtility::aboveIOS7() {
    return systemVersion() >= 7.0;
}

OVGlobalInfo& OVGlobalInfo::sharedInstance() {
    static OVGlobalInfo* info = new OVGlobalInfo;
    return *info;
}

bool OVGlobalInfo::gotoEventList() const {
    std::lock_guard lock(mutex_);
    return gotoEventList_;
}

void OVGlobalInfo::setGotoEventList(bool v) {
    std::lock_guard lock(mutex_);
    gotoEventList_ = v;
}

std::string OVGlobalInfo::pushNotification_SN() const {
    std::lock_guard lock(mutex_);
    return pushNotification_SN_;
}

void OVGlobalInfo::setPushNotification_SN(std::string v) {
    std::lock_guard lock(mutex_);
    pushNotification_SN_ = std::move(v);
}
