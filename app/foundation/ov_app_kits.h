#pragma once

// The outside services the start-up hands things to: the WeChat kit, the map service
// kit and the photo library's album extension. None of them exists on this machine, so
// each is a small local stand-in. The chat app is a folder: what the app sends to it lands
// in an outbox, one JSON file per message, and a message of the outbox can be opened back
// into an app (on another account, say) as the chat app opens the app for its user.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/image.h"

// What WeChat shows for a message: an app-content message carries its extension
// information (the invitation's JSON text) in its media object.
struct WXMediaMessage {
    std::string title;
    std::string description;
    platform::ImagePtr thumbImage;
    // The app extension object's extension information; none for other media.
    std::optional<std::string> extInfo;
    // The image object's picture data; none for other media.
    std::optional<std::vector<uint8_t>> imageData;
};

// A request WeChat sends to the app.
struct WXRequest {
    enum class Type { GetMessage, ShowMessage, LaunchFromWX, Other };
    Type type = Type::Other;
    WXMediaMessage message;
};

// The answer to a request the app sent.
struct WXResponse {
    int errCode = 0;
};

// A message the app sends to WeChat.
struct SendMessageToWXReq {
    bool bText = false;
    WXMediaMessage message;
    int scene = 0;  // 0 chat session, 1 timeline
};

class WXApiDelegate {
  public:
    virtual ~WXApiDelegate() = default;
    virtual void onReq(const WXRequest& request) = 0;
    virtual void onResp(const WXResponse& response) = 0;
};

class WeChatKit {
  public:
    static WeChatKit& shared();
    static void resetForTesting();

    bool registerApp(const std::string& appId);
    std::string registeredAppId() const;
    // Opens the WeChat app; false when it is not there (it is, unless configured away).
    bool openWXApp();
    void setInstalled(bool installed);
    // Whether WeChat is there and new enough for the sharing interface (scriptable: an
    // installed but too old WeChat).
    bool isWXAppInstalled() const;
    bool isWXAppSupportApi() const;
    void setSupportsApi(bool supports);
    // Sending needs an installed WeChat. The message is recorded and written to the outbox
    // as "<id>.json" (its picture beside it as "<id>.<jpg|png|bmp>"); false when it could
    // not be written.
    bool sendReq(const SendMessageToWXReq& request);
    std::vector<SendMessageToWXReq> sentRequests() const;

    // Where sent messages go: "WeChatOutbox" in the app home unless set. The program sets
    // sharedOutbox(), so every app home of the machine shares one chat app.
    void setOutbox(std::filesystem::path dir);
    std::filesystem::path outbox() const;
    // "wechat-outbox" in the user's data folder.
    static std::filesystem::path sharedOutbox();
    // The messages of the outbox, oldest first.
    std::vector<std::filesystem::path> outboxMessages() const;
    // The URL WeChat opens the app with when its user taps the message in `file`:
    // "<app id>://showmessage?extInfo=<escaped JSON>"; none when the file is not a message
    // with extension information.
    static std::optional<std::string> openURLForMessage(const std::filesystem::path& file,
                                                        const std::string& appId);

    // A URL WeChat opened the app with: "<app id>://<kind>[?extInfo=<escaped JSON>]",
    // kind "showmessage", "getmessage", "launch" or anything else. True, after the
    // delegate heard the request, when the URL was the kit's.
    bool handleOpenURL(const std::string& url, WXApiDelegate& delegate);
    // Builds such a URL (tests, the demo).
    static std::string makeURL(const std::string& appId, WXRequest::Type type,
                               const std::optional<std::string>& extInfo = std::nullopt);

  private:
    mutable std::mutex mutex_;
    bool writeToOutbox(const SendMessageToWXReq& request);
    std::filesystem::path outboxLocked() const;

    std::string appId_;
    bool installed_ = true;
    bool supportsApi_ = true;
    std::vector<SendMessageToWXReq> sent_;
    std::filesystem::path outbox_;
    uint64_t written_ = 0;
};

// The map service kit only needs its key at start.
class MapServiceKit {
  public:
    static MapServiceKit& shared();
    static void resetForTesting();
    void setApiKey(const std::string& key);
    std::string apiKey() const;

  private:
    mutable std::mutex mutex_;
    std::string key_;
};

// The photo library's album extension: albums are folders under "Media" in the app home
// (OVAlbumFiles knows their layout). The library keeps when it saved each asset in an
// index beside the albums, as the phone's does, so copying or touching a file does not
// change its date.
class PhotoAlbumKit {
  public:
    using Completion = std::function<void(bool ok)>;
    static PhotoAlbumKit& shared();

    // Adds the asset (a file, or none) to the album, creating the album when it is
    // missing, and notes the time. The completion, if any, runs on the main queue.
    void addAssetToAlbum(const std::optional<std::string>& assetPath, const std::string& album,
                         Completion completion = {});
    // Takes a file this library saved back out of the album, with its save time; false when
    // it is still there.
    bool removeAssetFromAlbum(const std::string& album, const std::string& fileName);
    bool albumExists(const std::string& album) const;
    // When the file of the album was saved (seconds since 1970); none for a file this
    // library did not save.
    std::optional<double> savedDate(const std::string& album, const std::string& fileName) const;
};
