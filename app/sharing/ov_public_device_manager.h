#pragma once

// The one object that talks to the service about public cameras: the latest and the hot
// lists page by page, publishing a camera, withdrawing a publication and the public
// details of one camera; beside them a collection set (the public listing and the user's
// collected cameras) that nothing shows yet. The list callbacks hand over the manager's own list
// objects; the discover tab keeps and edits them, and later pages merge into them. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/service/ov_base_manager.h"

class OVDeviceInfo;
class OVMasterServerManager;

class OVPublicDeviceManager : public OVBaseManager {
  public:
    using Devices = std::vector<std::shared_ptr<OVDeviceInfo>>;
    using ListCallback =
        std::function<void(const std::shared_ptr<Devices>& list, int32_t newCount, bool isHot)>;
    using MessageCallback = std::function<void(const std::string&)>;
    using DeviceCallback = std::function<void(const std::shared_ptr<OVDeviceInfo>&)>;

    static constexpr int32_t kSortLatest = 0;
    static constexpr int32_t kSortHot = 1;

    // Made on first use, from any thread; lives until the process ends.
    static OVPublicDeviceManager& sharedPublicDeviceManager();
    static void resetForTesting();

    OVMasterServerManager& masterServerMgr() const;

    // Each list is made empty on first read.
    const std::shared_ptr<Devices>& latestList();
    const std::shared_ptr<Devices>& hotList();
    void setLatestList(std::shared_ptr<Devices> list) { latestList_ = std::move(list); }
    void setHotList(std::shared_ptr<Devices> list) { hotList_ = std::move(list); }

    // One page of the latest (sort type 0) or hot (1) list. Page 0 replaces the list with a
    // new one; a later page refreshes the cameras already held and appends the others.
    // Success gets the list now held, the number of cameras the page brought and whether
    // it is the hot list. Another sort type or a negative page sends nothing and fails.
    void getPublicDeviceWithCategory(int32_t category, int32_t page, int32_t sortType,
                                     ListCallback success, MessageCallback failure);
    // Publishes the camera with its public name and place; on success the camera is marked
    // public, kNotificationNetworkChanged is posted and success gets the service's message. A
    // camera without serial number, public name or public place sends nothing and fails.
    void publicMyDeviceWithDeviceInfo(const std::shared_ptr<OVDeviceInfo>& device, int32_t category,
                                      MessageCallback success, MessageCallback failure);
    // Withdraws a publication; the caller clears the camera's public flag itself.
    void cancelShareMyDeviceWithSn(const std::optional<std::string>& sn, MessageCallback success,
                                   MessageCallback failure);
    // The public details of one camera, as a new record.
    void getPublicInfoWithSn(const std::optional<std::string>& sn, DeviceCallback success,
                             MessageCallback failure);

    // The cameras of `fresh` that `held` lacks (same serial number), in order; each held
    // match takes over the new camera's public name, place, owner, picture addresses, age
    // and view count and keeps everything else, its loaded cover among them.
    static Devices filtrateNewArray(const Devices& fresh, const Devices& held);

    // ---- the collection set: the public listing beside the user's collected cameras ----
    struct Collection {
        std::shared_ptr<Devices> commonDeviceList = std::make_shared<Devices>();
        std::shared_ptr<Devices> collectedDeviceList = std::make_shared<Devices>();
    };
    using CollectionCallback = std::function<void(const std::shared_ptr<Collection>&)>;

    const std::shared_ptr<Collection>& dictData() const { return dictData_; }
    int32_t currentCount() const { return currentCount_; }
    // 1 while no listed camera is held, else the page after the last one they reach.
    uint32_t nextPage() const;
    // Page 1: each list becomes its new cameras first, then every held one, refreshed.
    void fetchPublicDeviceList(CollectionCallback success, MessageCallback failure);
    // The next page: each list's new cameras are appended to it.
    void loadMorePublicDevices(CollectionCallback success, MessageCallback failure);
    // Collects a listed camera: once the service agrees, it moves from the listing to the
    // end of the collected cameras (nothing moves when it is not listed).
    void throwInPubCameraToCollectWithSN(const std::optional<std::string>& sn,
                                         CollectionCallback result, MessageCallback failure);
    // The other way round.
    void throwOffPubCameraToCollectWithSN(const std::optional<std::string>& sn,
                                          CollectionCallback result, MessageCallback failure);
    // Each list of `fresh` less the cameras already held in the same list (held ones
    // refreshed), in a new collection.
    std::shared_ptr<Collection> filtrateWithNewPubDic(const Collection& fresh);

  private:
    OVPublicDeviceManager();
    void refuse(const std::string& message, const MessageCallback& failure);
    void fetchCollection(uint32_t page, bool firstPage, CollectionCallback success,
                         MessageCallback failure);
    void moveCamera(const std::optional<std::string>& sn, bool collect, CollectionCallback result,
                    MessageCallback failure);

    std::shared_ptr<Devices> latestList_;
    std::shared_ptr<Devices> hotList_;
    std::shared_ptr<Collection> dictData_;
    int32_t currentCount_ = 0;
};
