#include "app/album/ov_safe_view_controller.h"

#include <mutex>

#include "platform/ui/basic_views.h"
#include "platform/ui/interface.h"
#include "platform/ui/screen.h"

namespace {

void registerLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVSafeViewController", [](platform::Object* owner) {
            auto view = std::make_shared<platform::View>(platform::Screen::bounds());
            auto label = std::make_shared<platform::Label>(
                platform::Rect(0, 60, platform::Screen::bounds().width(), 30));
            label->setText("家庭保护");
            label->setTextAlignment(platform::TextAlignment::Center);
            view->addSubview(label);
            if (auto* screen = dynamic_cast<platform::ViewController*>(owner))
                screen->setView(view);
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

std::shared_ptr<OVSafeViewController> OVSafeViewController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVSafeViewController>(nibName);
}

OVSafeViewController::OVSafeViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerLayout();
}
