#pragma once

// Push messages as the rest of the app sees them. Each decrypted message is posted as
// kNotificationPushRequestResult; camera state changes and firmware results also as
// kNotificationRefreshCameraStatus. Both are posted on the push queue, never on the
// main thread. The platform's notifications carry no object of their own, so the
// message travels as the notification's userInfo (null when the text was not JSON);
// read it with pushMessageObject().

#include <cstddef>
#include <string_view>

#include "app/model/ov_notifications.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/value.h"

inline constexpr const char* kFirmwareUpgradeCommand = "firmwareUpgrade";
inline constexpr const char* kFirmwareUpgradeSuccessText = "摄像机升级成功";

// The message a push notification carries.
inline const platform::Value& pushMessageObject(const platform::Notification& n) {
    return n.userInfo;
}

// A firmware result counts as a success only for a numeric 0 or the text "0"; every
// observer of firmware results uses this one test.
bool isFirmwareSuccess(const platform::Value& errorCode);

// The event callback the push engine reports to: 0 connected, 1 disconnected (console
// lines), 2 a decrypted message (notifications). Returns after every observer ran.
void push_on_event(int code, const char* text, size_t length, void* context);

// Posts the notifications of one decrypted message text (what code 2 does).
void push_post_message(std::string_view text);
