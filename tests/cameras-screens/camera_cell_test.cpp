// The camera list cell: what it shows for own, shared, public and absent cameras, the
// condition icon, and where its cover comes from (record, cover file, service) when cells are
// reused before covers arrive.

#include <filesystem>
#include <fstream>

#include "app/model/ov_device_firmware.h"
#include "tests/cameras-screens/tab_fixture.h"

namespace tabtest {
namespace {

class CellTest : public TabTest {
  protected:
    std::shared_ptr<OVDeviceInfo> record(const std::string& sn, const std::string& url,
                                         json extra = json::object()) {
        json j = {{"sn", sn}, {"thumbnail", url}};
        j.update(extra);
        return OVDeviceInfo::initWithJson(platform::Value::fromJsonObject(j));
    }
    static std::string fileBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static bool isDefault(const platform::ImagePtr& picture) {
        return picture && picture->name() == "ico_cellDefault.jpg";
    }
};

TEST(CameraCellIcon, StateAndFirmwareChooseTheIcon) {
    struct Case {
        int32_t state, firmware;
        bool reachable;
        const char* picture;
    };
    const Case cases[] = {
        {0, 2, true, "statusOffLineUpgrading.png"},
        {0, 1, true, "statusNewVersion_OffLine.png"},
        {0, 0, true, "off-line"},
        {1, 2, false, "off-line"},
        {1, 2, true, "up-grade"},
        {1, 1, true, "statusNewVersion.png"},
        {1, 3, true, "satus"},
        {3, 1, true, "statusWarning.png"},
        {4, 0, false, "statusSoundWarning.png"},
        {10, 0, true, "statusNewVersion.png"},
        {2, 0, true, "off-line"},
        {7, 1, true, "off-line"},
        {11, 0, true, "off-line"},
        {-1, 0, true, "off-line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.firmware));
        EXPECT_EQ(OVCameraCell::conditionPictureName(c.state, c.firmware, c.reachable), c.picture);
        EXPECT_TRUE(platform::Image::named(c.picture)) << "a listed picture";
    }
}

TEST_F(CellTest, WhatACellShowsForEachKindOfCamera) {
    std::vector<std::string> pressed;
    auto cell = OVCameraCell::make();
    auto callback = [&](ButtonInCell& b) { pressed.push_back(std::to_string(b.btnType())); };
    const std::string url = service_.thumbnailURL("x");

    // A public camera without a title shows its serial number; its firmware is upgrading.
    auto pub = record("SN-PUB", url, {{"public", 1}, {"state", 1}, {"role", 0}});
    pub->setTitle(std::string());
    auto firmware = std::make_shared<OVDeviceFirmware>();
    firmware->setStatus(2);
    pub->setFirmware(firmware);
    cell->setCellWithdDeviceInfo(pub, callback);
    EXPECT_EQ(cell->cellLabel()->text(), "SN-PUB");
    EXPECT_EQ(cell->showBtn()->title(platform::ControlStateNormal), "已开放给大家");
    EXPECT_EQ(cell->showBtn()->image(platform::ControlStateNormal)->name(), "earth_blue");
    EXPECT_EQ(cell->shareBtn()->image(platform::ControlStateNormal)->name(), "heart");
    EXPECT_EQ(cell->cameraTypeImg()->image()->name(), "up-grade");
    // The phone loses its network: an online camera shows offline.
    setReachable(false);
    cell->setCellWithdDeviceInfo(pub, callback);
    EXPECT_EQ(cell->cameraTypeImg()->image()->name(), "off-line");
    setReachable(true);

    // Reused for a shared camera, then for an own one: nothing of the last look stays.
    auto shared = record("SN-SH", url, {{"role", 1}, {"title", "朋友家"}, {"state", 3}});
    cell->setCellWithdDeviceInfo(shared, callback);
    EXPECT_TRUE(cell->shareBtn()->isHidden());
    EXPECT_TRUE(cell->showBtn()->isHidden());
    EXPECT_TRUE(cell->line_left()->isHidden());
    EXPECT_FALSE(cell->shareBy()->isHidden());
    EXPECT_EQ(cell->settingBtn()->btnType(), OVCameraCell::kDropShared);
    EXPECT_EQ(cell->settingBtn()->image(platform::ControlStateNormal)->name(), "close");
    EXPECT_EQ(cell->cameraTypeImg()->image()->name(), "statusWarning");
    cell->settingBtn()->sendActions(platform::ControlEventTouchUpInside);
    auto own = record("SN-OWN", url, {{"title", "客厅"}, {"state", 1}});
    cell->setCellWithdDeviceInfo(own, callback);
    EXPECT_FALSE(cell->shareBtn()->isHidden());
    EXPECT_FALSE(cell->line_left()->isHidden());
    EXPECT_TRUE(cell->shareBy()->isHidden());
    EXPECT_EQ(cell->settingBtn()->btnType(), OVCameraCell::kSettings);
    EXPECT_EQ(cell->showBtn()->title(platform::ControlStateNormal), "开放给大家看");
    cell->btnPressed(*cell->shareBtn());
    cell->btnPressed(*cell->showBtn());
    cell->btnPressed(*cell->settingBtn());
    EXPECT_EQ(pressed, (std::vector<std::string>{"3", "1", "2", "0"}));

    // Without a camera: no name, an own camera's buttons, the default cover, "off-line".
    cell->setCellWithdDeviceInfo(nullptr, {});
    EXPECT_EQ(cell->cellLabel()->text(), "");
    EXPECT_FALSE(cell->shareBtn()->isHidden());
    EXPECT_EQ(cell->settingBtn()->btnType(), OVCameraCell::kSettings);
    EXPECT_TRUE(isDefault(cell->cellImg()->image()));
    EXPECT_EQ(cell->cameraTypeImg()->image()->name(), "off-line");
    cell->btnPressed(*cell->shareBtn());  // no callback: nothing
    EXPECT_EQ(pressed.size(), 4u);
}

TEST_F(CellTest, TheCoverComesFromTheServiceIsKeptAsAFileAndReadBackLater) {
    auto first = record("SN-A", service_.thumbnailURL("SN-A"));
    auto cell = OVCameraCell::make();
    cell->setCellWithdDeviceInfo(first, {});
    EXPECT_TRUE(isDefault(cell->cellImg()->image()));
    // The record takes the cover on the pool, the row afterwards on the main thread.
    ASSERT_TRUE(runUntil([&] {
        return first->thumbnail() && cell->cellImg()->image() == first->thumbnail();
    })) << "the row shows the cover the record keeps";
    EXPECT_EQ(first->thumbnail()->size(), OVCameraCell::coverPixelSize()) << "kept scaled";
    auto path = OVMyDeviceManager::coverPath(*first);
    ASSERT_TRUE(path);
    ASSERT_TRUE(runUntil([&] { return fileBytes(*path) == service_.thumbnailBytes(); }))
        << "written as the service sent it";

    // A fresh record of the camera reads the file and asks the service nothing.
    const size_t thumbs = service_.requests("/thumb/SN-A").size();
    auto again = record("SN-A", service_.thumbnailURL("SN-A"));
    auto other = OVCameraCell::make();
    other->setCellWithdDeviceInfo(again, {});
    ASSERT_TRUE(runUntil([&] {
        return again->thumbnail() && other->cellImg()->image() == again->thumbnail();
    })) << "the row shows the cover read from the file";
    EXPECT_EQ(service_.requests("/thumb/SN-A").size(), thumbs);
    // The record's cover shows at once the next time.
    other->setCellWithdDeviceInfo(again, {});
    EXPECT_EQ(other->cellImg()->image(), again->thumbnail());
}

TEST_F(CellTest, LateEmptyAndBadCoversLeaveTheRowRight) {
    // A cell reused before the first camera's cover arrives keeps the second one's picture.
    sim::ServiceScript slow;
    slow.delaySeconds = 0.5;
    service_.script("/thumb/SN-L1", slow);
    auto first = record("SN-L1", service_.thumbnailURL("SN-L1"));
    auto second = record("SN-L2", service_.thumbnailURL("SN-L2"));
    auto cell = OVCameraCell::make();
    cell->setCellWithdDeviceInfo(first, {});
    cell->setCellWithdDeviceInfo(second, {});
    ASSERT_TRUE(runUntil([&] { return first->thumbnail() && second->thumbnail(); }));
    // Both covers have been handed to the main thread once the pool is done.
    waitForGlobalQueue();
    driver.settle();
    EXPECT_EQ(cell->cellImg()->image(), second->thumbnail());
    EXPECT_NE(first->thumbnail(), second->thumbnail());

    // An empty body or one that is no picture: the default stays and no cover file is written.
    for (const char* body : {"", "not a picture"}) {
        SCOPED_TRACE(body);
        const std::string sn = std::string("SN-E") + (*body ? "2" : "1");
        sim::ServiceScript s;
        s.body = body;
        s.contentType = "image/jpeg";
        service_.script("/thumb/" + sn, s);
        auto device = record(sn, service_.thumbnailURL(sn));
        auto c = OVCameraCell::make();
        c->setCellWithdDeviceInfo(device, {});
        ASSERT_TRUE(service_.waitForRequests("/thumb/" + sn, 1, 10));
        driver.settle();
        EXPECT_TRUE(isDefault(c->cellImg()->image()));
        EXPECT_FALSE(device->thumbnail());
        EXPECT_FALSE(std::filesystem::exists(*OVMyDeviceManager::coverPath(*device)));
    }

    // A cover file that is no picture does not stop the download for good.
    auto bad = record("SN-F", service_.thumbnailURL("SN-F"));
    auto path = OVMyDeviceManager::coverPath(*bad);
    std::filesystem::create_directories(path->parent_path());
    std::ofstream(*path) << "garbage";
    auto c = OVCameraCell::make();
    c->setCellWithdDeviceInfo(bad, {});
    ASSERT_TRUE(runUntil([&] {
        return bad->thumbnail() && c->cellImg()->image() == bad->thumbnail();
    })) << "the row shows the downloaded cover";
    EXPECT_TRUE(runUntil([&] { return fileBytes(*path) == service_.thumbnailBytes(); }));
}

TEST(MainDropdownCell, BothButtonsReportTheRowTheCellWasGiven) {
    auto cell = OVMainDropdownCell::make();
    std::vector<std::string> heard;
    cell->warningBtnAction();  // no callbacks yet: nothing
    cell->setCellIsSettingBtnEnable(
        false, {0, 4}, [&](platform::IndexPath p) { heard.push_back("w" + std::to_string(p.row)); },
        [&](platform::IndexPath p) { heard.push_back("s" + std::to_string(p.row)); });
    EXPECT_FALSE(cell->settingBtn()->isEnabled());
    cell->warningBtnAction();
    cell->settingBtnAction();
    EXPECT_EQ(heard, (std::vector<std::string>{"w4", "s4"}));
}

}  // namespace
}  // namespace tabtest
