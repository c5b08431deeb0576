#include "app/album/ov_assets_library.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "app/store/ov_album_files.h"
#include "app/foundation/ov_app_kits.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"
#include "platform/media/movie_decoder.h"

namespace {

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
    const auto file = OVAlbumFiles::fileFor(url);
    if (!file) return std::nullopt;
    return file->string();
}

bool ALAssetsLibrary::holdsAsset(const std::string& url) {
    const auto file = OVAlbumFiles::fileFor(url);
    struct stat st {};
    return file && ::stat(file->c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
    if (const auto parts = OVAlbumFiles::parseAddress(url)) {
        const auto file = OVAlbumFiles::folder(parts->album) / parts->file;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const double date = PhotoAlbumKit::shared()
                                    .savedDate(parts->album, parts->file)
                                    .value_or(double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
            asset = std::make_shared<ALAsset>(url, file.string(), date);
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
