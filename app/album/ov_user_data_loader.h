#pragma once

// One page of the signed-in user's album records, checked against the photo library and
// grouped by day. Records whose picture or clip left the library are left out of the page
// and then removed from the store. (The record itself lives with the store, which knows
// nothing of the photo library.)

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/ov_user_data_model.h"

class OVUserDataLoader {
  public:
    using Records = std::vector<std::shared_ptr<OVUserDataModel>>;
    using Groups = std::vector<Records>;
    using Success = std::function<void(const Groups& groups)>;
    using Failure = std::function<void(const std::string& error)>;
    // The failure's text when the store could not read the records.
    static constexpr const char* kReadFailedText = "相册读取失败，请稍后重试";
    // What a screen tells when the store did not delete the records the person chose.
    static constexpr const char* kDeleteFailedText = "删除失败";

    // Type 2 all, 0 pictures, 1 clips; records pageNum × pageSize on, at most pageSize,
    // newest first. Exactly one of the blocks runs, on the main thread: the failure with
    // kReadFailedText at once when the store could not read them (read once more after a
    // read that met damage, from the repaired store), an empty page at once; otherwise when
    // every lookup has answered, the failure with the first error's text when any lookup
    // failed (the page is then not delivered), else the day groups.
    static void getLocalDataArrayWithDataType(int32_t dataType, int32_t pageNum, int32_t pageSize,
                                              Success success, Failure failure);

    // The signed-in user's records of every kind whose picture or clip the library holds,
    // over the whole album at once (a page load forgets the missing ones page by page
    // only); none when the store could not read them, read once more as a page is. Without
    // access to the library there is nothing to check them against, and every stored record
    // counts. Any thread.
    static std::optional<int64_t> countRecordsWithFiles();

    // Deletes the records the person chose, by id, with their files' addresses. The files
    // stay in the library; the album notes them as deleted first, so that a store repair,
    // which lists records again from the album's files, does not bring them back. False
    // when the store did not delete them (the notes are taken back then). Any thread.
    static bool deleteRecords(const std::vector<int64_t>& ids,
                              const std::vector<std::string>& addresses);

    // Consecutive records of the same `createDate` text form one group, in input order.
    static Groups groupByDay(const Records& records);
    // The groups to `complete`: at once on the main thread, else queued onto it.
    static void scheduleArrayInTimeWith(const Records& records,
                                        std::function<void(const Groups&)> complete);
};
