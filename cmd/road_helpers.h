#pragma once

// Small readings of the app's screens that the demo's walk and the journey tests share.

#include <memory>
#include <string>
#include <vector>

#include "app/messages/ov_message_manager.h"
#include "app/messages/ov_msg_cells.h"
#include "app/model/ov_event_info.h"
#include "platform/ui/refresh.h"
#include "platform/ui/table_view.h"

namespace okavo {

// A list still fetching, from its top or its bottom.
inline bool refreshing(platform::TableView& table) {
    return (table.refreshHeader() && table.refreshHeader()->isRefreshing()) ||
           (table.refreshFooter() && table.refreshFooter()->isRefreshing());
}

// An event row that shows the picture of its event, fetched from the service.
inline bool showsItsPicture(platform::TableViewCell* row,
                            const std::shared_ptr<OVEventInfo>& event) {
    auto* cell = dynamic_cast<OVMsgCell*>(row);
    if (!cell || !event->thumbnail()) return false;
    return cell->myCameraCachImageView()->image() == event->thumbnail() &&
           OVMessageManager::isExistCacheImageOfEventInfo(*event);
}

// Circle centres of the lock screen's grid (320 x 298, radius 32), circles 0..8 row by row.
inline std::vector<platform::Point> patternThrough(const std::vector<int>& circles) {
    static const double xs[] = {64, 160, 256};
    static const double ys[] = {48, 149, 250};
    std::vector<platform::Point> points;
    for (int i : circles) points.push_back({xs[i % 3], ys[i / 3]});
    return points;
}

// The "TS:" field of a pairing payload ("WIFI:S:..;P:..;TS:..;Q:..;;"); empty when absent.
inline std::string pairingTimeStamp(const std::string& payload) {
    const size_t at = payload.find("TS:");
    if (at == std::string::npos) return "";
    const size_t end = payload.find(';', at);
    return payload.substr(at + 3, end == std::string::npos ? end : end - at - 3);
}

}  // namespace okavo
