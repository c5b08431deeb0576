/*
 * Stores one camera's settings as a row of camera_conf and reads them back by serial number. The
 * serial number, ip and mac pass through encrypt on the way in and decrypt on the way out; the
 * other columns are stored as they are. Both directions hold a Store::Access while they use the
 * database, and a read keeps "no such row" apart from "could not read".
 */
#include "app/store/ov_db_tool.h"

#include "app/model/ov_device_setting.h"
#include "app/store/ov_db_rows.h"

using namespace ovdb;

// ---- Camera settings ----

bool OVDBTool::saveDeviceSetting(const std::shared_ptr<OVDeviceSetting>& setting) {
    if (!setting) return false;
    OVDeviceSetting::Fields f = setting->snapshot();
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    // The whole row is written, so a conflict on a unique key drops the old row and keeps none of
    // its values.
    bool ok = db->run(
        "INSERT OR REPLACE INTO camera_conf (sn, alarm, light, sound, online, offline, checked, "
        "resolution, inversion, mirror, mute, versionName, ip, mac, ssid, signal) values (?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {encrypt(f.sn), static_cast<int64_t>(f.alarm), static_cast<int64_t>(f.light), f.sound,
         static_cast<int64_t>(f.online), static_cast<int64_t>(f.offline),
         static_cast<int64_t>(f.check), static_cast<int64_t>(f.resolution),
         static_cast<int64_t>(f.inversion), static_cast<int64_t>(f.mirror), f.mute, f.versionName,
         encrypt(f.ip), encrypt(f.mac), f.ssid, static_cast<int64_t>(f.signal)});
    if (!ok) logFailure("设置保存失败", *db);
    return ok;
}

OVDBTool::Read<std::shared_ptr<OVDeviceSetting>> OVDBTool::findDeviceSettingWithSN(const Text& sn) {
    using Answer = Read<std::shared_ptr<OVDeviceSetting>>;
    // A missing serial number counts as an answered read with a null pointer, not as a failure.
    if (!sn) return Answer::answered(nullptr);
    // The sn column holds encrypted text, so the row is found only if encrypt gives the same
    // result here as when it was saved.
    Text key = encrypt(sn);
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return Answer::failure();
    // The column numbers below follow this list, not the insert's order: versionName is column 13
    // here, after mac.
    SqliteStatement s = db->prepare(
        "select sn, alarm, light, sound, online, offline, checked, resolution, inversion, "
        "mirror, mute, ip, mac, versionName, ssid, signal from camera_conf where sn = ?");
    if (!s.bind({key})) return Answer::failure();
    s.limitRows(kLeastSettingRowBytes);
    // With no matching row this object is the answer, so the caller gets initial values rather
    // than null.
    auto setting = std::make_shared<OVDeviceSetting>();
    auto int32 = [&s](int column) { return static_cast<int32_t>(s.integer(column)); };
    while (s.step()) {
        OVDeviceSetting::Fields f;
        f.sn = decrypt(s.text(0));
        f.alarm = int32(1);
        f.light = int32(2);
        f.sound = s.integer(3);
        f.online = int32(4);
        f.offline = int32(5);
        f.check = int32(6);
        f.resolution = int32(7);
        f.inversion = int32(8);
        f.mirror = int32(9);
        f.mute = s.integer(10) != 0;
        f.ip = decrypt(s.text(11));
        f.mac = decrypt(s.text(12));
        f.versionName = s.text(13);
        f.ssid = s.text(14);
        f.signal = int32(15);
        setting = std::make_shared<OVDeviceSetting>(std::move(f));
    }
    // The loop also ends when a step fails; done() tells that from the end of the rows.
    if (!s.done()) {
        // The initial values are no camera's settings.
        logFailure("设备设置读取失败", *db);
        return Answer::failure();
    }
    return Answer::answered(std::move(setting));
}
