#include "app/service/ov_base_manager.h"

#include <filesystem>
#include <mutex>

#include "app/foundation/ov_write_file_tool.h"
#include "app/model/ov_notifications.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "platform/device/http_client.h"
#include "platform/device/network_status.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr const char* kSessionFailureMessage = "验证用户信息失败，请重新登录";
// Far more than the log server's one-line answer ever is.
constexpr size_t kLogServerReplyLimit = 64 * 1024;

bool isSessionError(int64_t code) {
    return code == 442 || code == 452 || code == -109997;
}

int netCode(platform::NetworkStatus status) {
    switch (status) {
        case platform::NetworkStatus::ReachableViaWiFi:
            return 0;
        case platform::NetworkStatus::ReachableViaWWAN:
            return 1;
        case platform::NetworkStatus::NotReachable:
            return -1;
        case platform::NetworkStatus::Unknown:
            return 2;
    }
    return -1;
}

// The uploads have a client of their own; it lives as long as the process.
platform::HttpRequestOperationManager& uploadClient() {
    static auto* client = new platform::HttpRequestOperationManager();
    return *client;
}

}  // namespace

OVBaseManager::OVBaseManager() : userInfo_(&OVUserInfo::sharedUser()) {}
OVBaseManager::~OVBaseManager() = default;

bool OVBaseManager::answerSucceeded(const Dict& reply) {
    const platform::Value& code = reply["errorCode"];
    if (code.isInt() || code.isDouble()) return code.doubleValue() == 0;
    if (code.isText()) return code.text() == "0";
    return false;
}

Dict OVBaseManager::refusalOf(const Dict& reply) {
    if (reply.contains("errorCode")) return reply;
    const platform::Value& msg = reply["errorMsg"];
    if (msg.isText() && !msg.text().empty()) return reply;
    Dict out = OVMonsterErrorUtility::createDefaultServerError();
    if (reply.contains("taskid")) out.set("taskid", reply["taskid"]);
    return out;
}

std::string OVBaseManager::messageForErrorCode(int64_t code, const Dict& reply) {
    switch (code) {
        case -1009:
            return "网络不给力，请稍后重试";
        case -1:
            return "信令请求出错";
        case 441:
            return "摄像机离线了！";
        default:
            break;
    }
    if (isSessionError(code)) return kSessionFailureMessage;
    const Value& msg = reply["errorMsg"];
    if (msg.isText()) return msg.text();
    return msg.isMissingOrNull() ? std::string() : msg.describe();
}

std::string OVBaseManager::failurePath(const Dict& reply, bool typedRecord) {
    const Value& code = reply["errorCode"];
    const int64_t value = code.integerValue();
    std::string record;
    if (value == -1009) {
        const int status = isReachable() ? 1 : 2;
        const int net = netCode(platform::NetworkReachability::internet().status());
        record = std::string(typedRecord ? "\ttype=5" : "") + "\tstatus=" + std::to_string(status) +
                 "\tnet=" + std::to_string(net) + "\n";
    } else {
        record = std::string(typedRecord ? "\ttype=4" : "") +
                 "\ttaskid=" + reply["taskid"].describe() + "\terrorCode=" + code.describe() + "\n";
    }
    OVWriteFileTool::writeFile(record);

    if (!isSessionError(value)) return messageForErrorCode(value, reply);
    if (userInfo_->sessionFailure()) return "";
    // Announced once between two logins; the observers run before the caller hears.
    platform::NotificationCenter::shared().post(kNotificationSessionFailure);
    userInfo_->setSessionFailure(true);
    return kSessionFailureMessage;
}

void OVBaseManager::handleErrorFaileMsgBlock(const Dict& reply, const MessageBlock& block) {
    std::string message = failurePath(reply, true);
    if (block) block(message);
}

void OVBaseManager::handleErrorFaileDictBlock(const Dict& reply, const DictBlock& block) {
    failurePath(reply, false);
    if (block) block(reply);
}

bool OVBaseManager::isReachable() {
    return platform::NetworkReachability::internet().isReachable();
}

void OVBaseManager::uploadLog(const std::string& fileName, int type) {
    std::filesystem::path path;
    std::string src, key;
    if (type == 0) {
        path = OVWriteFileTool::logFilePath();
        src = "yuvo_ios";
        key = "9b7e15d0c4a2f86e3d19b7c0a5e4f2d6";
    } else if (type == 1) {
        path = OVWriteFileTool::crashFilePath();
        src = "yuvo_ios_crash";
        key = "e2c90a7d5b1f64e8a03c9d2b7f1e5a40";
    } else {
        return;
    }
    auto content = OVWriteFileTool::readFile(path);
    if (!content || content->empty()) return;

    const std::string url =
        AppConfiguration::current().logUploadURL + "/upload?src=" + src + "&key=" + key;
    std::string sent = *content;
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.caFile = AppConfiguration::current().caFile;
    request.multipart.push_back({"file", fileName, "text/plain", *content});
    // The log server answers a line of JSON.
    request.maxResponseBytes = kLogServerReplyLimit;
    auto upload = uploadClient().HTTPRequestOperationWithRequest(
        std::move(request),
        [path, sent](const platform::HttpOperation&, const Value& object) {
            const auto& bytes = object.byteValue();
            std::string text;
            for (uint8_t b : bytes) text.push_back(b < 0x80 ? static_cast<char>(b) : '?');
            // Only what was sent goes; lines written since stay for the next upload.
            if (text.find("\"errcode\":0") != std::string::npos) {
                OVWriteFileTool::clearFile(path, sent);
            }
            platform::console("上传成功----" + text);
        },
        [](const platform::HttpOperation&, const platform::HttpError& error) {
            platform::console("上传失败----" + error.describe());
        });
    upload->setResponseSerializer(platform::ResponseSerializer::data({"text/plain"}));
    uploadClient().operationQueue().addOperation(upload);
}
