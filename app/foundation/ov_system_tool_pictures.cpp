// The picture half of OVSystemTool: thumbnails of pictures kept in user defaults.
#include "app/foundation/ov_system_tool.h"

#include <cmath>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/screen.h"

namespace {

platform::ImagePtr thumbnail(const platform::ImagePtr& image) {
    if (!image) return nullptr;
    const double scale = platform::Screen::scale();
    return image->scaledTo(int(std::lround(121 * scale)), int(std::lround(68 * scale)));
}

}  // namespace

void OVSystemTool::saveImageToLocal(const platform::ImagePtr& image, const std::string& key) {
    if (!image) return;
    auto png = image->encodePng();
    if (png.empty()) return;
    platform::UserDefaults::standard().setObject(platform::Value(std::move(png)), key);
}

platform::ImagePtr OVSystemTool::getImageFromLocal(const std::string& key) {
    platform::Value data = platform::UserDefaults::standard().objectForKey(key);
    if (!data.isBytes()) {
        platform::console("未从本地获得图片");
        return nullptr;
    }
    return thumbnail(platform::Image::decode(data.byteValue()));
}
