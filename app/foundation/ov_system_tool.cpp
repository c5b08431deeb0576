#include "app/foundation/ov_system_tool.h"

#include <system_error>

#include "app/store/ov_db_tool.h"
#include "app/model/ov_notifications.h"
#include "app/model/ov_user_data_model.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"

namespace {

// Making a folder that already exists (also one made meanwhile by another caller) is
// not a failure.
bool makeFolder(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return true;
    std::filesystem::create_directories(path, ec);
    if (ec && !std::filesystem::is_directory(path)) {
        platform::consolef("%s", ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

std::optional<OVSystemTool::Path> OVSystemTool::getUserDataHomePath() {
    Path documents = platform::AppHome::documents();
    if (documents.empty()) return std::nullopt;
    return documents;
}

std::optional<OVSystemTool::Path> OVSystemTool::getCurrentUserDataPath() {
    auto documents = getUserDataHomePath();
    if (!documents) return std::nullopt;
    std::optional<std::string> name = OVUserInfo::sharedUser().signedUpName();
    // Without an account there is no user folder (an empty name would be the documents).
    if (!name || name->empty()) return std::nullopt;
    Path path = *documents / platform::safePathComponent(*name);
    makeFolder(path);
    return path;
}

std::optional<std::string> OVSystemTool::getTodayDataPathWithUserName(
    const std::optional<std::string>& name) {
    auto documents = getUserDataHomePath();
    if (!documents || !name || name->empty()) return std::nullopt;
    std::string userFolder = platform::safePathComponent(*name);
    if (!makeFolder(*documents / userFolder)) return std::nullopt;
    std::string day = platform::formatDate(platform::wallNow(), "yyyy-MM-dd");
    if (!makeFolder(*documents / userFolder / day)) return std::nullopt;
    return userFolder + "/" + day;
}

std::optional<std::string> OVSystemTool::getDataPathWithDataModel(const OVUserDataModel& model,
                                                                  const std::string& time) {
    const char* extension = nullptr;
    if (model.dataType() == OVUserDataModel::kClip) extension = ".mp4";
    if (model.dataType() == OVUserDataModel::kSnapshot) extension = ".bmp";
    if (!extension) return std::nullopt;
    auto day = getTodayDataPathWithUserName(model.signedName());
    if (!day) return std::nullopt;
    std::string file = model.title().value_or("(null)") + "_" + time + extension;
    return *day + "/" + platform::safePathComponent(file);
}

std::optional<OVSystemTool::Path> OVSystemTool::getCacheImagePath() {
    Path caches = platform::AppHome::caches();
    if (caches.empty()) return std::nullopt;
    Path path = caches / "ImageCache";
    makeFolder(path);
    return path;
}

bool OVSystemTool::saveUserDataWithDataModel(const std::shared_ptr<OVUserDataModel>& model) {
    if (!OVDBTool::saveMediaFile(model)) return false;
    // Observers run on the main thread, after this call has returned.
    platform::dispatchMain(
        [] { platform::NotificationCenter::shared().post(kNotificationReloadData); });
    return true;
}
