// Hands the lower layers what they reach above themselves: the session record reads the
// store and the user-centre session, the service client starts and stops the push client
// and stamps the player. The app installs them first thing at launch; any program that
// uses the service without the application delegate installs them the same way.
#pragma once

namespace OVAppHooks {

// Safe to call more than once. Called by OVAppDelegate::didFinishLaunching, cmd's
// bootApp, the benchmarks and the tests' fixtures that use the service.
void install();

}  // namespace OVAppHooks
