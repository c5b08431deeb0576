#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/runloop.h"
#include "platform/ui/render.h"

namespace platform::uitest {

// Saves a picture of the screen at the first failure of a screen test, while the screens
// are still up, so a person can look at what the user would have seen.
class ScreenPicturesOnFailure : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo& info) override {
        saved_ = false;
        // Asking the framework for the test later would take a lock it holds while
        // reporting a failure.
        name_ = std::string(info.test_suite_name()) + "." + info.name();
    }
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed() || saved_ || !isMainThread()) return;
        saved_ = true;
        auto path = saveScreenPicture(name_);
        if (!path.empty()) std::fprintf(stderr, "screen picture: %s\n", path.c_str());
    }

  private:
    bool saved_ = false;
    std::string name_ = "screen";
};

// Installs the listener once per test program.
inline bool installScreenPicturesOnFailure() {
    static bool installed = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new ScreenPicturesOnFailure);
        return true;
    }();
    return installed;
}

}  // namespace platform::uitest
