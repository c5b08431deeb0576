#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/messages/push_messages.h"
#include "platform/foundation/notifications.h"

namespace pushtest {

struct Posted {
    std::string name;
    platform::Value object;
};

// Records each push request result and camera status notification with the push message it
// carries, from whichever thread posts it.
class PostedRecorder {
  public:
    void start() {
        for (const char* name :
             {kNotificationPushRequestResult, kNotificationRefreshCameraStatus}) {
            tokens_.push_back(platform::NotificationCenter::shared().observe(
                name, [this](const platform::Notification& n) {
                    std::lock_guard lock(mutex_);
                    posted_.push_back({n.name, pushMessageObject(n)});
                }));
        }
    }

    void stop() { tokens_.clear(); }

    std::vector<Posted> posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        posted_.clear();
    }

  private:
    std::mutex mutex_;
    std::vector<Posted> posted_;
    // Last, so observers go before what they write to.
    std::vector<platform::ObserverToken> tokens_;
};

}  // namespace pushtest
