#include <gtest/gtest.h>

#include "app/foundation/app_info_utility.h"
#include "app/foundation/ov_app_version_info.h"
#include "app/model/ov_sharer_info.h"
#include "app/foundation/ov_udid_tools.h"
#include "platform/foundation/keychain.h"
#include "platform/ui/screen.h"
#include "tests/support/app_test.h"

namespace {

using platform::Value;

class DeviceInfoTest : public platform::testsupport::AppTest {};

bool isUuidText(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (s[i] == '-')) return false;
        if (!dash && !isxdigit(static_cast<unsigned char>(s[i]))) return false;
        if (!dash && islower(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

TEST_F(DeviceInfoTest, IdentifierIsStableAndOutlivesTheAppHome) {
    std::string first = OVUDIDTools::UDID();
    EXPECT_TRUE(isUuidText(first)) << first;
    EXPECT_TRUE(consoleCapture().contains("Add KeyChain Item Success!!!"));
    EXPECT_EQ(OVUDIDTools::UDID(), first);
    EXPECT_EQ(OVUDIDTools::getUDIDFromKeyChain(), first);

    // A reinstall: the app home goes, the keychain stays, the vendor identifier changes.
    for (const auto& entry : std::filesystem::directory_iterator(home())) {
        std::filesystem::remove_all(entry.path());
    }
    relaunch();
    EXPECT_NE(OVUDIDTools::vendorIdentifier(), first);
    EXPECT_EQ(OVUDIDTools::UDID(), first);
}

TEST_F(DeviceInfoTest, KeychainFailureStillGivesTheVendorIdentifier) {
    platform::Keychain::shared().setFailing(true);
    std::string id = OVUDIDTools::UDID();
    EXPECT_TRUE(isUuidText(id)) << id;
    EXPECT_EQ(id, OVUDIDTools::vendorIdentifier());
    EXPECT_TRUE(consoleCapture().contains("Add KeyChain Item Error!!!"));
    // The vendor identifier stays the same while the app stays installed, and the next
    // call tries to store it again.
    platform::Keychain::shared().setFailing(false);
    EXPECT_EQ(OVUDIDTools::UDID(), id);
    EXPECT_EQ(OVUDIDTools::getUDIDFromKeyChain(), id);
}

TEST_F(DeviceInfoTest, NoVendorIdentifierMakesAndStoresNothing) {
    OVUDIDTools::setVendorIdentifierProvider([] { return std::optional<std::string>(); });
    EXPECT_EQ(OVUDIDTools::UDID(), "");
    EXPECT_FALSE(OVUDIDTools::getUDIDFromKeyChain());
    OVUDIDTools::setVendorIdentifierProvider([] { return std::optional<std::string>("ABC"); });
    EXPECT_EQ(OVUDIDTools::UDID(), "ABC");
}

TEST_F(DeviceInfoTest, KeychainItemOperations) {
    EXPECT_FALSE(OVUDIDTools::updateUDIDInKeyChain("X"));  // nothing to update yet
    EXPECT_TRUE(OVUDIDTools::settUDIDToKeyChain("11111111-1111-1111-1111-111111111111"));
    EXPECT_TRUE(OVUDIDTools::settUDIDToKeyChain("22222222-2222-2222-2222-222222222222"));
    EXPECT_EQ(OVUDIDTools::getUDIDFromKeyChain(), "22222222-2222-2222-2222-222222222222");
    EXPECT_TRUE(OVUDIDTools::removeUDIDFromKeyChain());
    EXPECT_TRUE(consoleCapture().contains("delete success!!!"));
    EXPECT_FALSE(OVUDIDTools::getUDIDFromKeyChain());
    EXPECT_TRUE(consoleCapture().contains("KeyChain Item: UUID not found!!!"));
}

TEST_F(DeviceInfoTest, NewerVersionComparesPartsAsIntegersUpToTheFirstDifference) {
    struct Case {
        std::optional<std::string> installed;
        Value answer;
        bool newer;
    };
    const Case cases[] = {
        {"2.0", Value{{"newVersion", "1.5"}}, false},
        {"1.2.3", Value{{"newVersion", "1.3"}}, true},
        {"1.3", Value{{"newVersion", "1.3.0"}}, false},
        {"1.0", Value{{"newVersion", "1.0.1"}}, false},
        {"1.9", Value{{"newVersion", "1.10"}}, true},
        {"1.10", Value{{"newVersion", "1.9"}}, false},
        {"1.5", Value{{"newVersion", int64_t{2}}}, true},
        {"1.2.3", Value{{"newVersion", "1.2.4beta"}}, true},
        {"1.0", Value::dict(), false},  // no "newVersion": "(null)" counts 0
        {std::nullopt, Value{{"newVersion", "9.9"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed.value_or("<none>") + " vs " + c.answer.toJson());
        Value info{{"versionCode", int64_t{3}}};
        if (c.installed) info.set("CFBundleShortVersionString", *c.installed);
        AppInfoUtility::setInfoDictionary(info);
        EXPECT_EQ(OVAppVersionInfo::initWithJson(c.answer).hasNewVersion(), c.newer);
    }
}

TEST_F(DeviceInfoTest, VersionRecordFromJson) {
    OVAppVersionInfo full = OVAppVersionInfo::initWithJson(Value{{"url", "http://dl/app"},
                                                                 {"newVersion", "2.1"},
                                                                 {"desc", "修复"},
                                                                 {"md5", "abc"},
                                                                 {"status", "3"},
                                                                 {"versionCode", int64_t{99}}});
    EXPECT_EQ(full.url(), "http://dl/app");
    EXPECT_EQ(full.latesVersion(), "2.1");
    EXPECT_EQ(full.desc(), "修复");
    EXPECT_EQ(full.md5(), "abc");
    EXPECT_EQ(full.status(), 3);
    EXPECT_EQ(full.versionCode(), 0);

    OVAppVersionInfo empty = OVAppVersionInfo::initWithJson(Value::dict());
    EXPECT_EQ(empty.url(), "(null)");
    EXPECT_EQ(empty.latesVersion(), "(null)");
    EXPECT_EQ(empty.desc(), "(null)");
    EXPECT_EQ(empty.md5(), "(null)");
    EXPECT_EQ(empty.status(), 0);

    OVAppVersionInfo none = OVAppVersionInfo::initWithJson(Value());
    EXPECT_EQ(none.url(), "");
    EXPECT_EQ(none.status(), 0);
}

TEST_F(DeviceInfoTest, ApplicationInformation) {
    AppInfoUtility::setInfoDictionary(Value{{"CFBundleShortVersionString", "2.3.1"},
                                            {"CFBundleVersion", "417"},
                                            {"versionCode", "23"},
                                            {"CFBundleIdentifier", "com.example.cam"}});
    AppInfoUtility::setSystemVersionString("8.1.2");
    EXPECT_EQ(AppInfoUtility::currentVersionCode(), 23);
    EXPECT_EQ(AppInfoUtility::currentBundleVersionString(), "2.3.1");
    EXPECT_EQ(AppInfoUtility::currentBundleVersionWithBuildNumString(), "2.3.1 build417");
    EXPECT_DOUBLE_EQ(AppInfoUtility::currentBundleVersionNumber(), 2.3);
    EXPECT_EQ(AppInfoUtility::currentBundleName(), "com.example.cam");
    EXPECT_EQ(AppInfoUtility::systemVersionStr(), "8.1.2");
    EXPECT_DOUBLE_EQ(AppInfoUtility::systemVersion(), 8.1);
    EXPECT_TRUE(AppInfoUtility::aboveIOS7());
    EXPECT_FALSE(AppInfoUtility::getDevicePlatform().empty());

    // Unless told otherwise, the system version is the one the screens run under.
    AppInfoUtility::resetForTesting();
    EXPECT_EQ(AppInfoUtility::systemVersionStr(), "9.0");
    platform::ScreenProfile profile = platform::Screen::profile();
    profile.systemVersion = 8.1;
    platform::Screen::setProfile(profile);
    EXPECT_EQ(AppInfoUtility::systemVersionStr(), "8.1");
    EXPECT_DOUBLE_EQ(AppInfoUtility::systemVersion(), 8.1);

    AppInfoUtility::setInfoDictionary(Value::dict());
    AppInfoUtility::setSystemVersionString("6.1");
    EXPECT_EQ(AppInfoUtility::currentVersionCode(), 0);
    EXPECT_EQ(AppInfoUtility::currentBundleVersionString(), "");
    EXPECT_FALSE(AppInfoUtility::aboveIOS7());

    OVGlobalInfo& global = OVGlobalInfo::sharedInstance();
    EXPECT_FALSE(global.gotoEventList());
    global.setPushNotification_SN("SN1");
    EXPECT_EQ(global.pushNotification_SN(), "SN1");
    global.setPushNotification_SN("");
}

TEST_F(DeviceInfoTest, SharerRecordFromJson) {
    struct Case {
        const char* name;
        const char* json;
        std::string sqid, nickName, imgUrl, lastTime, acceptTime, shareCode;
        int32_t accept, totleNum;
    };
    const Case cases[] = {
        {"all present",
         R"({"sqid":"77","nickName":"Bob","imgUrl":"http://i/b.png","lastTime":"2015-05-30 21:00:00",
             "acceptTime":"2015-05-01 10:00:00","shareCode":"SC1","accept":1,"totleNum":12})",
         "77", "Bob", "http://i/b.png", "2015-05-30 21:00:00", "2015-05-01 10:00:00", "SC1", 1, 12},
        {"empty object", "{}", "", "TesselU", "(null)", "", "", "(null)", 0, 0},
        {"nulls",
         R"({"sqid":null,"nickName":null,"lastTime":null,"acceptTime":null,"accept":null,"totleNum":null})",
         "", "TesselU", "(null)", "", "", "(null)", 0, 0},
        {"empty nickname and a zero time", R"({"nickName":"","lastTime":"0000-00-00 00:00:00"})",
         "", "TesselU", "(null)", "", "", "(null)", 0, 0},
        {"numbers as texts and texts as numbers",
         R"({"sqid":12345,"accept":"1","totleNum":"7","shareCode":987})", "12345", "TesselU",
         "(null)", "", "", "987", 1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = Value::fromJson(c.json);
        ASSERT_TRUE(json);
        auto info = OVSharerInfo::initWithJson(*json);
        EXPECT_EQ(info->sqid(), c.sqid);
        EXPECT_EQ(info->nickName(), c.nickName);
        EXPECT_EQ(info->imgUrl(), c.imgUrl);
        EXPECT_EQ(info->lastTime(), c.lastTime);
        EXPECT_EQ(info->acceptTime(), c.acceptTime);
        EXPECT_EQ(info->shareCode(), c.shareCode);
        EXPECT_EQ(info->accept(), c.accept);
        EXPECT_EQ(info->totleNum(), c.totleNum);
    }

    auto pending = OVSharerInfo::initWithShareCode("CODE");
    EXPECT_EQ(pending->shareCode(), "CODE");
    EXPECT_EQ(pending->nickName(), "");
    EXPECT_EQ(pending->sqid(), "");
    EXPECT_EQ(pending->lastTime(), "");
    EXPECT_EQ(pending->acceptTime(), "");
    EXPECT_EQ(pending->accept(), 0);
    EXPECT_FALSE(OVSharerInfo::init()->shareCode());
}

}  // namespace
