// Ties each subsystem's screens to the screens of other subsystems they open. The
// subsystems only know each other through opener hooks; the application sets them once
// at launch, so every screen opens the real one rather than its stand-in.
#pragma once

namespace OVAppScreens {

// Called by OVAppDelegate::didFinishLaunching, right after OVAppHooks::install().
void wire();

}  // namespace OVAppScreens
