#include "app/messages/ov_message_manager.h"

#include <mutex>
#include <system_error>

#include "app/model/ov_device_info.h"
#include "app/foundation/ov_system_tool.h"
#include "app/model/ov_event_info.h"
#include "app/model/ov_notifications.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/shared_instance.h"
#include "platform/ui/image.h"

using platform::Dict;
using platform::Value;

namespace {

using Shared = platform::RetiringInstance<OVMessageManager>;

Shared& shared() {
    return platform::registeredSlot<Shared>("OVMessageManager", &OVMessageManager::resetForTesting);
}

std::optional<std::string> titleOf(const std::shared_ptr<OVEventInfo>& event) {
    auto camera = event->camera();
    return camera ? camera->title() : std::nullopt;
}

}  // namespace

OVMessageManager& OVMessageManager::sharedMessageManager() {
    return shared().get([] { return new OVMessageManager(); });
}

void OVMessageManager::resetForTesting() {
    shared().retire([](OVMessageManager& old) { old.data_ = std::make_shared<Events>(); });
}

OVMessageManager::OVMessageManager()
    : data_(std::make_shared<Events>()), session_(OVMasterServerManager::currentSessionChange()) {
    data_->reserve(kPageSize);
    // The next account must not see this one's events.
    loggedOut_ = platform::NotificationCenter::shared().observe(
        kNotificationLoginOut, [this](const platform::Notification&) {
            data_->clear();
            currentCount_ = 0;
            session_ = OVMasterServerManager::currentSessionChange();
        });
}

void OVMessageManager::holdFor(uint64_t session) {
    if (session == session_) return;
    data_->clear();
    currentCount_ = 0;
    session_ = session;
}

OVMasterServerManager& OVMessageManager::masterServerManager() const {
    return OVMasterServerManager::sharedMaster();
}

int32_t OVMessageManager::nextPage() const {
    if (currentCount_ < 1) return 1;
    return (currentCount_ - 1) / kPageSize + 2;
}

OVMessageManager::Events OVMessageManager::filtrateWithNewArray(const Events& fresh) {
    Events out;
    for (const auto& event : fresh) {
        if (!event) continue;
        bool held = false;
        for (const auto& old : *data_) {
            if (old->createtime() != event->createtime()) continue;
            held = true;
            // The held event stays; only its camera's name follows the service.
            auto newTitle = titleOf(event);
            if (auto camera = old->camera(); camera && camera->title() != newTitle) {
                camera->setTitle(newTitle);
            }
            break;
        }
        if (!held) out.push_back(event);
    }
    return out;
}

void OVMessageManager::loadMoreMessages(EventsCallback success, MessageCallback failure) {
    fetchPage(nextPage(), false, std::move(success), std::move(failure));
}

void OVMessageManager::fetchMessageList(EventsCallback success, MessageCallback failure) {
    fetchPage(1, true, std::move(success), std::move(failure));
}

void OVMessageManager::fetchPage(int32_t page, bool prepend, EventsCallback success,
                                 MessageCallback failure) {
    const uint64_t session = OVMasterServerManager::currentSessionChange();
    holdFor(session);
    // Events held from another session were just dropped: the first page follows them.
    if (currentCount_ == 0) page = 1;
    masterServerManager().eventAllListPageNum(
        page, kPageSize,
        [this, session, prepend, success, failure](const OVEventListRecord& answer) {
            if (!answerSucceeded(answer.record)) {
                handleErrorFaileMsgBlock(refusalOf(answer.record), failure);
                return;
            }
            // A page of the session before a login or logout is nobody's now.
            if (!OVMasterServerManager::isCurrentSessionChange(session)) {
                if (success) success(data_);
                return;
            }
            holdFor(session);
            Events added = filtrateWithNewArray(answer.eventList);
            data_->insert(prepend ? data_->begin() : data_->end(), added.begin(), added.end());
            currentCount_ = static_cast<int32_t>(data_->size());
            if (success) success(data_);
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

void OVMessageManager::fetchMessageListWithSN(const std::optional<std::string>& sn, int32_t page,
                                              int32_t rowOfPage, RecordCallback success,
                                              DictCallback failed) {
    masterServerManager().eventListSN(
        sn, page, rowOfPage,
        [this, success, failed](const OVEventListRecord& answer) {
            if (!answerSucceeded(answer.record)) {
                handleErrorFaileDictBlock(refusalOf(answer.record), failed);
                return;
            }
            if (success) success(answer);
        },
        [this, failed](const Dict& record) { handleErrorFaileDictBlock(record, failed); });
}

// ---- picture cache ----

std::optional<std::filesystem::path> OVMessageManager::eventImagePath(const OVEventInfo& event) {
    auto camera = event.camera();
    auto sn = camera ? camera->sn() : std::nullopt;
    if (!sn) return std::nullopt;
    auto folder = OVSystemTool::getCacheImagePath();
    if (!folder) return std::nullopt;
    // The serial number comes from the service: it never picks the folder.
    return *folder /
           (platform::safePathComponent(*sn) + "_" + std::to_string(event.createtime()) + ".bmp");
}

void OVMessageManager::saveEvent(const OVEventInfo& event, const std::vector<uint8_t>& imageData) {
    auto path = eventImagePath(event);
    if (!path) {
        platform::console("event picture not cached: the event names no camera");
        return;
    }
    if (!platform::writeFileAtomically(*path, imageData)) {
        platform::console("event picture not cached: cannot write " + path->string());
    }
}

std::shared_ptr<const platform::Image> OVMessageManager::getLocalEventImageWithEventInfo(
    const OVEventInfo& event) {
    auto path = eventImagePath(event);
    std::error_code ec;
    // Only a file is read: whatever else stands under the name is no cached picture.
    if (!path || !std::filesystem::is_regular_file(*path, ec)) return nullptr;
    auto bytes = platform::readFileBytes(*path);
    if (!bytes || bytes->empty()) return nullptr;
    return platform::Image::decode(*bytes);
}

bool OVMessageManager::isExistCacheImageOfEventInfo(const OVEventInfo& event) {
    auto path = eventImagePath(event);
    std::error_code ec;
    return path && std::filesystem::is_regular_file(*path, ec);
}
