/*
 * Pins down how the camera record classes turn JSON into typed fields, above all what an absent
 * key, a null, a number sent as text or a container of the wrong type becomes. Most tests pass a
 * literal through parse() into a class's initWithJson and compare the getters; the larger ones
 * walk a table whose rows are traced by their JSON, so a failure names its row. The tests share no
 * state and can run in any order. A few go beyond parsing: one record seen through two holders,
 * conditional thumbnail replacement, and copying one setting into another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "app/model/ov_device_firmware.h"
#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/model/ov_server_info.h"
#include "platform/foundation/value.h"
#include "platform/ui/image.h"

namespace {

using platform::Value;
using Text = std::optional<std::string>;
using Num = std::optional<int64_t>;

// A literal that does not parse is reported with its text, and the caller goes on with an empty
// Value. EXPECT is needed here because gtest's ASSERT macros return without a value and so cannot
// be used in a function that returns one.
Value parse(const char* json) {
    auto v = Value::fromJson(json);
    EXPECT_TRUE(v) << json;
    return v.value_or(Value());
}

// In a record made by hand, sn, status and pubCreateTime have no value at all. A record read from
// JSON fills the same three even when their keys are absent, so the two origins can be told apart.
TEST(OVDeviceInfo, InitGivesHandMadeDefaults) {
    auto info = OVDeviceInfo::init();
    EXPECT_EQ(info->title(), "我的智能摄像机");
    EXPECT_EQ(info->location(), "");
    EXPECT_EQ(info->locationPub(), "");
    EXPECT_EQ(info->titlePub(), "");
    EXPECT_EQ(info->sn(), std::nullopt);
    EXPECT_EQ(info->pubCreateTime(), std::nullopt);
    EXPECT_EQ(info->status(), std::nullopt);
    EXPECT_EQ(info->state(), 0);
    EXPECT_FALSE(info->common());
    EXPECT_EQ(info->firmware(), nullptr);
}

// No value, null, text, a number and an array each give a null pointer instead of a default
// record, so callers have to test the result before using it.
TEST(OVDeviceInfo, InitWithJsonNeedsAnObject) {
    for (Value v : {Value(), Value(nullptr), Value("sn"), Value(3), Value::array({Value(1)})}) {
        EXPECT_EQ(OVDeviceInfo::initWithJson(v), nullptr) << v.describe();
    }
}

// An object without keys is still a valid record, but its defaults differ from those of init():
// title loses its preset name and has no value, while status becomes 0 and pubCreateTime becomes
// an empty string.
TEST(OVDeviceInfo, EmptyObjectDoesNotTakeInitDefaults) {
    auto info = OVDeviceInfo::initWithJson(Value::dict());
    ASSERT_TRUE(info);
    // The missing serial number is the six-character text "(null)", not an empty optional, so
    // has_value() cannot reveal that the key was absent.
    EXPECT_EQ(info->sn(), "(null)");
    EXPECT_EQ(info->title(), std::nullopt);
    EXPECT_EQ(info->location(), std::nullopt);
    EXPECT_EQ(info->state(), 0);
    EXPECT_EQ(info->status(), 0);
    EXPECT_FALSE(info->common());
    EXPECT_FALSE(info->isDemo());
    EXPECT_EQ(info->titlePub(), "");
    EXPECT_EQ(info->locationPub(), "");
    EXPECT_EQ(info->pubCreateTime(), "");
    EXPECT_EQ(info->firmware(), nullptr);
    EXPECT_EQ(info->masterServerInfo(), nullptr);
}

// One row per JSON object, with the field it is about and what that field
// must read. Every rule of the record's JSON table has a row.
TEST(OVDeviceInfo, FieldsFromJson) {
    using F = OVDeviceInfo;
    // A row carries a function instead of an expected value because the rows look at different
    // getters with different types.
    struct Case {
        const char* json;
        std::function<void(const F&)> check;
    };
    // For status, text that is a number is converted, and null, other text or an array gives 0.
    // For state there is also a set of accepted values: 1, 3, 4 and 10 pass through, while 2 and
    // -1 fall back to 0 just as null and an object do. A new state value therefore needs a row
    // here, or it may silently read as 0.
    const Case cases[] = {
        {R"({"sn": "AB12"})", [](const F& d) { EXPECT_EQ(d.sn(), "AB12"); }},
        {R"({"sn": 123})", [](const F& d) { EXPECT_EQ(d.sn(), "123"); }},
        {R"({})", [](const F& d) { EXPECT_EQ(d.sn(), "(null)"); }},
        {R"({"title": "客厅", "description": "d"})",
         [](const F& d) {
             // The non-ASCII title must come back byte for byte as UTF-8.
             EXPECT_EQ(d.title(), "客厅");
             EXPECT_EQ(d.description(), "d");
         }},
        {R"({"title": null})", [](const F& d) { EXPECT_EQ(d.title(), std::nullopt); }},
        {R"({"title": ["x"], "ip": {"a": 1}})",
         [](const F& d) {
             // A number is turned into text, as the row with sn 123 shows, but an array or an
             // object is not: the field is left without a value.
             EXPECT_EQ(d.title(), std::nullopt);
             EXPECT_EQ(d.ip(), std::nullopt);
         }},
        {R"({"public": 1, "isDemo": 1})",
         [](const F& d) {
             // The key "public" feeds common(); this row and the next show that the number 1 and
             // the text "1" both switch a flag on.
             EXPECT_TRUE(d.common());
             EXPECT_TRUE(d.isDemo());
         }},
        {R"({"public": "1", "isDemo": "1"})",
         [](const F& d) {
             EXPECT_TRUE(d.common());
             EXPECT_TRUE(d.isDemo());
         }},
        {R"({"public": 2, "isDemo": true})",  // true is 1 too, as a number
         [](const F& d) {
             // The flag is a comparison with 1, not a test for non-zero, so 2 reads as false.
             EXPECT_FALSE(d.common());
             EXPECT_TRUE(d.isDemo());
         }},
        {R"({"public": null, "isDemo": "yes"})",
         [](const F& d) {
             // Text other than "1" leaves the flag off, even when it looks affirmative.
             EXPECT_FALSE(d.common());
             EXPECT_FALSE(d.isDemo());
         }},
        {R"({"status": 4})", [](const F& d) { EXPECT_EQ(d.status(), 4); }},
        {R"({"status": "4"})", [](const F& d) { EXPECT_EQ(d.status(), 4); }},
        {R"({"status": null})", [](const F& d) { EXPECT_EQ(d.status(), 0); }},
        {R"({"status": "x"})", [](const F& d) { EXPECT_EQ(d.status(), 0); }},
        {R"({"status": [2]})", [](const F& d) { EXPECT_EQ(d.status(), 0); }},
        {R"({"state": 1})", [](const F& d) { EXPECT_EQ(d.state(), 1); }},
        {R"({"state": "3"})", [](const F& d) { EXPECT_EQ(d.state(), 3); }},
        {R"({"state": 4})", [](const F& d) { EXPECT_EQ(d.state(), 4); }},
        {R"({"state": 10})", [](const F& d) { EXPECT_EQ(d.state(), 10); }},
        {R"({"state": 2})", [](const F& d) { EXPECT_EQ(d.state(), 0); }},
        {R"({"state": -1})", [](const F& d) { EXPECT_EQ(d.state(), 0); }},
        {R"({"state": null})", [](const F& d) { EXPECT_EQ(d.state(), 0); }},
        {R"({"state": {"v": 1}})", [](const F& d) { EXPECT_EQ(d.state(), 0); }},
        {R"({"location": null})", [](const F& d) { EXPECT_EQ(d.location(), ""); }},
        {R"({"location": "北京"})", [](const F& d) { EXPECT_EQ(d.location(), "北京"); }},
        {R"({"ip": "10.0.0.2", "mac": "aa:bb", "owner": "u1", "wifisid": "home"})",
         [](const F& d) {
             EXPECT_EQ(d.ip(), "10.0.0.2");
             EXPECT_EQ(d.mac(), "aa:bb");
             EXPECT_EQ(d.owner(), "u1");
             EXPECT_EQ(d.wifisid(), "home");
         }},
        {R"({"role": 1, "share": 0, "viewNum": 1234, "publicTime": 7})",
         [](const F& d) {
             // These four are optional numbers, so a share of 0 is a real value and differs from a
             // share that was not sent. Num(...) spells out the optional type being compared.
             EXPECT_EQ(d.role(), Num(1));
             EXPECT_EQ(d.share(), Num(0));
             EXPECT_EQ(d.viewNum(), Num(1234));
             EXPECT_EQ(d.publicTime(), Num(7));
         }},
        {R"({"role": null, "share": "2"})",
         [](const F& d) {
             // Null leaves role without a value, whereas null in status or state gives 0. Text
             // digits are still converted, so "2" becomes 2.
             EXPECT_EQ(d.role(), std::nullopt);
             EXPECT_EQ(d.share(), Num(2));
         }},
        {R"({"thumbnail": "http://img/t.jpg", "imageUrl": "http://img/u.png", "nickName": "n"})",
         [](const F& d) {
             // The JSON key "thumbnail" holds an address and goes to thumbURL(). The image behind
             // thumbnail() stays null until someone sets it.
             EXPECT_EQ(d.thumbURL(), "http://img/t.jpg");
             EXPECT_EQ(d.thumbnail(), nullptr);
             EXPECT_EQ(d.imageUrl(), "http://img/u.png");
             EXPECT_EQ(d.nickName(), "n");
         }},
        {R"({"createTime": null, "locationPub": null, "titlePub": "公开"})",
         [](const F& d) {
             // For these three public fields null becomes an empty string, while a null title has
             // no value. The key "createTime" is read through pubCreateTime().
             EXPECT_EQ(d.pubCreateTime(), "");
             EXPECT_EQ(d.locationPub(), "");
             EXPECT_EQ(d.titlePub(), "公开");
         }},
        {R"({"createTime": "2015-06-01", "locationPub": "上海", "titlePub": null})",
         [](const F& d) {
             EXPECT_EQ(d.pubCreateTime(), "2015-06-01");
             EXPECT_EQ(d.locationPub(), "上海");
             EXPECT_EQ(d.titlePub(), "");
         }},
        {R"({"firmware": ""})", [](const F& d) { EXPECT_EQ(d.firmware(), nullptr); }},
        {R"({"firmware": null, "master": [1]})",
         [](const F& d) {
             // Null, an empty string or an array in place of a nested object gives no nested
             // record, and the outer record is still built.
             EXPECT_EQ(d.firmware(), nullptr);
             EXPECT_EQ(d.masterServerInfo(), nullptr);
         }},
        {R"({"firmware": {"newVersion": "2.1", "status": 1}, "master": {"vip": "1.2.3.4"}})",
         [](const F& d) {
             // ASSERT guards the dereferences below it. Inside a lambda it returns from the lambda
             // alone, so the loop over the rows carries on.
             ASSERT_TRUE(d.firmware());
             EXPECT_EQ(d.firmware()->latestVersion(), "2.1");
             EXPECT_EQ(d.firmware()->status(), 1);
             ASSERT_TRUE(d.masterServerInfo());
             EXPECT_EQ(d.masterServerInfo()->vip(), "1.2.3.4");
             // The "master" object has no vport, so the nested record's own default of 80 shows
             // through.
             EXPECT_EQ(d.masterServerInfo()->vport(), 80);
         }},
    };
    // A row whose record comes back null ends the whole test, because there is nothing to hand to
    // check; a failed EXPECT inside check lets the following rows run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto info = OVDeviceInfo::initWithJson(parse(c.json));
        ASSERT_TRUE(info);
        c.check(*info);
    }
}

// Two kinds of "no location" exist: an absent key gives an optional without a value, an explicit
// null gives an empty string. Code that reads location() has to handle both.
TEST(OVDeviceInfo, AbsentLocationStaysWithoutValue) {
    auto absent = OVDeviceInfo::initWithJson(parse(R"({"sn": "a"})"));
    auto null = OVDeviceInfo::initWithJson(parse(R"({"sn": "a", "location": null})"));
    EXPECT_EQ(absent->location(), std::nullopt);
    EXPECT_EQ(null->location(), Text(""));
}

// Assigning info to cellHolder copies the pointer, not the record, so a change made through one
// name shows through the other without any refresh.
TEST(OVDeviceInfo, ChangesAreSeenByEveryHolder) {
    auto info = OVDeviceInfo::initWithJson(parse(R"({"sn": "s1", "title": "old"})"));
    auto cellHolder = info;
    info->setTitle("new");
    info->setState(1);
    EXPECT_EQ(cellHolder->title(), "new");
    EXPECT_EQ(cellHolder->state(), 1);
}

// A cached cover replaces only the placeholder; a download that landed first stays.
TEST(OVDeviceInfo, ThumbnailReplacementKeepsACoverSetMeanwhile) {
    // The images have equal size and differ in colour, standing for the three stages a cover can
    // go through.
    auto info = OVDeviceInfo::init();
    auto placeholder = platform::Image::filled({4, 4}, platform::Color::rgb255(1, 1, 1));
    auto downloaded = platform::Image::filled({4, 4}, platform::Color::rgb255(2, 2, 2));
    auto cached = platform::Image::filled({4, 4}, platform::Color::rgb255(3, 3, 3));
    info->setThumbnail(placeholder);
    info->setThumbnail(downloaded);
    // The first argument is the image the caller believes is current. It no longer is, so the call
    // returns false and leaves the downloaded cover alone.
    EXPECT_FALSE(info->replaceThumbnail(placeholder, cached));
    EXPECT_EQ(info->thumbnail(), downloaded);
    // With the placeholder back in place the same call finds what it expects, swaps in the cached
    // image and returns true.
    info->setThumbnail(placeholder);
    EXPECT_TRUE(info->replaceThumbnail(placeholder, cached));
    EXPECT_EQ(info->thumbnail(), cached);
}

// The settings sit in the answer under "value" and then "data", while sn stands beside "value".
// The mute flag is inverted on reading: 1 or true in the JSON gives mute() false, and 0, "0", null
// or an absent key inside "data" gives true.
TEST(OVDeviceSetting, FromGetInfoAnswer) {
    struct Case {
        const char* json;
        std::function<void(const OVDeviceSetting&)> check;
    };
    const Case cases[] = {
        {R"({"sn": "S1", "value": {}})",
         [](const OVDeviceSetting& s) {
             // Without a "data" object nothing is inverted, so mute() stays false.
             EXPECT_EQ(s.sn(), "S1");
             EXPECT_FALSE(s.mute());
             EXPECT_EQ(s.ssid(), std::nullopt);
             EXPECT_EQ(s.sound(), 0);
         }},
        {R"({"sn": "S1", "value": {"data": "x"}})",
         [](const OVDeviceSetting& s) {
             // A "data" that is text counts as no data, yet the sn outside it is still read.
             EXPECT_EQ(s.sn(), "S1");
             EXPECT_FALSE(s.mute());
         }},
        {R"({"value": {"data": {}}})",
         [](const OVDeviceSetting& s) {
             // Here "data" exists but is empty: the absent mute counts as 0 and inverts to true,
             // the opposite of the rows without "data". The absent sn has no value, unlike the
             // "(null)" of OVDeviceInfo.
             EXPECT_EQ(s.sn(), std::nullopt);
             EXPECT_TRUE(s.mute());
         }},
        {R"({"value": {"data": {"mute": null}}})",
         [](const OVDeviceSetting& s) { EXPECT_TRUE(s.mute()); }},
        {R"({"value": {"data": {"mute": true}}})",
         [](const OVDeviceSetting& s) { EXPECT_FALSE(s.mute()); }},
        {R"({"value": {"data": {"mute": 1}}})",
         [](const OVDeviceSetting& s) { EXPECT_FALSE(s.mute()); }},
        {R"({"value": {"data": {"mute": 0}}})",
         [](const OVDeviceSetting& s) { EXPECT_TRUE(s.mute()); }},
        {R"({"value": {"data": {"mute": "0"}}})",
         [](const OVDeviceSetting& s) { EXPECT_TRUE(s.mute()); }},
        {R"({"value": {"data": {"signal": 70, "check": null}}})",
         [](const OVDeviceSetting& s) {
             // In this row and the next, signal and check swap the null, showing that each falls
             // back to 0 by itself.
             EXPECT_EQ(s.signal(), 70);
             EXPECT_EQ(s.check(), 0);
         }},
        {R"({"value": {"data": {"signal": null, "check": 1}}})",
         [](const OVDeviceSetting& s) {
             EXPECT_EQ(s.signal(), 0);
             EXPECT_EQ(s.check(), 1);
         }},
        {R"({"value": {"data": {"sound": 5000000000}}})",
         [](const OVDeviceSetting& s) { EXPECT_EQ(s.sound(), 5000000000LL); }},
        {R"({"value": {"data": {"sound": "80", "light": "1", "alarm": [1], "resolution": {}}}})",
         [](const OVDeviceSetting& s) {
             // Numeric text is converted, while an array or an object gives 0 and does not disturb
             // its neighbours.
             EXPECT_EQ(s.sound(), 80);
             EXPECT_EQ(s.light(), 1);
             EXPECT_EQ(s.alarm(), 0);
             EXPECT_EQ(s.resolution(), 0);
         }},
        {R"({"sn": "S2", "value": {"data": {"Id": 77, "light": 1, "alarm": 2, "resolution": 3,
            "inversion": 1, "check": 1, "mirror": 1, "offline": 1, "online": 1,
            "ssid": "家", "ip": "192.0.2.4", "mac": "00:11", "versionName": "v1.2a3"}}})",
         [](const OVDeviceSetting& s) {
             // The numeric "Id" 77 is kept as text, and its key starts with a capital letter.
             EXPECT_EQ(s.sn(), "S2");
             EXPECT_EQ(s.settingID(), "77");
             EXPECT_EQ(s.light(), 1);
             EXPECT_EQ(s.alarm(), 2);
             EXPECT_EQ(s.resolution(), 3);
             EXPECT_EQ(s.inversion(), 1);
             EXPECT_EQ(s.check(), 1);
             EXPECT_EQ(s.mirror(), 1);
             EXPECT_EQ(s.offline(), 1);
             EXPECT_EQ(s.online(), 1);
             EXPECT_EQ(s.ssid(), "家");
             EXPECT_EQ(s.ip(), "192.0.2.4");
             EXPECT_EQ(s.mac(), "00:11");
             EXPECT_EQ(s.versionName(), "v1.2a3");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto s = OVDeviceSetting::initWithJson(parse(c.json));
        ASSERT_TRUE(s);
        c.check(*s);
    }
    // Never null, even for something that is not an answer at all.
    for (Value v : {Value(), Value(nullptr), Value("x"), Value::array()}) {
        auto s = OVDeviceSetting::initWithJson(v);
        ASSERT_TRUE(s);
        // A value that is not an object gives a setting with an unset sn, so the caller must look
        // at sn, not at the pointer, to learn whether an answer was read.
        EXPECT_EQ(s->sn(), std::nullopt);
    }
}

// The nine small numbers are all different, 1 for light up to 9 for signal, so a copy that swaps
// two fields or skips one cannot pass by chance.
TEST(OVDeviceSetting, InitWithDeviceSettingCopiesEveryField) {
    auto from = OVDeviceSetting::initWithJson(parse(
        R"({"sn": "S", "value": {"data": {"Id": "i", "sound": 5000000000, "light": 1, "alarm": 2,
            "resolution": 3, "inversion": 4, "check": 5, "mirror": 6, "offline": 7, "online": 8,
            "signal": 9, "ssid": "w", "ip": "p", "mac": "m", "versionName": "v", "mute": false}}})"));
    OVDeviceSetting into;
    into.initWithDeviceSetting(*from);
    // Snapshots are taken after the copy and give plain fields, which std::tie can then compare as
    // a group.
    const auto a = from->snapshot();
    const auto b = into.snapshot();
    EXPECT_EQ(b.sn, a.sn);
    // 5000000000 does not fit in 32 bits; cut to that width it would read 705032704, so this
    // catches a narrowing anywhere between the JSON and the copy.
    EXPECT_EQ(b.sound, 5000000000LL);
    EXPECT_EQ(b.settingID, a.settingID);
    // Comparing with literals instead of with a also catches a field that was misread before it
    // was copied. The order in tie must match the order of the numbers.
    EXPECT_EQ(std::tie(b.light, b.alarm, b.resolution, b.inversion, b.check, b.mirror, b.offline,
                       b.online, b.signal),
              std::make_tuple(1, 2, 3, 4, 5, 6, 7, 8, 9));
    EXPECT_EQ(std::tie(b.ssid, b.ip, b.mac, b.versionName),
              std::tie(a.ssid, a.ip, a.mac, a.versionName));
    // The source JSON says mute false, which was inverted once on reading. The copy must carry the
    // result over and not invert it again.
    EXPECT_TRUE(b.mute);
    into.initWithDeviceSetting(into);  // copying onto itself changes nothing and does not hang
    EXPECT_EQ(into.sn(), "S");
}

TEST(OVDeviceFirmware, FromJson) {
    // No value and an empty string both mean no firmware record, which is why a camera whose
    // "firmware" is "" ends up with a null firmware().
    EXPECT_EQ(OVDeviceFirmware::initWithJson(Value()), nullptr);
    EXPECT_EQ(OVDeviceFirmware::initWithJson(Value("")), nullptr);

    auto full = OVDeviceFirmware::initWithJson(
        parse(R"({"newVersion": "1.3", "url": "http://fw/x.bin", "md5": "abc", "model": "C1",
                  "desc": "修复", "hardware": "H2", "appVersion": "5", "compel": 1, "status": 2})"));
    ASSERT_TRUE(full);
    // The value comes from the key "newVersion"; the getter has a different name.
    EXPECT_EQ(full->latestVersion(), "1.3");
    EXPECT_EQ(full->url(), "http://fw/x.bin");
    EXPECT_EQ(full->md5(), "abc");
    EXPECT_EQ(full->model(), "C1");
    EXPECT_EQ(full->desc(), "修复");
    EXPECT_EQ(full->hardware(), "H2");
    EXPECT_EQ(full->appVersion(), "5");
    EXPECT_EQ(full->compel(), 1);
    EXPECT_EQ(full->status(), 2);

    // Absent keys read "(null)", so an upgrade built from the record still
    // carries an md5 (and a version text) as the service expects.
    auto sparse = OVDeviceFirmware::initWithJson(parse(R"({"newVersion": 2, "compel": null})"));
    ASSERT_TRUE(sparse);
    // A number in a text field is rendered as text, so 2 becomes "2".
    EXPECT_EQ(sparse->latestVersion(), "2");
    EXPECT_EQ(sparse->md5(), "(null)");
    EXPECT_EQ(sparse->url(), "(null)");
    EXPECT_EQ(sparse->model(), "(null)");
    EXPECT_EQ(sparse->desc(), "(null)");
    EXPECT_EQ(sparse->hardware(), "(null)");
    // appVersion is the exception among the text fields: when absent it has no value instead of
    // "(null)".
    EXPECT_EQ(sparse->appVersion(), std::nullopt);
    // compel was sent as null and status was not sent; both read 0.
    EXPECT_EQ(sparse->compel(), 0);
    EXPECT_EQ(sparse->status(), 0);
}

TEST(OVServerInfo, FromJson) {
    struct Case {
        const char* json;
        // Rows fill these by position: vport, internalport, resolution. Swapping two of them in a
        // row still compiles.
        int vport, internalport, resolution;
        Text vip;
    };
    // An absent or null port becomes 80, but a port that was sent is converted as it stands, so 0
    // stays 0 and the text "x" becomes 0, not 80. For resolution, 1 and "1" give 1, while 2 falls
    // back to 0.
    const Case cases[] = {
        {R"({})", 80, 80, 0, std::nullopt},
        {R"({"vport": null, "internalport": null, "resolution": null})", 80, 80, 0, std::nullopt},
        {R"({"vport": 8081, "internalport": "9000", "resolution": 1, "vip": "198.51.100.7"})", 8081,
         9000, 1, "198.51.100.7"},
        {R"({"vport": 0, "resolution": 2})", 0, 80, 0, std::nullopt},
        {R"({"vport": "x", "resolution": "1"})", 0, 80, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto s = OVServerInfo::initWithJson(parse(c.json));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->vport(), c.vport);
        EXPECT_EQ(s->internalport(), c.internalport);
        EXPECT_EQ(s->resolution(), c.resolution);
        EXPECT_EQ(s->vip(), c.vip);
    }
    // As with the camera record, null gives no object, whereas the empty object in the first row
    // gives one full of defaults.
    EXPECT_EQ(OVServerInfo::initWithJson(Value(nullptr)), nullptr);
}

}  // namespace
