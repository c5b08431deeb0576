#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/service/url_error.h"
#include "platform/device/http_client.h"
#include "platform/foundation/value.h"

// The codes the service client makes itself; platform network codes, the user centre's
// error numbers and -1 travel beside them unchanged.
enum OVMonsterErrorCode : int32_t {
    OVMonsterErrorUnknown = -110000,
    OVMonsterErrorServerUnknown = -109999,
    OVMonsterErrorNeedLogin = -109997,
    OVMonsterErrorAutoLoginFailed = -109996,
};

// An error record is a dictionary {"errorCode", "errorMsg"} (plus "taskid" once a request
// was sent), the shape every failure callback of the service client receives.
class OVMonsterErrorUtility {
  public:
    // -1009, -1005, -1004 and -1001: the errors worth telling the user as "network error".
    static bool isNetworkError(int code);
    static bool isNetworkError(const platform::HttpError& error) {
        return isNetworkError(error.code);
    }
    static bool isNetworkError(const URLError& error) { return isNetworkError(error.code); }
    static platform::Dict convertFromNSError(const platform::HttpError& error);
    static platform::Dict convertFromNSError(const URLError& error);
    static platform::Dict convertFromErrorCodeAndMsg(int32_t code, std::string_view msg);
    // Always no value.
    static platform::Dict convertFromMonsterServerError(const platform::Value& any);
    static platform::Dict createDefaultUnknowError();
    static platform::Dict createDefaultServerError();
};

// The text of `key` in the app's table "TesselOkavo"; the key itself when it has none.
std::string OVLocalized(std::string_view key);
