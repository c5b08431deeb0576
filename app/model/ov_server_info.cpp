/*
 * Turns one camera's stream-server JSON into a record, filling a plain Fields first.
 */
#include "app/model/ov_server_info.h"

#include "app/model/record_json.h"

std::shared_ptr<OVServerInfo> OVServerInfo::initWithJson(const platform::Value& json) {
    if (!json.isDict()) return nullptr;
    // Only an absent or null port becomes 80.
    auto port = [](const platform::Value& v) { return v.isMissingOrNull() ? 80 : v.intValue(); };
    Fields f;
    f.vip = record_json::text(json["vip"]);
    f.internalip = record_json::text(json["internalip"]);
    f.vport = port(json["vport"]);
    f.internalport = port(json["internalport"]);
    // Any resolution but 1 is stored as 0, so 2 reads as 0.
    f.resolution = json["resolution"].integerValue() == 1 ? 1 : 0;
    return std::make_shared<OVServerInfo>(std::move(f));
}
