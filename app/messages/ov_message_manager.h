#pragma once

// The account's alarm events, page by page, and the file cache of event pictures. The
// manager holds the events fetched so far and merges every new page into them without
// repeating an event (the creation time is an event's identity). A logout empties it, and
// a page asked for before a login or logout is not merged. It is used from the main
// loop only; the picture operations do blocking file work and may run on any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/service/ov_base_manager.h"
#include "app/service/ov_path_records.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/value.h"

class OVEventInfo;
class OVMasterServerManager;

namespace platform {
class Image;
}

class OVMessageManager : public OVBaseManager {
  public:
    using Events = std::vector<std::shared_ptr<OVEventInfo>>;
    using EventsCallback = std::function<void(const std::shared_ptr<Events>&)>;
    using MessageCallback = std::function<void(const std::string&)>;
    using RecordCallback = std::function<void(const OVEventListRecord&)>;
    using DictCallback = std::function<void(const platform::Dict&)>;

    static constexpr int32_t kPageSize = 20;

    // Made on first use, from any thread; lives until the process ends.
    static OVMessageManager& sharedMessageManager();
    static void resetForTesting();

    // The shared service client.
    OVMasterServerManager& masterServerManager() const;
    // The events held so far, in display order; the success callbacks hand over this very
    // list.
    const std::shared_ptr<Events>& data() const { return data_; }
    int32_t currentCount() const { return currentCount_; }

    // 1 while nothing is held, else the page after the last one the held events reach.
    int32_t nextPage() const;
    // The events of `fresh`, in order, less those already held (same creation time); a
    // held match whose camera title differs takes the new title.
    Events filtrateWithNewArray(const Events& fresh);

    // Appends the next page's new events after the held ones.
    void loadMoreMessages(EventsCallback success, MessageCallback failure);
    // Puts the first page's new events before the held ones.
    void fetchMessageList(EventsCallback success, MessageCallback failure);
    // One camera's page, handed on whole; nothing is held.
    void fetchMessageListWithSN(const std::optional<std::string>& sn, int32_t page,
                                int32_t rowOfPage, RecordCallback success, DictCallback failed);

    // The event's picture file in the image cache, "<sn>_<createtime>.bmp"; none when the
    // event has no camera serial number or there is no cache folder.
    static std::optional<std::filesystem::path> eventImagePath(const OVEventInfo& event);
    // Writes the bytes as sent, in one atomic write; a failure is only told on the console.
    static void saveEvent(const OVEventInfo& event, const std::vector<uint8_t>& imageData);
    static std::shared_ptr<const platform::Image> getLocalEventImageWithEventInfo(
        const OVEventInfo& event);
    static bool isExistCacheImageOfEventInfo(const OVEventInfo& event);

  private:
    OVMessageManager();
    void fetchPage(int32_t page, bool prepend, EventsCallback success, MessageCallback failure);
    // Empties the held events when they belong to another session than `session`.
    void holdFor(uint64_t session);

    std::shared_ptr<Events> data_;
    int32_t currentCount_ = 0;
    // The login or logout the held events belong to.
    uint64_t session_ = 0;
    platform::ObserverToken loggedOut_;
};
