#include "app/messages/push_messages.h"

#include <string>

#include "platform/foundation/log.h"

bool isFirmwareSuccess(const platform::Value& errorCode) {
    if (errorCode.isInt()) return errorCode.integerValue() == 0;
    if (errorCode.isDouble()) return errorCode.doubleValue() == 0.0;
    if (errorCode.isText()) return errorCode.text() == "0";
    return false;
}

void push_post_message(std::string_view text) {
    if (!platform::isValidUtf8(text)) return;
    platform::console("push received msg : " + std::string(text));

    std::optional<platform::Value> parsed = platform::Value::fromJson(text);
    platform::Value message = parsed ? std::move(*parsed) : platform::Value::null();
    auto& center = platform::NotificationCenter::shared();
    center.post(kNotificationPushRequestResult, nullptr, message);

    int64_t type = message.isDict() ? message["type"].integerValue() : 0;
    if (type == 1 || type == 2) {
        center.post(kNotificationRefreshCameraStatus, nullptr, message);
        return;
    }
    if (type != 4) return;
    const platform::Value& value = message["value"];
    // Only an object can be a command result.
    if (!value.isDict()) return;
    const platform::Value& command = value["command"];
    if (!command.isText() || command.text() != kFirmwareUpgradeCommand) return;
    platform::Value result = value;
    result.set("sn", message["sn"].describe());
    if (isFirmwareSuccess(value["errorCode"])) result.set("errorMsg", kFirmwareUpgradeSuccessText);
    center.post(kNotificationRefreshCameraStatus, nullptr, std::move(result));
}

void push_on_event(int code, const char* text, size_t length, void* /*context*/) {
    switch (code) {
        case 0:
            platform::console("push connected...");
            break;
        case 1:
            platform::console("push disconnected...");
            break;
        case 2:
            if (text != nullptr) push_post_message(std::string_view(text, length));
            break;
        default:
            break;
    }
}
