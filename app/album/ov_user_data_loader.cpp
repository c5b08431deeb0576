#include "app/album/ov_user_data_loader.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "app/album/ov_assets_library.h"
#include "app/store/ov_album_files.h"
#include "app/store/ov_db_tool.h"
#include "app/store/ov_read_again.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/runloop.h"

namespace {

// What one page load gathers while its lookups answer (main thread only).
struct PageLoad {
    OVUserDataLoader::Records records;
    std::vector<int64_t> missing;
    size_t outstanding = 0;
    std::optional<std::string> firstError;
    OVUserDataLoader::Success success;
    OVUserDataLoader::Failure failure;
    ALAssetsLibrary library;
};

void finish(const std::shared_ptr<PageLoad>& load) {
    if (load->firstError) {
        // The page is incomplete; only what was seen missing is forgotten.
        if (load->failure) load->failure(*load->firstError);
        if (!load->missing.empty()) OVDBTool::deleteMedaFile(load->missing);
        return;
    }
    auto& records = load->records;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const auto& r) {
                                     return std::find(load->missing.begin(), load->missing.end(),
                                                      r->modelID()) != load->missing.end();
                                 }),
                  records.end());
    // Forgotten before the page is told, so counts read then leave them out.
    platform::dispatchGlobal([load] {
        if (!load->missing.empty()) OVDBTool::deleteMedaFile(load->missing);
        OVUserDataLoader::scheduleArrayInTimeWith(load->records, load->success);
    });
}

}  // namespace

void OVUserDataLoader::getLocalDataArrayWithDataType(int32_t dataType, int32_t pageNum,
                                                     int32_t pageSize, Success success,
                                                     Failure failure) {
    // At most pageSize records: none for a size of zero or less (the store would read a
    // negative limit as "no limit").
    if (pageSize <= 0) {
        if (success) success({});
        return;
    }
    const auto name = OVUserInfo::sharedUser().signedUpName();
    // In 64 bits: a large page number times a large size must not wrap to a wrong start.
    const int64_t index = int64_t(std::max(pageNum, 0)) * int64_t(std::max(pageSize, 0));
    // A read that met damage had the store repaired before it failed: the page is read from
    // the repaired store at once, not left failed until the next pull.
    auto read = readAgainIfFailed(
        [&] { return OVDBTool::findMediaFileListWithUserName(name, dataType, index, pageSize); });
    if (read.failed()) {
        if (failure) failure(kReadFailedText);
        return;
    }
    const auto& records = *read.answer();
    if (records.empty()) {
        if (success) success({});
        return;
    }
    auto load = std::make_shared<PageLoad>();
    load->records = records;
    load->outstanding = records.size();
    load->success = std::move(success);
    load->failure = std::move(failure);
    for (const auto& record : records) {
        const int64_t id = record->modelID();
        load->library.assetForURL(
            record->filePath().value_or(""),
            [load, id](std::shared_ptr<ALAsset> asset) {
                if (!asset) load->missing.push_back(id);
                if (--load->outstanding == 0) finish(load);
            },
            [load](const std::string& error) {
                if (!load->firstError) load->firstError = error;
                if (--load->outstanding == 0) finish(load);
            });
    }
}

std::optional<int64_t> OVUserDataLoader::countRecordsWithFiles() {
    const auto name = OVUserInfo::sharedUser().signedUpName();
    const auto read = readAgainIfFailed([&] {
        return OVDBTool::findMediaFileListWithUserName(name, OVUserDataModel::kAll, 0,
                                                       std::numeric_limits<int64_t>::max());
    });
    if (read.failed()) return std::nullopt;
    const auto& records = *read.answer();
    if (ALAssetsLibrary::accessDenied()) return int64_t(records.size());
    return std::count_if(records.begin(), records.end(), [](const auto& record) {
        return ALAssetsLibrary::holdsAsset(record->filePath().value_or(""));
    });
}

bool OVUserDataLoader::deleteRecords(const std::vector<int64_t>& ids,
                                     const std::vector<std::string>& addresses) {
    if (ids.empty()) return false;
    // Without the note a repair could bring the records back: they stay then.
    if (!OVAlbumFiles::noteDeleted(addresses)) return false;
    if (OVDBTool::deleteMedaFile(ids)) return true;
    OVAlbumFiles::takeBackDeleted(addresses);
    return false;
}

OVUserDataLoader::Groups OVUserDataLoader::groupByDay(const Records& records) {
    Groups groups;
    for (const auto& record : records) {
        if (groups.empty() || groups.back().front()->createDate() != record->createDate())
            groups.emplace_back();
        groups.back().push_back(record);
    }
    return groups;
}

void OVUserDataLoader::scheduleArrayInTimeWith(const Records& records,
                                               std::function<void(const Groups&)> complete) {
    Groups groups = groupByDay(records);
    if (!complete) return;
    if (platform::isMainThread()) {
        complete(groups);
        return;
    }
    platform::dispatchMain(
        [complete = std::move(complete), groups = std::move(groups)] { complete(groups); });
}
