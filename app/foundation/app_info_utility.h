#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/foundation/value.h"

// The application's version values and the phone's system version and model.
class AppInfoUtility {
  public:
    // The application information ("CFBundleShortVersionString", "CFBundleVersion",
    // "versionCode", "CFBundleIdentifier").
    static platform::Value infoDictionary();
    // The program (or a test) sets its own; resetForTesting() restores the built-in one.
    static void setInfoDictionary(platform::Value info);
    // The system version text the phone reports; the screen profile's unless set.
    static void setSystemVersionString(std::string version);
    static void resetForTesting();

    // "versionCode" as an integer; 0 when missing.
    static int64_t currentVersionCode();
    static double systemVersion();
    static std::string systemVersionStr();
    // "CFBundleShortVersionString"; "" when missing.
    static std::string currentBundleVersionString();
    // "<short version> build<CFBundleVersion>".
    static std::string currentBundleVersionWithBuildNumString();
    static double currentBundleVersionNumber();
    static std::string currentBundleName();
    // The machine's hardware name as the system reports it (not a marketing name).
    static std::string getDevicePlatform();
    static bool aboveIOS7();
};

// Process-wide record of two values that nothing reads; kept for its interface.
class OVGlobalInfo {
  public:
    static OVGlobalInfo& sharedInstance();
    bool gotoEventList() const;
    void setGotoEventList(bool v);
    std::string pushNotification_SN() const;
    void setPushNotification_SN(std::string v);

  private:
    mutable std::mutex mutex_;
    bool gotoEventList_ = false;
    std::string pushNotification_SN_;
};
