#pragma once

// The desktop's usual opener for an address (its browser for a web page), for
// Application::setURLOpener in the window.

#include <string>

#include "platform/ui/window.h"

namespace platform {

// Only a web page's address (http or https) is opened; any other is answered at once as
// not opened. Runs `program url` as a process of its own, its input and output on
// /dev/null; it opened the address when it exits 0. The answer comes from a thread of its own once
// the program has ended, or at once when it cannot be started (there is none).
Application::URLOpener desktopURLOpener(std::string program = "xdg-open");

}  // namespace platform
