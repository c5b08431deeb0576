#include "app/album/ov_assets_library.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "app/foundation/ov_app_kits.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"
#include "platform/media/movie_decoder.h"

namespace {

constexpr std::string_view kScheme = "assets-library://asset/";

std::atomic<bool> denied{false};
std::atomic<long> lookupCount{0};

[[maybe_unused]] const bool resetHook = [] {
    platform::registerResetHook("assets library", [] { denied = false; });
    return true;
}();

platform::ImagePtr unreadablePicture(double width) {
    return platform::Image::filled({width, width * 9 / 16}, platform::Color::rgb255(40, 40, 40));
}

// A photo's picture, or a clip's first one.
platform::ImagePtr assetPicture(const std::string& file) {
    if (auto picture = platform::Image::fromFile(file)) return picture;
    return platform::firstMoviePicture(file);
}

// The album and file an address names.
std::optional<std::pair<std::string, std::string>> partsOf(const std::string& url) {
    if (url.rfind(kScheme, 0) != 0) return std::nullopt;
    const std::string rest = url.substr(kScheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == rest.size()) return std::nullopt;
    // Each part stays one folder entry, so an address never names a file outside the album.
    std::string album = rest.substr(0, slash), name = rest.substr(slash + 1);
    if (platform::safePathComponent(album) != album || platform::safePathComponent(name) != name)
        return std::nullopt;
    return std::make_pair(std::move(album), std::move(name));
}

}  // namespace

ALAsset::ALAsset(std::string url, std::string file, double creationDate)
    : url_(std::move(url)), file_(std::move(file)), creationDate_(creationDate) {}

platform::ImagePtr ALAsset::fullResolutionImage() const {
    auto picture = assetPicture(file_);
    return picture ? picture : unreadablePicture(320);
}

platform::ImagePtr ALAsset::aspectRatioThumbnail() const {
    auto picture = assetPicture(file_);
    if (!picture) return unreadablePicture(160);
    const auto size = picture->size();
    if (size.width <= 160 || size.height <= 0) return picture;
    return picture->scaledTo(160, std::max(1, int(160 * size.height / size.width)));
}

std::optional<std::string> ALAssetsLibrary::fileForURL(const std::string& url) {
    const auto parts = partsOf(url);
    if (!parts) return std::nullopt;
    return (platform::AppHome::root() / "Media" / parts->first / parts->second).string();
}

void ALAssetsLibrary::assetForURL(const std::string& url, ResultBlock result,
                                  FailureBlock failure) const {
    ++lookupCount;
    if (denied.load()) {
        platform::dispatchMain([failure = std::move(failure)] {
            if (failure) failure(kDeniedText);
        });
        return;
    }
    std::shared_ptr<ALAsset> asset;
    if (auto file = fileForURL(url)) {
        struct stat st {};
        if (::stat(file->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const auto parts = partsOf(url);
            const double date = PhotoAlbumKit::shared()
                                    .savedDate(parts->first, parts->second)
                                    .value_or(double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
            asset = std::make_shared<ALAsset>(url, *file, date);
        }
    }
    platform::dispatchMain([result = std::move(result), asset] {
        if (result) result(asset);
    });
}

void ALAssetsLibrary::setAccessDenied(bool d) {
    denied = d;
}

bool ALAssetsLibrary::accessDenied() {
    return denied.load();
}

long ALAssetsLibrary::lookups() {
    return lookupCount.load();
}
