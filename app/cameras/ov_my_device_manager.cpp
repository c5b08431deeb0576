#include "app/cameras/ov_my_device_manager.h"

#include <mutex>

#include "app/cameras/ov_device_info.h"
#include "app/foundation/ov_db_tool.h"
#include "app/service/ov_master_server_manager.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/reset.h"

using platform::Dict;

namespace {

struct Shared {
    std::mutex mutex;
    OVMyDeviceManager* manager = nullptr;
    std::vector<OVMyDeviceManager*> retired;  // references handed out stay valid
};

Shared& shared() {
    static Shared* s = [] {
        auto* created = new Shared();
        platform::registerResetHook("OVMyDeviceManager",
                                    [] { OVMyDeviceManager::resetForTesting(); });
        return created;
    }();
    return *s;
}

// The share paths fail without an "errorCode" as well as with a non-zero one.
bool succeededStrictly(const Dict& reply) {
    return reply.contains("errorCode") && reply["errorCode"].integerValue() == 0;
}

}  // namespace

OVMyDeviceManager& OVMyDeviceManager::sharedMyDeviceManager() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.manager) s.manager = new OVMyDeviceManager();
    return *s.manager;
}

void OVMyDeviceManager::resetForTesting() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (s.manager) s.retired.push_back(s.manager);
    s.manager = nullptr;
}

OVMyDeviceManager::OVMyDeviceManager() : data_(std::make_shared<Devices>()) {
    data_->reserve(3);
}

void OVMyDeviceManager::acceptShareCameraWithShareCode(const std::string& shareCode,
                                                       DeviceCallback success,
                                                       MessageCallback failure) {
    if (shareCode.empty()) {
        handleErrorFaileMsgBlock(Dict{{"errorCode", -110000}, {"errorMsg", "缺少分享码"}}, failure);
        return;
    }
    Dict parad{{"shareCode", shareCode}};
    OVMasterServerManager::sharedMaster().helpRequest(
        OVMasterServerManager::serviceURL("/share/acceptShare"), parad,
        [this, success, failure](const Dict& reply) {
            if (!succeededStrictly(reply)) {
                handleErrorFaileMsgBlock(reply, failure);
                return;
            }
            auto device = OVDeviceInfo::initWithJson(reply);
            if (!device) {
                handleErrorFaileMsgBlock(Dict{{"errorCode", -109999},
                                              {"errorMsg", "服务器返回数据格式错误"},
                                              {"taskid", reply["taskid"]}},
                                         failure);
                return;
            }
            device->setRole(1);
            device->setState(1);
            OVDBTool::saveCamera(device);
            if (!success) return;
            data_->push_back(device);
            success(device);
            platform::NotificationCenter::shared().post("Notification_ReloadData");
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}
