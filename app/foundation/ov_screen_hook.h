#pragma once

// How one subsystem's screen opens a screen of another: the app sets the hook once at
// launch (tests set and clear it). With no hook set, a plain base screen with the layout
// name of the screen it stands for is opened instead. Set and read under its own lock.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/foundation/ov_base_view_controller.h"
#include "app/foundation/ov_hook.h"

// Each one is set through its screen's set...Opener, by OVAppScreens::wire() at launch.
template <typename... Args>
class OVScreenHook {
  public:
    using Screen = std::shared_ptr<platform::ViewController>;
    using Opener = std::function<Screen(Args...)>;

    explicit OVScreenHook(std::string standInName) : standInName_(std::move(standInName)) {}

    void set(Opener opener) { opener_.set(std::move(opener)); }

    // The hooked screen (which may be none), or the stand-in.
    Screen open(Args... args) const {
        Opener opener = opener_.get();
        if (!opener) return std::make_shared<OVBaseViewController>(standInName_);
        return opener(std::move(args)...);
    }

  private:
    const std::string standInName_;
    OVHook<Opener> opener_;
};
