// Camera records are changed on the main thread while background queues read
// them (store writes, cover loading). Run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "platform/foundation/value.h"
#include "tests/support/app_test.h"

namespace {

// Both tests have the same shape: one reader thread polls the records until the main thread sets
// stop, while the main thread keeps writing to the very same objects.
class SharedRecords : public platform::testsupport::AppTest {};

TEST_F(SharedRecords, ReaderThreadSeesWholeValues) {
    auto info = OVDeviceInfo::initWithJson(*platform::Value::fromJson(
        R"({"sn": "S", "title": "t0", "location": "l0", "state": 1,
            "firmware": {"md5": "m0"}, "master": {"vip": "v0"}})"));
    auto setting = OVDeviceSetting::initWithJson(
        *platform::Value::fromJson(R"({"sn": "S", "value": {"data": {"ssid": "w0"}}})"));
    // Checked before the reader starts, because a failed ASSERT returns from the test at once, and
    // destroying a std::thread that is still joinable ends the process.
    ASSERT_TRUE(info && setting);

    // Atomics keep the test's own bookkeeping free of data races, so a ThreadSanitizer report
    // points at the records.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string title = info->title().value_or("");
            const std::string location = info->location().value_or("");
            // The titles written are "t0", "t1" and 200 times 'x', so a size other than 2 or 200,
            // including 0 for a missing title, is no value that was ever set.
            if (title.size() != 2 && title.size() != 200) ++torn;
            if (location.empty()) ++torn;
            if (auto fw = info->firmware()) (void)fw->md5();
            if (auto m = info->masterServerInfo()) (void)m->vip();
            (void)info->state();
            (void)info->snapshot();
            (void)setting->ssid();
            (void)setting->sound();
            (void)OVDeviceInfo::getPlaySoundSetWith("S");
        }
    });

    for (int i = 0; i < 2000; ++i) {
        info->setTitle(i % 2 ? std::string(200, 'x') : std::string("t1"));
        info->setLocation("l" + std::to_string(i));
        info->setState(i % 2);
        // The firmware object is replaced as a whole, while the vip below is changed through the
        // object masterServerInfo hands out; the reader meets both kinds of change.
        info->setFirmware(OVDeviceFirmware::initWithJson(platform::Value{{"md5", "m"}}));
        if (auto m = info->masterServerInfo()) m->setVip("v" + std::to_string(i));
        setting->setSsid("w" + std::to_string(i));
        setting->setSound(i);
        // Saves on 20 of the 2000 rounds, with true at 0, 200, 400 and false at 100, 300, 500,
        // under the same key the reader queries.
        if (i % 100 == 0) OVDeviceInfo::savePlaySoundSet(i % 200 == 0, "S");
    }
    // The flag has to be set before join, or the reader never leaves its loop; the join in turn
    // must come before the records it captured by reference go away.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(SharedRecords, RefreshInPlaceWhileRead) {
    auto shown = std::make_shared<OVDeviceSetting>();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) (void)shown->snapshot();
    });
    for (int i = 0; i < 500; ++i) {
        OVDeviceSetting fresh;
        fresh.setSn("S" + std::to_string(i));
        fresh.setSignal(i);
        shown->initWithDeviceSetting(fresh);
    }
    stop = true;
    reader.join();
    // The last round runs with i = 499, so the refilled object must end with that signal.
    EXPECT_EQ(shown->signal(), 499);
}

}  // namespace
