#include "app/foundation/ov_app_windows.h"

OVAppWindows* OVAppDelegateWindows() {
    return dynamic_cast<OVAppWindows*>(platform::Application::shared().delegate().get());
}

platform::Window* OVAppMainWindow() {
    if (auto* d = OVAppDelegateWindows()) {
        if (auto w = d->window()) return w.get();
    }
    return platform::Application::shared().keyWindow();
}

platform::Window* OVAppPatterWindow() {
    if (auto* d = OVAppDelegateWindows()) return d->patterWindow().get();
    return nullptr;
}
