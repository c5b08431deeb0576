/*
 * Keeps the signed-in account's cameras in one shared vector, data_, and runs the requests that
 * read or change them: settings, names, binding, firmware and sharing. A request goes through
 * command(), sharePath() or the master server manager; its answer is checked for error codes,
 * failures go to the handleError blocks, and changes that other screens must show are announced
 * with kNotificationReloadData. Because answers can arrive out of order, listGeneration_ tells an
 * offline read whether the list moved on meanwhile, while fetchesSent_ and newestListFetch_ do the
 * same for fetches from the service. A method that changes the list itself must call
 * listChangedHere(), or a late answer undoes the change.
 */
#include "app/cameras/ov_my_device_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "app/model/ov_device_firmware.h"
#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/store/ov_db_tool.h"
#include "app/model/ov_notifications.h"
#include "app/model/ov_sharer_info.h"
#include "app/foundation/ov_system_tool.h"
#include "app/foundation/ov_write_file_tool.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "app/service/tl_async_request.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/shared_instance.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/image.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr const char* kMalformedMessage = "服务器返回数据格式错误";

using Shared = platform::RetiringInstance<OVMyDeviceManager>;

// The slot is registered together with resetForTesting, so the shared manager can be reset by way
// of the slot as well as by a direct call.
Shared& shared() {
    return platform::registeredSlot<Shared>("OVMyDeviceManager",
                                            &OVMyDeviceManager::resetForTesting);
}

void postReloadData() {
    platform::NotificationCenter::shared().post(kNotificationReloadData);
}

// Most answers fail only on a non-zero "errorCode"; an absent one counts as success.
bool succeeded(const Dict& reply) {
    return reply["errorCode"].integerValue() == 0;
}

// The firmware and share paths fail without an "errorCode" as well as with a non-zero one.
bool succeededStrictly(const Dict& reply) {
    // The presence test matters: without it an answer that lacks the code would read as 0 and
    // pass, as it does in succeeded().
    return reply.contains("errorCode") && reply["errorCode"].integerValue() == 0;
}

// Anything that is not text becomes an empty string, so a callback that takes a message still runs
// when the answer has no usable "errorMsg".
std::string textOf(const Value& v) {
    return v.isText() ? v.text() : std::string();
}

// A refusal made here from a malformed answer, keeping the request's task id for the log.
Dict malformed(const Dict& reply) {
    // The record gets a failing code of its own, because the answer it replaces usually got this
    // far by carrying errorCode 0, which would not read as a failure.
    Dict d{{"errorCode", int32_t(OVMonsterErrorServerUnknown)}, {"errorMsg", kMalformedMessage}};
    if (reply.contains("taskid")) d.set("taskid", reply["taskid"]);
    return d;
}

// The camera's own refusal inside a command answer, in the shape of the failure path: the
// answer's top-level code (the camera's codes are not the service's: an inner 442 is no
// session error), the camera's message (else the answer's) and the request's task id.
Dict cameraRefusal(const Dict& answer, const Value& inner) {
    // Entries are set only when they exist, so a reader of the record can still tell an absent
    // code or message from an empty one. With an answer of errorCode 0 around an inner errorCode
    // 442, the record carries 0 and the camera's message.
    Dict d;
    if (answer.contains("errorCode")) d.set("errorCode", answer["errorCode"]);
    const Value& msg = inner["errorMsg"].isText() ? inner["errorMsg"] : answer["errorMsg"];
    if (msg.exists()) d.set("errorMsg", msg);
    const Value& taskid = answer.contains("taskid") ? answer["taskid"] : inner["taskid"];
    if (taskid.exists()) d.set("taskid", taskid);
    return d;
}

// Wall clock seconds become milliseconds, so 1.5 gives 1500. The values are for the log; ordering
// of answers rests on counters instead, since a wall clock can be set back.
double nowMillis() {
    return platform::wallNow() * 1000.0;
}

// Writes one tab-separated line per answered or failed list request, with the moments before
// sending and after the reply rounded to whole milliseconds.
void logListRecord(const Value& taskid, double t1, double t2) {
    char times[96];
    std::snprintf(times, sizeof times, "\tt1=%0.f\tt2=%0.f\n", t1, t2);
    OVWriteFileTool::writeFile("\ttype=1\ttaskid=" + taskid.describe() + times);
}

// Display order in one pass: online own, online shared, offline own, offline shared.
OVMyDeviceManager::Devices ordered(const OVMyDeviceManager::Devices& devices) {
    // The index is 0 or 2 for online or offline, plus 1 for a shared camera: an offline shared one
    // lands in 2 + 1 = 3, an online shared one in 0 + 1 = 1. Joining the groups in index order
    // gives the display order, and cameras within a group keep the order the service sent.
    OVMyDeviceManager::Devices groups[4];
    for (const auto& device : devices) {
        if (!device) continue;
        const int32_t state = device->state();
        // A camera whose state is neither 0 nor 1 belongs to no group and is left out of the list,
        // as null entries are. The result can therefore be shorter than the input.
        if (state != 0 && state != 1) continue;
        // A camera without a role counts as the account's own.
        const bool shared = device->role().value_or(0) != 0;
        groups[(state == 1 ? 0 : 2) + (shared ? 1 : 0)].push_back(device);
    }
    OVMyDeviceManager::Devices out;
    out.reserve(devices.size());
    for (auto& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

}  // namespace

OVMyDeviceManager& OVMyDeviceManager::sharedMyDeviceManager() {
    return shared().get([] { return new OVMyDeviceManager(); });
}

void OVMyDeviceManager::resetForTesting() {
    // The retired manager gets a new vector rather than having its old one cleared, so a holder of
    // the old pointer keeps the rows it was showing.
    shared().retire([](OVMyDeviceManager& old) {
        old.data_ = std::make_shared<Devices>();
        old.dicSeting_.clear();
    });
}

// data_ is never null after this. The list methods below assign through the pointer instead of
// replacing it, so whoever holds the same vector sees each new list without asking again.
OVMyDeviceManager::OVMyDeviceManager() : data_(std::make_shared<Devices>()) {
    data_->reserve(3);
}

// Returns true when the value is absent or empty, and by then the failure is already on its way
// through dispatchMain; the caller must simply return, or the failure would be reported beside a
// request. The name in `what` completes the message: "分享码" gives "缺少分享码".
bool OVMyDeviceManager::refusedForMissing(const Text& value, const char* what,
                                          const MessageCallback& failure) {
    if (value && !value->empty()) return false;
    const Dict record = OVMonsterErrorUtility::convertFromErrorCodeAndMsg(
        OVMonsterErrorUnknown, std::string("缺少") + what);
    platform::dispatchMain([this, record, failure] { handleErrorFaileMsgBlock(record, failure); });
    return true;
}

// ---- the list ----

void OVMyDeviceManager::fetchMyDeviceList(ListCallback success, MessageCallback failure) {
    // Offline, the list comes from the database. Without a success callback there is nobody to
    // hand it to, so nothing is read and neither callback runs.
    if (!isReachable()) {
        if (!success) return;
        // The account name and the generation are taken now, before the work leaves this thread,
        // so both describe the moment of the call even if the user or the list changes during the
        // read.
        const Text name = OVUserInfo::sharedUser().signedUpName();
        const uint64_t generation = listGeneration_;
        platform::dispatchGlobal([this, name, generation, success, failure] {
            auto read = OVDBTool::findCamerasListWithUserName(name, 0, 100);
            // Asked before the result is moved into the lambda below, since a moved-from result
            // can no longer be relied on for the answer.
            const bool failed = read.failed();
            platform::dispatchMain(
                [this, stored = std::move(read).valueOr({}), generation, success, failed, failure] {
                    if (failed) {
                        // An unread copy is no list: the list stays as it was.
                        handleErrorFaileMsgBlock(OVMonsterErrorUtility::convertFromErrorCodeAndMsg(
                                                     OVMonsterErrorUnknown, kStoredListFailedText),
                                                 failure);
                        return;
                    }
                    // A fetch that finished meanwhile brought a newer list.
                    if (generation == listGeneration_) {
                        // Two offline reads may start at the same generation, say 5. The first to
                        // finish stores its rows and makes it 6; the second then finds 5 against
                        // 6, leaves the list alone and only reports it.
                        ++listGeneration_;
                        *data_ = stored;
                    }
                    // The callback gets the current list in either case, so a read that lost to a
                    // newer fetch still ends in success, with the newer rows.
                    success(data_);
                });
        });
        return;
    }
    const double t1 = nowMillis();
    // Fetches are numbered in the order they are sent, not answered. The number travels with the
    // callback and is compared when the answer arrives.
    const uint64_t fetch = ++fetchesSent_;
    OVMasterServerManager::sharedMaster().deviceListSuccess(
        [this, t1, fetch, success, failure](const OVDeviceListRecord& r) {
            // Logged before the answer is judged, so refused and outdated answers are on record
            // too.
            logListRecord(r.record["taskid"], t1, nowMillis());
            if (!succeeded(r.record)) {
                // The list stays as it was: screens may still be showing its rows.
                handleErrorFaileMsgBlock(r.record, failure);
                return;
            }
            // With fetches 1 and 2 under way and 2 answered first, newestListFetch_ is 2 and the
            // answer to 1 is dropped here. The equal case matters after listChangedHere(): it sets
            // newestListFetch_ to the last number sent, so even the latest fetch still under way
            // is outdated.
            if (fetch <= newestListFetch_) {
                // Made before what the list holds now: it would take back an accepted share
                // or bring back an unbound camera, here and in the offline copy.
                if (success) success(data_);
                return;
            }
            // Both counters move before the rows are replaced: the first shuts out earlier
            // fetches, the second shuts out offline reads that began before this answer.
            newestListFetch_ = fetch;
            ++listGeneration_;
            *data_ = ordered(r.devices);
            if (!data_->empty()) OVDBTool::replaceCamerasList(*data_);
            if (success) success(data_);
        },
        [this, t1, failure](const Dict& record) {
            logListRecord(record["taskid"], t1, nowMillis());
            handleErrorFaileMsgBlock(record, failure);
        });
}

// Reads the database on the calling thread and replaces the list at once. Unlike the offline
// branch of fetchMyDeviceList, a failed read empties the list, so a caller that must tell "nothing
// stored" from "could not read" has to pass `failed`.
const std::shared_ptr<OVMyDeviceManager::Devices>& OVMyDeviceManager::useStoredList(bool* failed) {
    auto stored =
        OVDBTool::findCamerasListWithUserName(OVUserInfo::sharedUser().signedUpName(), 0, 100);
    // An offline read still on its way brings nothing newer.
    ++listGeneration_;
    // The flag is read before the result is moved from on the next line.
    if (failed) *failed = stored.failed();
    *data_ = std::move(stored).valueOr({});
    return data_;
}

// The vector is copied but the camera records are shared: later additions and removals do not
// reach the copy, while a changed title or state does.
OVMyDeviceManager::CachedList OVMyDeviceManager::cacheMyDevieceList() const {
    return CachedList{*data_, 0};
}

// Call this for a change made on the phone rather than by a fetch. If 3 fetches have been sent,
// newestListFetch_ becomes 3, so answers to fetches 1 to 3, asked before the change, are ignored,
// and fetch 4 is the first that may replace the list. The raised generation does the same to
// offline reads.
void OVMyDeviceManager::listChangedHere() {
    newestListFetch_ = fetchesSent_;
    ++listGeneration_;
}

void OVMyDeviceManager::removeFromList(const std::string& sn) {
    // Marked as changed even when the serial is not in the list, because a fetch still under way
    // may be bringing that camera back.
    listChangedHere();
    for (auto it = data_->begin(); it != data_->end(); ++it) {
        if (*it && (*it)->sn() == sn) {
            // Erasing invalidates the iterator, so the loop must end here. It also means one
            // record is removed per call.
            data_->erase(it);
            return;
        }
    }
}

// ---- cover pictures ----

std::optional<std::filesystem::path> OVMyDeviceManager::coverPath(const OVDeviceInfo& device) {
    // The one place that names a cover file, so saving, reading and the existence test agree on
    // it. It gives no path when the serial is absent or empty or there is no cache folder, and the
    // callers treat that as having no cover.
    const Text sn = device.sn();
    if (!sn || sn->empty()) return std::nullopt;
    const auto folder = OVSystemTool::getCacheImagePath();
    if (!folder) return std::nullopt;
    // The serial passes through safePathComponent before it becomes a file name. The ending is
    // fixed and says nothing about the format: the picture bytes are written just as they were
    // given.
    return *folder / (platform::safePathComponent(*sn) + ".bmp");
}

void OVMyDeviceManager::saveDevice(const std::shared_ptr<OVDeviceInfo>& device,
                                   const std::vector<uint8_t>& imageData) {
    const auto path = device ? coverPath(*device) : std::nullopt;
    if (!path) {
        platform::console("封面写入失败：没有摄像机序列号或缓存目录");
        return;
    }
    // A cover that cannot be written is only logged; the caller gets no sign of it and finds the
    // picture missing at the next read.
    if (!platform::writeFileAtomically(*path, imageData)) {
        platform::console("封面写入失败：" + path->string());
    }
}

std::shared_ptr<const platform::Image> OVMyDeviceManager::getLocalEventImageWithDeviceInfo(
    const std::shared_ptr<OVDeviceInfo>& device) {
    const auto path = device ? coverPath(*device) : std::nullopt;
    if (!path) return nullptr;
    const auto bytes = platform::readFileBytes(*path);
    // An unreadable or empty file counts as no picture and never reaches the decoder.
    if (!bytes || bytes->empty()) return nullptr;
    return platform::Image::decode(*bytes);
}

bool OVMyDeviceManager::isExistCacheImageOfDeviceInfo(const std::shared_ptr<OVDeviceInfo>& device) {
    const auto path = device ? coverPath(*device) : std::nullopt;
    // With an error code argument, exists() answers false on a file system error instead of
    // throwing.
    std::error_code ec;
    return path && std::filesystem::exists(*path, ec);
}

// ---- camera commands ----

void OVMyDeviceManager::command(const Dict& parameters, DictCallback answer,
                                MessageCallback failure) {
    TLAsyncRequest::sharedTLAsyncRequest().POST(
        OVMasterServerManager::serviceURL("/app/cmd"), parameters, std::move(answer),
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

void OVMyDeviceManager::fetchDeviceSettingInfoWithSn(const Text& sn, SettingCallback success,
                                                     MessageCallback failure) {
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    command(
        Dict{{"command", "getInfo"}, {"sn", *sn}},
        [this, asked = *sn, success, failure](const Dict& answer) {
            if (!succeeded(answer)) {
                handleErrorFaileMsgBlock(answer, failure);
                return;
            }
            // The answer has two layers: the outer code speaks for the service and the object
            // under "value" for the camera. Both must be free of errors, and "data" must be a
            // dictionary, before the settings are parsed.
            const Value& inner = answer["value"];
            if (inner["errorCode"].integerValue() != 0) {
                handleErrorFaileMsgBlock(cameraRefusal(answer, inner), failure);
                return;
            }
            if (!inner["data"].isDict()) {
                handleErrorFaileMsgBlock(malformed(answer), failure);
                return;
            }
            auto setting = OVDeviceSetting::initWithJson(answer);
            // The camera asked is the one the settings belong to, whatever the answer says.
            setting->setSn(asked);
            // The copy in memory is updated before the callback runs, so
            // cacheMyDevieceSetingInfo() already includes these settings there. The database copy
            // is written in the background and may come later.
            dicSeting_[asked] = setting;
            if (success) success(setting);
            platform::dispatchGlobal([setting] { OVDBTool::saveDeviceSetting(setting); });
        },
        failure);
}

void OVMyDeviceManager::setDeviceWithSn(const Text& sn, const Text& key, int32_t value,
                                        DictCallback success, MessageCallback failure) {
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    if (refusedForMissing(key, "设置项", failure)) return;
    command(
        Dict{{"command", "setDevice"}, {"sn", *sn}, {"key", *key}, {"value", value}},
        [this, success, failure](const Dict& answer) {
            // Only the camera's own answer object speaks for the camera; a null or numeric
            // "value" leaves the decision to the service's code.
            const Value& inner = answer["value"];
            // An answer of errorCode 0 around a "value" of errorCode 5 is a failure, and one with
            // an inner 0 is a success whatever the outer code says.
            const int64_t code = inner.isDict() ? inner["errorCode"].integerValue()
                                                : answer["errorCode"].integerValue();
            if (code == 0) {
                if (success) success(answer);
                return;
            }
            handleErrorFaileMsgBlock(answer, failure);
            // This looks at the service's code alone: a 441 from the camera inside an answer of
            // errorCode 0 reloads nothing.
            if (answer["errorCode"].integerValue() == 441) postReloadData();
        },
        failure);
}

// Only the service's code is checked here. The whole answer goes to the caller, which has to look
// into "value" for what the camera said.
void OVMyDeviceManager::playCameraWithSn(const Text& sn, DictCallback success,
                                         MessageCallback failure) {
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    command(
        Dict{{"command", "play"}, {"sn", *sn}},
        [this, success, failure](const Dict& answer) {
            if (!succeeded(answer)) {
                handleErrorFaileMsgBlock(answer, failure);
                return;
            }
            if (success) success(answer);
        },
        failure);
}

// ---- settings ----

OVDBTool::Read<std::shared_ptr<OVDeviceSetting>> OVMyDeviceManager::getCacheDeviceSettingWithSn(
    const Text& sn) const {
    return OVDBTool::findDeviceSettingWithSN(sn);
}

bool OVMyDeviceManager::saveDeviceSetttingWith(
    const std::shared_ptr<OVDeviceSetting>& setting) const {
    return OVDBTool::saveDeviceSetting(setting);
}

// Returns a copy of the map whose settings objects are shared with the manager. It holds the
// cameras whose settings have been fetched since the manager was made or reset.
std::map<std::string, std::shared_ptr<OVDeviceSetting>>
OVMyDeviceManager::cacheMyDevieceSetingInfo() const {
    return dicSeting_;
}

// ---- renaming, binding, removal ----

void OVMyDeviceManager::modifyDeviceInfo(const std::shared_ptr<OVDeviceInfo>& device,
                                         const Text& title, const Text& location,
                                         DictCallback success, MessageCallback failure) {
    // A null device yields an absent serial and is refused on the next line, which is what lets
    // the rest of the method use `device` without a test.
    const Text sn = device ? device->sn() : std::nullopt;
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    // Only an absent name is refused. refusedForMissing() would also turn away an empty one, so it
    // is called merely to report, once the absence is known.
    if (!title) {
        refusedForMissing(title, "摄像机名称", failure);
        return;
    }
    // The rename screens pass no location; the camera keeps the one it has.
    Text sent = location;
    // With no location given and "客厅" on the record, "客厅" is sent; a camera without a location
    // sends an empty text.
    if (!sent || sent->empty()) sent = device->location().value_or("");
    OVMasterServerManager::sharedMaster().modifyDeviceInfoSN(
        sn, title, sent,
        [this, device, title, sent, success, failure](const Dict& answer) {
            if (!succeeded(answer)) {
                handleErrorFaileMsgBlock(answer, failure);
                return;
            }
            // The record changes only once the service has accepted the new name, so a refusal
            // leaves the old one on screen. The database follows before the notification, so
            // listeners that read it find the new name.
            device->setTitle(title);
            device->setLocation(sent);
            OVDBTool::updateCamera(device);
            postReloadData();
            if (success) success(answer);
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

// Sends the public title and location as given, empty or absent ones included. The camera's own
// record, the database and the list stay untouched, and no reload is announced.
void OVMyDeviceManager::modifyPubDeviceInfo(const std::shared_ptr<OVDeviceInfo>& device,
                                            const Text& titlePub, const Text& locationPub,
                                            DictCallback success, MessageCallback failure) {
    const Text sn = device ? device->sn() : std::nullopt;
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    OVMasterServerManager::sharedMaster().modifyPubDeviceInfoSN(
        sn, titlePub, locationPub,
        [this, success, failure](const Dict& answer) {
            if (!succeeded(answer)) {
                handleErrorFaileMsgBlock(answer, failure);
                return;
            }
            if (success) success(answer);
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

void OVMyDeviceManager::bindDeviceTS(const Text& ts, DeviceCallback success, DictCallback failure) {
    if (!ts || ts->empty()) {
        // Built by hand because this method's failure callback takes the whole record, while
        // refusedForMissing() reports to one that takes a message.
        const Dict record =
            OVMonsterErrorUtility::convertFromErrorCodeAndMsg(OVMonsterErrorUnknown, "缺少时间戳");
        platform::dispatchMain(
            [this, record, failure] { handleErrorFaileDictBlock(record, failure); });
        return;
    }
    OVMasterServerManager::sharedMaster().bindDeviceTS(
        ts,
        [this, success, failure](const Dict& answer) {
            if (!succeeded(answer)) {
                handleErrorFaileDictBlock(answer, failure);
                return;
            }
            // Stays null when the service accepts the binding without naming a camera, so the
            // success callback must be ready for a null device. When there is one, it carries just
            // the serial and is not added to data_; a later fetch brings the full record.
            std::shared_ptr<OVDeviceInfo> device;
            if (answer["sn"].exists() && !answer["sn"].isNull()) {
                device = OVDeviceInfo::init();
                device->setSn(answer["sn"].describe());
                platform::dispatchGlobal([device] { OVDBTool::saveCamera(device); });
            }
            postReloadData();
            if (success) success(device);
        },
        [this, failure](const Dict& record) { handleErrorFaileDictBlock(record, failure); });
}

void OVMyDeviceManager::unbindDeviceSn(const Text& sn, std::function<void()> success,
                                       MessageCallback failure) {
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    OVMasterServerManager::sharedMaster().unbindDeviceSN(
        sn,
        [this, gone = *sn, success, failure](const Dict& answer) {
            if (!succeeded(answer)) {
                handleErrorFaileMsgBlock(answer, failure);
                return;
            }
            // The camera leaves the list and the offline copy before the reload is announced; the
            // other way round, listeners could show its row again. A fetch still under way is
            // outdated by removeFromList() as well.
            removeFromList(gone);
            // The offline copy must not bring the camera back while the phone is offline;
            // other accounts' copies keep it.
            OVDBTool::delteSignedInCameraWithSn(gone);
            postReloadData();
            if (success) success();
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

// ---- firmware ----

void OVMyDeviceManager::firmwareCheckUpdateWithSn(const Text& sn, FirmwareCallback success,
                                                  MessageCallback failure) {
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    // Firmware requests use sharePath() for its stricter check: an answer without an errorCode is
    // a failure here too.
    sharePath(
        "/app/getNewFirmware", Dict{{"sn", *sn}},
        [success](const Dict& answer) {
            if (success) success(OVDeviceFirmware::initWithJson(answer));
        },
        failure);
}

void OVMyDeviceManager::firmwareUpgradeDeviceSN(const Text& sn,
                                                const std::shared_ptr<OVDeviceFirmware>& firmware,
                                                MessageCallback success, MessageCallback failure) {
    // Writes "(null)" for an absent text, so the failure message below shows which parameter was
    // missing.
    auto shown = [](const Text& t) { return t ? *t : std::string("(null)"); };
    Text md5, url, ver;
    if (firmware) {
        md5 = firmware->md5();
        url = firmware->url();
        // The parts are joined with underscores: model "M1", hardware "H2" and version "3.0" give
        // "M1_H2_3.0".
        ver = shown(firmware->model()) + "_" + shown(firmware->hardware()) + "_" +
              shown(firmware->latestVersion());
    }
    if (!sn || !md5 || !url || !ver) {
        const std::string message = "固件升级：参数错误sn=" + shown(sn) + "md5=" + shown(md5) +
                                    "url=" + shown(url) + "ver=" + shown(ver);
        // This failure is called directly, before the method returns, and bypasses
        // handleErrorFaileMsgBlock; a caller must not count on it arriving later.
        if (failure) failure(message);
        return;
    }
    sharePath(
        "/app/upgradeIpc", Dict{{"sn", *sn}, {"md5", *md5}, {"url", *url}, {"ver", *ver}},
        [success](const Dict& answer) {
            if (success) success(textOf(answer["errorMsg"]));
        },
        failure);
}

// ---- sharing ----

void OVMyDeviceManager::sharePath(const std::string& path, const Dict& parad, DictCallback answer,
                                  MessageCallback failure) {
    OVMasterServerManager::sharedMaster().helpRequest(
        OVMasterServerManager::serviceURL(path), parad,
        [this, answer, failure](const Dict& reply) {
            if (!succeededStrictly(reply)) {
                handleErrorFaileMsgBlock(reply, failure);
                return;
            }
            answer(reply);
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

void OVMyDeviceManager::clearMyShareCameraWithSn(const Text& sn, MessageCallback success,
                                                 MessageCallback failure) {
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    sharePath(
        "/share/cancleOwnerShare", Dict{{"sn", *sn}},
        [success](const Dict& reply) {
            if (success) success(textOf(reply["errorMsg"]));
        },
        failure);
}

void OVMyDeviceManager::getCameraShareMemberListWithSn(const Text& sn, SharersCallback success,
                                                       MessageCallback failure) {
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    sharePath(
        "/share/getIpcShareList", Dict{{"sn", *sn}},
        [success](const Dict& reply) {
            std::vector<std::shared_ptr<OVSharerInfo>> sharers;
            for (const Value& element : reply["shares"].elements()) {
                // Elements that cannot be parsed are skipped, so one bad entry does not cost the
                // caller the other sharers.
                if (auto sharer = OVSharerInfo::initWithJson(element)) sharers.push_back(sharer);
            }
            if (success) success(sharers);
        },
        failure);
}

void OVMyDeviceManager::getCameraShareCodeWithSn(const Text& sn, MessageCallback success,
                                                 MessageCallback failure) {
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    sharePath(
        "/share/getShareCode", Dict{{"sn", *sn}},
        [this, success, failure](const Dict& reply) {
            // A share code is what the invitation carries; an answer without one is no code.
            if (!reply["shareCode"].isText() || reply["shareCode"].text().empty()) {
                handleErrorFaileMsgBlock(malformed(reply), failure);
                return;
            }
            if (success) success(reply["shareCode"].text());
        },
        failure);
}

void OVMyDeviceManager::verifyCameraShareCodeWithSn(const Text& sn, const Text& shareCode,
                                                    MessageCallback success,
                                                    MessageCallback failure) {
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    // Each refusal returns at once, so with both values missing the caller hears about the serial
    // alone and `failure` runs once.
    if (refusedForMissing(shareCode, "分享码", failure)) return;
    sharePath(
        "/share/updateShareCode", Dict{{"sn", *sn}, {"shareCode", *shareCode}},
        [success](const Dict& reply) {
            if (!success) return;
            success(textOf(reply["errorMsg"]));
            postReloadData();
        },
        failure);
}

void OVMyDeviceManager::acceptShareCameraWithShareCode(const std::string& shareCode,
                                                       DeviceCallback success,
                                                       MessageCallback failure) {
    if (shareCode.empty()) {
        // Reported on the spot, not through dispatchMain as refusedForMissing() does, so `failure`
        // may run before this method returns.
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
                handleErrorFaileMsgBlock(malformed(reply), failure);
                return;
            }
            // Role 1 and state 1 replace whatever the answer said, so ordered() and the screens
            // take the camera as shared and online until a fetch brings its real state.
            device->setRole(1);
            device->setState(1);
            OVDBTool::saveCamera(device);
            // A fetch sent before the acceptance may lack this camera, so its answer must no
            // longer replace the list.
            listChangedHere();
            if (!success) return;
            // A list fetched meanwhile may already hold the camera: it is listed once.
            auto listed = std::find_if(data_->begin(), data_->end(),
                                       [&](const auto& d) { return d->sn() == device->sn(); });
            if (listed != data_->end()) {
                // Screens hold the listed record: it takes the answer's fields in place.
                (*listed)->takeFieldsOf(*device);
                // From here on `device` is the listed record, so the callback gets the same object
                // the screens hold and not a second one for the same serial.
                device = *listed;
            } else {
                // Appended at the end, outside the display order; the next fetch that is accepted
                // sorts it into its group.
                data_->push_back(device);
            }
            success(device);
            postReloadData();
        },
        [this, failure](const Dict& record) { handleErrorFaileMsgBlock(record, failure); });
}

void OVMyDeviceManager::cancelShareCameraWithSn(const Text& sn, const Text& shareSqid,
                                                DictCallback success, MessageCallback failure) {
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    Dict parad{{"sn", *sn}};
    // "sqid" is left out entirely when absent. This method changes neither the list nor the
    // offline copy, so dropping the row is up to the caller.
    if (shareSqid) parad.set("sqid", *shareSqid);
    sharePath(
        "/share/cancleShare", parad,
        [success](const Dict& reply) {
            if (success) success(reply);
        },
        failure);
}

void OVMyDeviceManager::deleteShareCodeWithSn(const Text& sn, const Text& shareCode,
                                              MessageCallback success, MessageCallback failure) {
    if (refusedForMissing(sn, "摄像机序列号", failure)) return;
    if (refusedForMissing(shareCode, "分享码", failure)) return;
    sharePath(
        "/share/delShareCode", Dict{{"sn", *sn}, {"shareCode", *shareCode}},
        [success](const Dict& reply) {
            if (success) success(textOf(reply["errorMsg"]));
        },
        failure);
}

void OVMyDeviceManager::cancelDeviceThumbRequestWithRequestURL(const std::string& url) {
    OVMasterServerManager::sharedMaster().cancelDeviceThumbRequestWithRequestURL(url);
}
