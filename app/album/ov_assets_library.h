#pragma once

// The phone's photo library as the album reads it: an asset looked up by the address a
// record keeps, with its thumbnail, its full picture and its creation date. Assets are the
// files the photo album kit keeps in the album's folders (OVAlbumFiles); an address names
// one as "assets-library://asset/<album>/<file>". A clip's pictures are its first picture;
// its date, like a photo's, is when the kit saved it. Answers come on the main queue, later,
// as the platform's do: the asset, no asset when the address names nothing (any more), or
// an error when access to the library is denied (tests deny it).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image.h"

class ALAsset {
  public:
    ALAsset(std::string url, std::string file, double creationDate);

    const std::string& url() const { return url_; }
    // Seconds since 1970: when the library saved it; the file's time for a file that
    // was put into the album folder by other means.
    double creationDate() const { return creationDate_; }
    // At most 160 points wide, in the picture's proportions.
    platform::ImagePtr aspectRatioThumbnail() const;
    // The default representation's full picture. A file that holds neither a picture
    // nor a film shows a dark 16:9 one.
    platform::ImagePtr fullResolutionImage() const;

  private:
    std::string url_;
    std::string file_;
    double creationDate_;
};

class ALAssetsLibrary {
  public:
    using ResultBlock = std::function<void(std::shared_ptr<ALAsset> asset)>;
    using FailureBlock = std::function<void(const std::string& error)>;
    static constexpr const char* kDeniedText = "用户拒绝了访问照片";

    void assetForURL(const std::string& url, ResultBlock result, FailureBlock failure) const;

    // The file an address names; none for an address of another form.
    static std::optional<std::string> fileForURL(const std::string& url);
    // Whether the library holds the asset at the address, answered at once on the
    // caller's thread (access is not asked for).
    static bool holdsAsset(const std::string& url);
    static void setAccessDenied(bool denied);
    static bool accessDenied();
    // Lookups started in this process, for tests that count the library's work.
    static long lookups();
};
