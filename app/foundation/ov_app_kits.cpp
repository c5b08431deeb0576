#include "app/foundation/ov_app_kits.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>
#include <system_error>

#include "app/store/ov_album_files.h"
#include "app/foundation/string_helpers.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/value.h"
#include "platform/foundation/runloop.h"

namespace {

void ensureResetHook() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerResetHook("OVAppKits", [] {
            WeChatKit::resetForTesting();
            MapServiceKit::resetForTesting();
        });
    });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

// ---- WeChat ---------------------------------------------------------------------------

WeChatKit& WeChatKit::shared() {
    ensureResetHook();
    static WeChatKit* kit = new WeChatKit();
    return *kit;
}

void WeChatKit::resetForTesting() {
    WeChatKit& k = shared();
    std::lock_guard lock(k.mutex_);
    k.appId_.clear();
    k.installed_ = true;
    k.supportsApi_ = true;
    k.sent_.clear();
    k.outbox_.clear();
}

bool WeChatKit::registerApp(const std::string& appId) {
    std::lock_guard lock(mutex_);
    appId_ = appId;
    return true;
}

std::string WeChatKit::registeredAppId() const {
    std::lock_guard lock(mutex_);
    return appId_;
}

bool WeChatKit::openWXApp() {
    std::lock_guard lock(mutex_);
    return installed_;
}

void WeChatKit::setInstalled(bool installed) {
    std::lock_guard lock(mutex_);
    installed_ = installed;
}

bool WeChatKit::isWXAppInstalled() const {
    std::lock_guard lock(mutex_);
    return installed_;
}

bool WeChatKit::isWXAppSupportApi() const {
    std::lock_guard lock(mutex_);
    return installed_ && supportsApi_;
}

void WeChatKit::setSupportsApi(bool supports) {
    std::lock_guard lock(mutex_);
    supportsApi_ = supports;
}

bool WeChatKit::sendReq(const SendMessageToWXReq& request) {
    std::lock_guard lock(mutex_);
    if (!installed_) return false;
    sent_.push_back(request);
    return writeToOutbox(request);
}

bool WeChatKit::writeToOutbox(const SendMessageToWXReq& request) {
    const std::filesystem::path dir = outboxLocked();
    // Names sort as the messages were sent, also between processes sharing the folder.
    char id[64];
    std::snprintf(id, sizeof id, "%013lld-%d-%llu",
                  static_cast<long long>(platform::wallNow() * 1000), int(::getpid()),
                  static_cast<unsigned long long>(++written_));
    nlohmann::json message{{"appId", appId_},
                           {"scene", request.scene},
                           {"text", request.bText},
                           {"title", platform::sanitizeUtf8(request.message.title)},
                           {"description", platform::sanitizeUtf8(request.message.description)},
                           {"sentAt", platform::wallNow()}};
    if (request.message.extInfo) {
        message["extInfo"] = platform::sanitizeUtf8(*request.message.extInfo);
    }
    if (request.message.imageData) {
        const auto& data = *request.message.imageData;
        const platform::ImageFormat format = platform::Image::sniff(data.data(), data.size());
        const char* ext = format == platform::ImageFormat::Jpeg  ? "jpg"
                          : format == platform::ImageFormat::Png ? "png"
                          : format == platform::ImageFormat::Bmp ? "bmp"
                                                                 : "bin";
        const std::string picture = std::string(id) + "." + ext;
        if (!platform::writeFileAtomically(dir / picture, data)) return false;
        message["picture"] = picture;
    }
    // The JSON goes last: a reader never finds a message whose picture is not there yet.
    if (!platform::writeFileAtomically(dir / (std::string(id) + ".json"), message.dump())) {
        platform::console("微信发件箱写入失败: " + dir.string());
        return false;
    }
    return true;
}

void WeChatKit::setOutbox(std::filesystem::path dir) {
    std::lock_guard lock(mutex_);
    outbox_ = std::move(dir);
}

std::filesystem::path WeChatKit::outbox() const {
    std::lock_guard lock(mutex_);
    return outboxLocked();
}

std::filesystem::path WeChatKit::outboxLocked() const {
    return outbox_.empty() ? platform::AppHome::root() / "WeChatOutbox" : outbox_;
}

std::filesystem::path WeChatKit::sharedOutbox() {
    return platform::userDataDir() / "wechat-outbox";
}

std::vector<std::filesystem::path> WeChatKit::outboxMessages() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(outbox(), ec)) {
        if (entry.path().extension() == ".json") out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::string> WeChatKit::openURLForMessage(const std::filesystem::path& file,
                                                        const std::string& appId) {
    auto text = platform::readFile(file);
    if (!text) return std::nullopt;
    const nlohmann::json message = nlohmann::json::parse(*text, nullptr, false);
    if (!message.is_object() || !message.contains("extInfo") || !message["extInfo"].is_string()) {
        return std::nullopt;
    }
    return makeURL(appId, WXRequest::Type::ShowMessage, message["extInfo"].get<std::string>());
}

std::vector<SendMessageToWXReq> WeChatKit::sentRequests() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

bool WeChatKit::handleOpenURL(const std::string& url, WXApiDelegate& delegate) {
    std::string appId = registeredAppId();
    const std::string prefix = appId + "://";
    if (appId.empty() || url.rfind(prefix, 0) != 0) return false;
    std::string rest = url.substr(prefix.size());
    std::string kind = rest, query;
    if (auto q = rest.find('?'); q != std::string::npos) {
        kind = rest.substr(0, q);
        query = rest.substr(q + 1);
    }
    WXRequest request;
    if (kind == "showmessage") {
        request.type = WXRequest::Type::ShowMessage;
    } else if (kind == "getmessage") {
        request.type = WXRequest::Type::GetMessage;
    } else if (kind == "launch") {
        request.type = WXRequest::Type::LaunchFromWX;
    }
    const std::string key = "extInfo=";
    if (query.rfind(key, 0) == 0) request.message.extInfo = percentDecode(query.substr(key.size()));
    delegate.onReq(request);
    return true;
}

std::string WeChatKit::makeURL(const std::string& appId, WXRequest::Type type,
                               const std::optional<std::string>& extInfo) {
    std::string kind = "other";
    switch (type) {
        case WXRequest::Type::ShowMessage:
            kind = "showmessage";
            break;
        case WXRequest::Type::GetMessage:
            kind = "getmessage";
            break;
        case WXRequest::Type::LaunchFromWX:
            kind = "launch";
            break;
        case WXRequest::Type::Other:
            break;
    }
    std::string url = appId + "://" + kind;
    if (extInfo) url += "?extInfo=" + AdditionsFunction::URLEncoded(*extInfo);
    return url;
}

// ---- Map service ----------------------------------------------------------------------

MapServiceKit& MapServiceKit::shared() {
    ensureResetHook();
    static MapServiceKit* kit = new MapServiceKit();
    return *kit;
}

void MapServiceKit::resetForTesting() {
    MapServiceKit& k = shared();
    std::lock_guard lock(k.mutex_);
    k.key_.clear();
}

void MapServiceKit::setApiKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    key_ = key;
}

std::string MapServiceKit::apiKey() const {
    std::lock_guard lock(mutex_);
    return key_;
}

// ---- Photo album ----------------------------------------------------------------------

PhotoAlbumKit& PhotoAlbumKit::shared() {
    static PhotoAlbumKit* kit = new PhotoAlbumKit();
    return *kit;
}

void PhotoAlbumKit::addAssetToAlbum(const std::optional<std::string>& assetPath,
                                    const std::string& album, Completion completion) {
    std::error_code ec;
    const auto folder = OVAlbumFiles::folder(album);
    std::filesystem::create_directories(folder, ec);
    bool ok = !ec;
    if (ok && assetPath) {
        std::filesystem::path source(*assetPath);
        ok = platform::copyFileWhole(source, folder / source.filename(), ec);
        // The asset is saved either way; without its entry it shows its file's time.
        if (ok && !OVAlbumFiles::noteSaved(album, source.filename().string(), platform::wallNow()))
            platform::console("相册 " + album + ": the save time was not kept");
    }
    if (!ok) platform::console("相册 " + album + ": " + ec.message());
    if (completion) platform::dispatchMain([completion, ok] { completion(ok); });
}

bool PhotoAlbumKit::removeAssetFromAlbum(const std::string& album, const std::string& fileName) {
    std::error_code ec;
    std::filesystem::remove(OVAlbumFiles::folder(album) / fileName, ec);
    if (ec) {
        platform::console("相册 " + album + ": " + ec.message());
        return false;
    }
    if (!OVAlbumFiles::forgetSaved(album, fileName))
        platform::console("相册 " + album + ": the save time was not taken back");
    return true;
}

bool PhotoAlbumKit::albumExists(const std::string& album) const {
    std::error_code ec;
    return std::filesystem::is_directory(OVAlbumFiles::folder(album), ec);
}

std::optional<double> PhotoAlbumKit::savedDate(const std::string& album,
                                               const std::string& fileName) const {
    return OVAlbumFiles::savedDate(album, fileName);
}
