#include "app/service/app_configuration.h"

#include <mutex>

#include "platform/device/image_downloader.h"
#include "platform/foundation/reset.h"

namespace {

struct Store {
    std::mutex mutex;
    AppConfiguration value;
    Store() {
        platform::registerResetHook("AppConfiguration",
                                    [] { AppConfiguration::resetForTesting(); });
    }
};

Store& store() {
    static Store s;
    return s;
}

}  // namespace

AppConfiguration AppConfiguration::current() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    return s.value;
}

void AppConfiguration::set(const AppConfiguration& configuration) {
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        s.value = configuration;
    }
    // Picture hosts are trusted as the service is.
    auto pictures = platform::ImageDownloader::shared().options();
    pictures.caFile = configuration.caFile;
    platform::ImageDownloader::shared().configure(pictures);
}

void AppConfiguration::resetForTesting() {
    set(AppConfiguration{});
}
