#pragma once

// The application delegate's two windows, as screens of every subsystem reach them: the
// main window holds overlays and sheets that must cover every screen, the second window
// holds the gesture lock.

#include <memory>
#include <string>

#include "platform/ui/window.h"

class OVAppWindows {
  public:
    virtual ~OVAppWindows() = default;
    virtual std::shared_ptr<platform::Window> window() const = 0;
    virtual std::shared_ptr<platform::Window> patterWindow() const = 0;
};

// The application delegate's windows, when the delegate has them.
OVAppWindows* OVAppDelegateWindows();
// The main window; without an application delegate that has one, the key window.
platform::Window* OVAppMainWindow();
// The gesture-lock window, or none.
platform::Window* OVAppPatterWindow();
// A text overlay on the main window that hides (and goes) after `seconds`.
void OVAppWindowNote(const std::string& text, double seconds);
