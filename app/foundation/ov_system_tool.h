#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image.h"

class OVUserDataModel;

// The app's folders (documents, per-user and per-day folders, the image cache) and the
// registration of a saved snapshot or clip. Names from outside (account names, titles)
// become path components only through platform::safePathComponent, so nothing is
// written outside its folder.
class OVSystemTool {
  public:
    using Path = std::filesystem::path;

    // The documents folder; none when the app home has none.
    static std::optional<Path> getUserDataHomePath();
    // The signed-in user's folder under the documents folder, made when missing; none
    // without a signed-in account.
    static std::optional<Path> getCurrentUserDataPath();
    // "<name>/<yyyy-MM-dd>" relative to the documents folder, after both folders exist;
    // none for no (or an empty) name or when a folder cannot be made.
    static std::optional<std::string> getTodayDataPathWithUserName(
        const std::optional<std::string>& name);
    // "<name>/<yyyy-MM-dd>/<title>_<time>.bmp" (snapshot) or ".mp4" (clip), relative to the
    // documents folder; none for another record type or when a folder cannot be made.
    static std::optional<std::string> getDataPathWithDataModel(const OVUserDataModel& model,
                                                               const std::string& time);
    // The image cache folder ("ImageCache" under the caches folder), made when missing.
    static std::optional<Path> getCacheImagePath();
    // Stores the record; when it is in, posts kNotificationReloadData on the main queue
    // (after this call has returned). True when the record is in the store.
    static bool saveUserDataWithDataModel(const std::shared_ptr<OVUserDataModel>& model);

    // Keeps the picture as PNG data in the standard user defaults under `key`.
    static void saveImageToLocal(const platform::ImagePtr& image, const std::string& key);
    // The picture kept under `key`, as a 121 x 68-point thumbnail at the screen's scale (a
    // bitmap of that many pixels); none (and a console line) without one.
    static platform::ImagePtr getImageFromLocal(const std::string& key);
};
