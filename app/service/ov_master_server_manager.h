#pragma once

// The client of the service's business API. Every request is an operation of the client's
// HTTP queue, sent in the common envelope with the session cookie and a fresh "taskid"; a
// well-formed reply reaches the success callback (whatever its "errorCode"), anything else
// the failure callback as an error record. Each operation calls exactly one of its
// callbacks, once, on the main loop; only the local refusal while nobody is logged in
// calls back at once, before the operation returns.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/service/ov_path_records.h"
#include "platform/device/http_client.h"
#include "platform/foundation/value.h"

class OVDeviceInfo;
struct UCFailure;
struct UCCaptchaResult;

namespace platform {
class Image;
}

// The captcha picture and the captcha session that the next login must bring.
struct OVCaptcha {
    std::shared_ptr<const platform::Image> captcha;
    std::string sc;
};

class OVMasterServerManager {
  public:
    using DictCallback = std::function<void(const platform::Dict&)>;
    using BytesCallback = std::function<void(const std::vector<uint8_t>&)>;
    using ErrorCallback = std::function<void(const platform::HttpError&)>;
    using Text = std::optional<std::string>;

    static OVMasterServerManager& sharedMaster();
    // Drops the shared client (its queue is cancelled), so the next use makes a new one.
    static void resetForTesting();

    // A private client with its own HTTP client and queue.
    OVMasterServerManager();
    ~OVMasterServerManager();
    OVMasterServerManager(const OVMasterServerManager&) = delete;
    OVMasterServerManager& operator=(const OVMasterServerManager&) = delete;

    // The configured base address followed directly by `path`.
    static std::string serviceURL(const std::string& path);

    // POSTs `parad` (a dictionary, or nothing) in the envelope to `url`.
    void helpRequest(const std::string& url, const platform::Value& parad, DictCallback goodResult,
                     DictCallback badResult);
    // GETs a thumbnail picture: the bytes as sent, or the platform error unconverted. The
    // session cookie goes along only when the picture is on the service's own host.
    void helpRequestThumbURL(const std::string& url, BytesCallback goodResult,
                             ErrorCallback badResult);
    void thumbWithDeviceInfo(
        const std::shared_ptr<OVDeviceInfo>& device,
        std::function<void(const std::vector<uint8_t>&, const std::shared_ptr<OVDeviceInfo>&)>
            success,
        ErrorCallback failure);
    // Cancels the first queued or running request whose URL path, or else whole URL, is `url`.
    void cancelDeviceThumbRequestWithRequestURL(const std::string& url);
    // Cancels the first queued or running "/app/getEventData" request whose "time" is `time`.
    void cancelMessageThumbRequestWithCreateTime(const std::string& time);
    void cancelCurrentOpretions();
    platform::Value userInfoDic() const { return platform::Value(); }

    static bool reachable();
    static bool reachable_wifi();
    // Yes only when the internet route reports "not reachable".
    static bool reachable_gbrs();

    // Account calls. The logins hand their success callback {"errorCode": 0, "errorMsg",
    // "userInfo": the account's public values}; the shared session record holds the rest.
    void loginWithUsernameAndCaptcha(const std::string& username, const std::string& passwd,
                                     const Text& sc, const Text& captcha, DictCallback success,
                                     DictCallback failure);
    void loginWithUsername(const std::string& username, const std::string& passwd,
                           DictCallback success, DictCallback failure);
    void registerWithAccount(const std::string& account, const std::string& password,
                             const Text& smsCode, DictCallback success, DictCallback failure);
    void requestSMSCode(const std::string& mobile, DictCallback success, DictCallback failure);
    // Nothing to ask: success at once, on the calling thread.
    void availablePhoneNumber(const std::string& mobile, std::function<void()> success,
                              DictCallback failure);
    void changePassword(const std::string& oldPass, const std::string& newPass,
                        DictCallback success, DictCallback failure);
    void resetNickname(const std::string& nickname, DictCallback success, DictCallback failure);
    void requestCaptcha(std::function<void(const OVCaptcha&)> success, DictCallback failure);
    // Logs out at the service, then at the user centre; the completion runs once.
    void logoutUserCenter(std::function<void()> completion);
    // The same, for a session change already begun with beginSessionChange().
    void logoutUserCenter(uint64_t change, std::function<void()> completion);
    void logoutMaster(std::function<void()> completion);
    void stopPushNotification() {}

    // Logins and logouts are session changes; an answer that belongs to an older change than
    // the current one is stale and must not undo the newer one.
    static uint64_t beginSessionChange();
    static bool isCurrentSessionChange(uint64_t change);
    static uint64_t currentSessionChange();

    // What a user-centre failure becomes: its refusal as {"errno" -> "errorCode", "errmsg"},
    // a platform error converted, or the unknown-error record for nothing.
    static platform::Dict convertUserCentreFailure(const UCFailure& failure);
    // The captcha of a user-centre answer: none unless its bytes decode to a picture.
    static std::optional<OVCaptcha> captchaFromResult(const UCCaptchaResult& result);

    // Camera, event, public and other paths (ov_master_server_paths.cpp). Text arguments
    // may be absent: a path whose parameters are all required refuses an absent one with
    // -110000 on the main loop and sends nothing; a path built in order stops at the first
    // absent value. Every success callback also gets refusals by the service.
    template <class R>
    using Result = std::function<void(const R&)>;
    void deviceListSuccess(Result<OVDeviceListRecord> success, DictCallback failure);
    void devicePublicListWithPageNum(int32_t page, Result<OVPublicListRecord> success,
                                     DictCallback failure);
    void unbindDeviceSN(const Text& sn, DictCallback success, DictCallback failure);
    void findDeviceUpdateSN(const Text& sn, DictCallback success, DictCallback failure);
    // Stamps the player's play-timing start before "/app/play" goes out.
    void playSetupSN(const Text& sn, int32_t mode, DictCallback success, DictCallback failure);
    void playPublicSN(const Text& sn, DictCallback success, DictCallback failure);
    void eventListSN(const Text& sn, int32_t page, int32_t rowPerPage,
                     Result<OVEventListRecord> success, DictCallback failure);
    void eventAllListPageNum(int32_t page, int32_t rowPerPage, Result<OVEventListRecord> success,
                             DictCallback failure);
    void eventDataSN(const Text& sn, int64_t time, int32_t type, DictCallback success,
                     DictCallback failure);
    void getDeviceSettingSN(const Text& sn, Result<OVDeviceSettingRecord> success,
                            DictCallback failure);
    void setDeviceSN(const Text& sn, const Text& commandName, const Text& key, int32_t value,
                     DictCallback success, DictCallback failure);
    void bindDeviceTS(const Text& ts, DictCallback success, DictCallback failure);
    void feedbackContent(const Text& content, const Text& contact, const Text& model,
                         const Text& systemVersion, const Text& appVersion, DictCallback success,
                         DictCallback failure);
    void modifyDeviceInfoSN(const Text& sn, const Text& title, const Text& location,
                            DictCallback success, DictCallback failure);
    void modifyPubDeviceInfoSN(const Text& sn, const Text& titlePub, const Text& locationPub,
                               DictCallback success, DictCallback failure);
    void serverTimeSuccess(DictCallback success, DictCallback failure);
    void firmwareUpgradeSN(const Text& sn, const Text& md5, const Text& url,
                           const Text& versionName, DictCallback success, DictCallback failure);
    void addPubCameraToCollectWithSN(const Text& sn, DictCallback success, DictCallback failure);
    void removePubCameraFromCollectWithSN(const Text& sn, DictCallback success,
                                          DictCallback failure);
    void getAuthdeUserListWith(const platform::Value& unused, DictCallback success,
                               DictCallback failure);
    void authCameraToUsersWith(const Text& sn, const Text& userName, DictCallback success,
                               DictCallback failure);
    void unAuthCameraToUsersWith(const Text& userName, DictCallback success, DictCallback failure);
    void addAuthCameraByCodeWithVerification(const Text& verification, DictCallback success,
                                             DictCallback failure);
    void deletSigleEventWithSn(const Text& sn, int64_t time, int32_t evetType,
                               const Text& verification, DictCallback success,
                               DictCallback failure);
    void deletSigleCameraEventsWithSn(const Text& sn, DictCallback success, DictCallback failure);
    void deletUserAllEventsSuccess(DictCallback success, DictCallback failure);
    // "/app/getNewApp" with its own request: no cookie, no login test, 10 seconds, and a
    // reply of another content type still read when it is a JSON object with an
    // "errorCode".
    void checkAppVersion(Result<OVAppVersionRecord> success, DictCallback failure);

    // The client's queue (tests and the cancel operations walk it).
    platform::HttpOperationQueue& operationQueue() { return http_->operationQueue(); }

  private:
    void sendServiceLogin(DictCallback success, DictCallback failure);

    std::unique_ptr<platform::HttpRequestOperationManager> http_;
    std::shared_ptr<platform::HttpOperation> currentOpration_;
};
