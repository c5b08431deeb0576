#pragma once

// One page of the signed-in user's album records, checked against the photo library and
// grouped by day. Records whose picture or clip left the library are left out of the page
// and then removed from the store. (The record itself lives with the store, which knows
// nothing of the photo library.)

#include <cstdint>
#include <functional>
#include <memory>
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

    // Type 2 all, 0 pictures, 1 clips; records pageNum × pageSize on, at most pageSize,
    // newest first. Exactly one of the blocks runs, on the main thread: the failure with
    // kReadFailedText at once when the store could not read them, an empty page at
    // once; otherwise when every lookup has answered, the failure with the first error's
    // text when any lookup failed (the page is then not delivered), else the day groups.
    static void getLocalDataArrayWithDataType(int32_t dataType, int32_t pageNum, int32_t pageSize,
                                              Success success, Failure failure);

    // Consecutive records of the same `createDate` text form one group, in input order.
    static Groups groupByDay(const Records& records);
    // The groups to `complete`: at once on the main thread, else queued onto it.
    static void scheduleArrayInTimeWith(const Records& records,
                                        std::function<void(const Groups&)> complete);
};
