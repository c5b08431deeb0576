/*
 * Sends requests about public cameras to the master server and turns the replies into camera
 * records held in shared lists. Each request follows one path: arguments are checked, the reply is
 * tested with answerSucceeded, held state is updated, and only then does the success callback run;
 * refusals and errors all leave through handleErrorFaileMsgBlock. The latest and hot lists are
 * paged from 0, while the collection, a pair of common and collected lists, is paged from 1. Later
 * answers are merged by sn, so a camera already held keeps its record and gets new values.
 */
#include "app/sharing/ov_public_device_manager.h"

#include <algorithm>
#include <mutex>

#include "app/model/ov_device_info.h"
#include "app/model/ov_notifications.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "app/service/ov_path_records.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/shared_instance.h"

using platform::Dict;
using platform::Value;

namespace {

using Shared = platform::RetiringInstance<OVPublicDeviceManager>;

Shared& shared() {
    return platform::registeredSlot<Shared>("OVPublicDeviceManager",
                                            &OVPublicDeviceManager::resetForTesting);
}

// A server error in the reply's name, for answers whose shape is wrong.
Dict serverError(const Dict& reply) {
    // Starts from the default error, because a reply that claims success has no error of its own
    // to pass on; only its taskid is carried over.
    Dict out = OVMonsterErrorUtility::createDefaultServerError();
    if (reply.contains("taskid")) out.set("taskid", reply["taskid"]);
    return out;
}

std::string messageOf(const Dict& reply) {
    const Value& msg = reply["errorMsg"];
    // A missing or non-text message becomes an empty string, so callers need no check of their
    // own.
    return msg.isText() ? msg.text() : std::string();
}

// An empty string counts as absent, just like none.
bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

}  // namespace

OVPublicDeviceManager& OVPublicDeviceManager::sharedPublicDeviceManager() {
    return shared().get([] { return new OVPublicDeviceManager(); });
}

void OVPublicDeviceManager::resetForTesting() {
    shared().retire([](OVPublicDeviceManager& old) {
        old.latestList_.reset();
        old.hotList_.reset();
        // The collection gets a new empty object instead of null, because the merging and moving
        // code dereferences it without a check. The two lists above may be null, since their
        // getters create them on demand.
        old.dictData_ = std::make_shared<Collection>();
    });
}

OVPublicDeviceManager::OVPublicDeviceManager() : dictData_(std::make_shared<Collection>()) {}

OVMasterServerManager& OVPublicDeviceManager::masterServerMgr() const {
    return OVMasterServerManager::sharedMaster();
}

// Never returns null: the list is created on first use. The reference follows the member, which a
// page 0 answer replaces; a caller that copies the pointer keeps the older list.
const std::shared_ptr<OVPublicDeviceManager::Devices>& OVPublicDeviceManager::latestList() {
    if (!latestList_) latestList_ = std::make_shared<Devices>();
    return latestList_;
}

const std::shared_ptr<OVPublicDeviceManager::Devices>& OVPublicDeviceManager::hotList() {
    if (!hotList_) hotList_ = std::make_shared<Devices>();
    return hotList_;
}

// Sends a local refusal through the same handler as a server error, so the caller's failure
// callback deals with one form of error.
void OVPublicDeviceManager::refuse(const std::string& message, const MessageCallback& failure) {
    handleErrorFaileMsgBlock(
        Dict{{"errorCode", int32_t(OVMonsterErrorUnknown)}, {"errorMsg", message}}, failure);
}

// Returns the cameras of fresh that held lacks, and as a side effect refreshes the records that
// are in both. With A and B held and B and C fresh, B's held record is updated and only C is
// returned.
OVPublicDeviceManager::Devices OVPublicDeviceManager::filtrateNewArray(const Devices& fresh,
                                                                       const Devices& held) {
    Devices out;
    for (const auto& camera : fresh) {
        if (!camera) continue;
        const auto sn = camera->sn();
        bool duplicate = false;
        for (const auto& old : held) {
            // Two cameras without a sn never match, so one that lacks it is always treated as new.
            if (!old || !sn || old->sn() != sn) continue;
            duplicate = true;
            // One snapshot supplies all the values copied below. The held object itself stays in
            // place, so everyone who shares it sees the update, and fields not listed here keep
            // their held values.
            const OVDeviceInfo::Fields f = camera->snapshot();
            old->setTitlePub(f.titlePub);
            old->setLocationPub(f.locationPub);
            old->setImageUrl(f.imageUrl);
            old->setNickName(f.nickName);
            old->setPublicTime(f.publicTime);
            old->setViewNum(f.viewNum);
            old->setThumbURL(f.thumbURL);
        }
        if (!duplicate) out.push_back(camera);
    }
    return out;
}

void OVPublicDeviceManager::getPublicDeviceWithCategory(int32_t category, int32_t page,
                                                        int32_t sortType, ListCallback success,
                                                        MessageCallback failure) {
    // The check comes before the request, since the answer handler treats every value other than
    // kSortHot as latest.
    if (sortType != kSortLatest && sortType != kSortHot) {
        refuse("未知的公开摄像机列表", failure);
        return;
    }
    if (page < 0) {
        refuse("页码错误", failure);
        return;
    }
    Dict parad{{"category", category}, {"page", page}, {"sortType", sortType}};
    masterServerMgr().helpRequest(
        OVMasterServerManager::serviceURL("/public/getPublicList"), parad,
        [this, page, sortType, success, failure](const Dict& reply) {
            if (!answerSucceeded(reply)) {
                handleErrorFaileMsgBlock(refusalOf(reply), failure);
                return;
            }
            const Value& devices = reply["devices"];
            // A missing or null "devices" means an empty page; a value of another type is reported
            // as a server error and leaves the held list untouched.
            if (devices.exists() && !devices.isNull() && !devices.isArray()) {
                handleErrorFaileMsgBlock(serverError(reply), failure);
                return;
            }
            Devices fresh;
            for (const Value& element : devices.elements()) {
                // An element that yields no record is skipped and does not spoil the rest of the
                // page.
                if (auto camera = OVDeviceInfo::initWithJson(element)) {
                    fresh.push_back(std::move(camera));
                }
            }
            // Counted before fresh is moved from and before duplicates are removed. A page of 20
            // with 5 already held reports 20, although the list grows by 15.
            const auto newCount = static_cast<int32_t>(fresh.size());
            // A reference to the member, so that page 0 can replace the held list itself and not a
            // local copy of the pointer.
            std::shared_ptr<Devices>& list = sortType == kSortHot ? hotList_ : latestList_;
            if (page == 0) {
                // Page 0 starts a new list; anyone still holding the previous one keeps its
                // contents unchanged. Later pages grow the list in place, which its holders do
                // see.
                list = std::make_shared<Devices>(std::move(fresh));
            } else {
                if (!list) list = std::make_shared<Devices>();
                Devices added = filtrateNewArray(fresh, *list);
                list->insert(list->end(), added.begin(), added.end());
            }
            if (success) success(list, newCount, sortType == kSortHot);
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

void OVPublicDeviceManager::publicMyDeviceWithDeviceInfo(
    const std::shared_ptr<OVDeviceInfo>& device, int32_t category, MessageCallback success,
    MessageCallback failure) {
    // A null device gives empty fields, so nothing is dereferenced before the check below. The sn
    // must have text, while the public title and place must be set but may be empty.
    const auto f = device ? device->snapshot() : OVDeviceInfo::Fields{};
    if (!device || !present(f.sn) || !f.titlePub || !f.locationPub) {
        refuse("缺少公开摄像机的信息", failure);
        return;
    }
    Dict parad{{"sn", *f.sn},
               {"titlePub", *f.titlePub},
               {"locationPub", *f.locationPub},
               {"category", category}};
    masterServerMgr().helpRequest(
        OVMasterServerManager::serviceURL("/public/createPublic"), parad,
        [this, device, success, failure](const Dict& reply) {
            if (!answerSucceeded(reply)) {
                handleErrorFaileMsgBlock(refusalOf(reply), failure);
                return;
            }
            // The service has published it: the record says so whoever listens.
            device->setCommon(true);
            // Posted after the flag is set, so observers that read the record find it already
            // marked, and before the caller's success callback.
            platform::NotificationCenter::shared().post(kNotificationNetworkChanged);
            if (success) success(messageOf(reply));
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

// Reports the outcome only: neither the held lists nor a camera record is changed here.
void OVPublicDeviceManager::cancelShareMyDeviceWithSn(const std::optional<std::string>& sn,
                                                      MessageCallback success,
                                                      MessageCallback failure) {
    if (!present(sn)) {
        refuse("缺少摄像机序列号", failure);
        return;
    }
    masterServerMgr().helpRequest(
        OVMasterServerManager::serviceURL("/public/removePublic"), Dict{{"sn", *sn}},
        [this, success, failure](const Dict& reply) {
            if (!answerSucceeded(reply)) {
                handleErrorFaileMsgBlock(refusalOf(reply), failure);
                return;
            }
            if (success) success(messageOf(reply));
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

void OVPublicDeviceManager::getPublicInfoWithSn(const std::optional<std::string>& sn,
                                                DeviceCallback success, MessageCallback failure) {
    if (!present(sn)) {
        refuse("缺少摄像机序列号", failure);
        return;
    }
    masterServerMgr().helpRequest(
        OVMasterServerManager::serviceURL("/public/getPublicInfo"), Dict{{"sn", *sn}},
        [this, sn, success, failure](const Dict& reply) {
            if (!answerSucceeded(reply)) {
                handleErrorFaileMsgBlock(refusalOf(reply), failure);
                return;
            }
            // The reply itself is read as the camera, with no nested object; if no record can be
            // made from it, the caller gets a server error.
            auto device = OVDeviceInfo::initWithJson(reply);
            if (!device) {
                handleErrorFaileMsgBlock(serverError(reply), failure);
                return;
            }
            // The reply describes the camera asked about, also when it leaves out its "sn".
            if (reply["sn"].isMissingOrNull()) device->setSn(*sn);
            if (success) success(device);
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

// ---- collection set ----

uint32_t OVPublicDeviceManager::nextPage() const {
    // Needed because the formula would give 2 for an empty list: -1 / 20 is 0 in integer division.
    if (currentCount_ <= 0) return 1;
    // Counts 20 cameras to a page and rounds up, so a partly filled page counts as loaded: 20 held
    // gives 19 / 20 + 2 = 2, while 21 gives 20 / 20 + 2 = 3.
    return static_cast<uint32_t>((currentCount_ - 1) / 20 + 2);
}

// The result holds only the new cameras, each list compared with its own held counterpart. Held
// records are refreshed on the way, so the call changes dictData_'s cameras though not its lists.
std::shared_ptr<OVPublicDeviceManager::Collection> OVPublicDeviceManager::filtrateWithNewPubDic(
    const Collection& fresh) {
    auto out = std::make_shared<Collection>();
    *out->collectedDeviceList =
        filtrateNewArray(*fresh.collectedDeviceList, *dictData_->collectedDeviceList);
    *out->commonDeviceList =
        filtrateNewArray(*fresh.commonDeviceList, *dictData_->commonDeviceList);
    return out;
}

void OVPublicDeviceManager::fetchPublicDeviceList(CollectionCallback success,
                                                  MessageCallback failure) {
    fetchCollection(1, true, std::move(success), std::move(failure));
}

void OVPublicDeviceManager::loadMorePublicDevices(CollectionCallback success,
                                                  MessageCallback failure) {
    fetchCollection(nextPage(), false, std::move(success), std::move(failure));
}

void OVPublicDeviceManager::fetchCollection(uint32_t page, bool firstPage,
                                            CollectionCallback success, MessageCallback failure) {
    // The answer is merged into whatever dictData_ holds when it arrives, not what it held when
    // the request was sent.
    masterServerMgr().devicePublicListWithPageNum(
        static_cast<int32_t>(page),
        [this, firstPage, success, failure](const OVPublicListRecord& answer) {
            if (!answerSucceeded(answer.record)) {
                handleErrorFaileMsgBlock(refusalOf(answer.record), failure);
                return;
            }
            Collection fresh;
            *fresh.commonDeviceList = answer.commonDeviceList;
            *fresh.collectedDeviceList = answer.collectedDeviceList;
            // Must run before either branch joins the lists, as it tells new cameras from held
            // ones by comparing with dictData_ as it stands.
            auto merged = filtrateWithNewPubDic(fresh);
            if (firstPage) {
                // New cameras first, then every held one.
                for (auto [to, held] :
                     {std::pair{merged->commonDeviceList, dictData_->commonDeviceList},
                      std::pair{merged->collectedDeviceList, dictData_->collectedDeviceList}}) {
                    // The pairs copy shared pointers, so this insert reaches the lists inside
                    // merged. With A and B held and B and C fresh, the result is C, A, B.
                    to->insert(to->end(), held->begin(), held->end());
                }
                // The collection object is replaced, so a caller that kept an earlier one no
                // longer sees changes to its lists.
                dictData_ = merged;
            } else {
                // Further pages go the other way: new cameras are appended to the held lists in
                // place, so A and B followed by a new C gives A, B, C.
                for (auto [to, added] :
                     {std::pair{dictData_->commonDeviceList, merged->commonDeviceList},
                      std::pair{dictData_->collectedDeviceList, merged->collectedDeviceList}}) {
                    to->insert(to->end(), added->begin(), added->end());
                }
            }
            // Only the common list drives paging. The count is taken here after each fetch and is
            // not adjusted when moveCamera shifts a camera between the lists.
            currentCount_ = static_cast<int32_t>(dictData_->commonDeviceList->size());
            if (success) success(dictData_);
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

void OVPublicDeviceManager::throwInPubCameraToCollectWithSN(const std::optional<std::string>& sn,
                                                            CollectionCallback result,
                                                            MessageCallback failure) {
    moveCamera(sn, true, std::move(result), std::move(failure));
}

void OVPublicDeviceManager::throwOffPubCameraToCollectWithSN(const std::optional<std::string>& sn,
                                                             CollectionCallback result,
                                                             MessageCallback failure) {
    moveCamera(sn, false, std::move(result), std::move(failure));
}

// Moves a camera between the two lists once the service has agreed; until then, and after a
// refusal, the lists stay as they were.
void OVPublicDeviceManager::moveCamera(const std::optional<std::string>& sn, bool collect,
                                       CollectionCallback result, MessageCallback failure) {
    if (!present(sn)) {
        refuse("缺少摄像机序列号", failure);
        return;
    }
    auto done = [this, sn, collect, result, failure](const Dict& answer) {
        if (!answerSucceeded(answer)) {
            handleErrorFaileMsgBlock(refusalOf(answer), failure);
            return;
        }
        // The lists are looked up when the answer comes, because a first-page fetch may have
        // replaced dictData_ since the request was sent.
        Devices& from = collect ? *dictData_->commonDeviceList : *dictData_->collectedDeviceList;
        Devices& to = collect ? *dictData_->collectedDeviceList : *dictData_->commonDeviceList;
        auto it = std::find_if(from.begin(), from.end(),
                               [&](const auto& d) { return d && d->sn() == sn; });
        // A camera that is not in the source list is no error: nothing moves, and the result
        // callback still gets the collection.
        if (it != from.end()) {
            // The pointer is copied before the erase, which invalidates the iterator and could
            // otherwise destroy the record.
            auto camera = *it;
            from.erase(it);
            to.push_back(std::move(camera));
        }
        if (result) result(dictData_);
    };
    auto failed = [this, failure](const Dict& record) {
        handleErrorFaileMsgBlock(record, failure);
    };
    // Both directions share the same callbacks; only the service call differs.
    if (collect) {
        masterServerMgr().addPubCameraToCollectWithSN(sn, done, failed);
    } else {
        masterServerMgr().removePubCameraFromCollectWithSN(sn, done, failed);
    }
}
