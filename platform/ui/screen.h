#pragma once

#include <string>

#include "platform/ui/geometry.h"

namespace platform {

// The phone the screens believe they run on. Tests set it per case; the reset hook puts
// the default back.
struct ScreenProfile {
    Size size{375, 667};         // points, portrait
    double scale = 2;            // pixels per point
    Size pixelMode{750, 1334};   // the current mode, in pixels
    double systemVersion = 9.0;  // so the branches for 7 and 8 and later are the live ones
};

class Screen {
  public:
    static ScreenProfile profile();
    static void setProfile(const ScreenProfile& profile);
    static void resetForTesting();

    static Rect bounds() { return {{0, 0}, profile().size}; }
    static double scale() { return profile().scale; }
    static Size currentModeSize() { return profile().pixelMode; }
    static double systemVersion() { return profile().systemVersion; }
    static bool systemVersionAtLeast(double version) { return systemVersion() >= version; }
};

}  // namespace platform
