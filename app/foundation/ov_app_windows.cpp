/*
 * Looks up the application's windows through its delegate. The cast yields null for a missing
 * delegate or one of another type, and both window lookups test for that. A note is dropped when
 * there is neither a main nor a key window.
 */
#include "app/foundation/ov_app_windows.h"

#include "platform/ui/progress_hud.h"

OVAppWindows* OVAppDelegateWindows() {
    return dynamic_cast<OVAppWindows*>(platform::Application::shared().delegate().get());
}

platform::Window* OVAppMainWindow() {
    if (auto* d = OVAppDelegateWindows()) {
        // A delegate whose window is still null also falls through to the key window.
        if (auto w = d->window()) return w.get();
    }
    return platform::Application::shared().keyWindow();
}

platform::Window* OVAppPatterWindow() {
    if (auto* d = OVAppDelegateWindows()) return d->patterWindow().get();
    return nullptr;
}

void OVAppWindowNote(const std::string& text, double seconds) {
    platform::Window* window = OVAppMainWindow();
    if (!window) return;
    auto note = platform::ProgressHUD::showHUDAddedTo(window, true);
    note->setMode(platform::ProgressHUDMode::Text);
    note->setDetailsLabelText(text);
    note->setRemoveFromSuperViewOnHide(true);
    note->hide(true, seconds);
}
