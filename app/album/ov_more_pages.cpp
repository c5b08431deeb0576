#include "app/album/ov_more_pages.h"

#include <mutex>

#include "app/service/app_configuration.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/interface.h"
#include "platform/ui/screen.h"

namespace ovweb {

std::string webPage(const std::string& path) {
    return AppConfiguration::current().webPageHost + path;
}

std::string forumPage(const std::string& path) {
    return AppConfiguration::current().forumHost + path;
}

std::string microblogPage() {
    return AppConfiguration::current().microblogURL;
}

}  // namespace ovweb

std::shared_ptr<OVBuyEquipmentViewController> OVBuyEquipmentViewController::init() {
    return std::make_shared<OVBuyEquipmentViewController>();
}

OVBuyEquipmentViewController::OVBuyEquipmentViewController()
    : url_(ovweb::webPage("/wap/sdfuixcvjsadhdfv.html")) {}

void OVBuyEquipmentViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setBackBarWithImage(nullptr);
}

namespace {

void registerTellFriendLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVTellFriendViewController", [](platform::Object* owner) {
            auto view = std::make_shared<platform::View>(platform::Screen::bounds());
            if (auto* screen = dynamic_cast<platform::ViewController*>(owner))
                screen->setView(view);
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

std::shared_ptr<OVTellFriendViewController> OVTellFriendViewController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVTellFriendViewController>(nibName);
}

OVTellFriendViewController::OVTellFriendViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerTellFriendLayout();
}

void OVTellFriendViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setBackBarWithImage(nullptr);
}
