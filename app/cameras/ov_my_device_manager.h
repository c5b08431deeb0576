#pragma once

// The one manager of the signed-in user's camera list and of the requests about a single
// camera. So far it holds the list and accepts a camera shared through an invitation; the
// fetch and the other per-camera requests join it with the camera-list work.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/service/ov_base_manager.h"

class OVDeviceInfo;

class OVMyDeviceManager : public OVBaseManager {
  public:
    using Devices = std::vector<std::shared_ptr<OVDeviceInfo>>;
    using DeviceCallback = std::function<void(const std::shared_ptr<OVDeviceInfo>&)>;
    using MessageCallback = std::function<void(const std::string&)>;

    // Made on first use, from any thread; lives until the process ends.
    static OVMyDeviceManager& sharedMyDeviceManager();
    static void resetForTesting();

    // The camera list in display order; screens keep this very list (main thread only).
    const std::shared_ptr<Devices>& data() const { return data_; }

    // POSTs "/share/acceptShare" with the code. On success the camera is stored as shared
    // with the user (role 1) and online (state 1); with a success callback it also joins
    // the list, the callback gets it and "Notification_ReloadData" is posted. A missing or
    // empty code sends nothing and fails.
    void acceptShareCameraWithShareCode(const std::string& shareCode, DeviceCallback success,
                                        MessageCallback failure);

  private:
    OVMyDeviceManager();
    std::shared_ptr<Devices> data_;
};
