#pragma once

// A version check that tells the user about a newer application: a spinner over the
// discover tab while the service is asked, then the upgrade alert, a note that nothing
// newer exists (when asked for), or the failure's message. Nothing starts it on its own.

#include <mutex>

#include "app/foundation/ov_app_version_info.h"
#include "platform/foundation/value.h"

class OVAppUpdateService {
  public:
    static OVAppUpdateService& shareInstance();
    static void resetForTesting();

    // Main thread. `flag`: also tell the user when the installed version is the newest.
    void checkAppVersion(bool flag);

    // What the last successful check received.
    OVAppVersionInfo latestAppVersion() const;
    void setLatestAppVersion(OVAppVersionInfo info);

    // The record of an answer's "versionInfo" object: the texts and status as the version
    // record reads them, and the version code from "versionCode".
    static OVAppVersionInfo versionRecord(const platform::Value& versionInfo);

  private:
    OVAppUpdateService() = default;
    void answer(const platform::Dict& reply, bool flag);

    mutable std::mutex mutex_;
    OVAppVersionInfo latestAppVersion_;
};
