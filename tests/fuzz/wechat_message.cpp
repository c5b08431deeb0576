// What `okavo --open-wechat` reads: a message file of the chat app's outbox, turned into the
// address the chat app opens the app with, and any address the chat app (or anyone) opens
// the app with, through the kit to the application delegate. A message that yields an
// address hands the delegate exactly the extension information the file held.

#include <memory>

#include <nlohmann/json.hpp>

#include "app/foundation/ov_app_kits.h"
#include "app/foundation/string_helpers.h"
#include "app/shell/ov_app_delegate.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr const char* kAppId = "wx7e1c0d2b5a0f3a91";

// The app's own delegate, recording what it was handed.
class Delegate : public WXApiDelegate {
  public:
    void onReq(const WXRequest& request) override {
        heard = request;
        app->onReq(request);
        // What the delegate reads of an invitation once the app's tab bar is up.
        if (request.type == WXRequest::Type::ShowMessage) {
            const platform::Value info =
                AdditionsFunction::jsonDcodeWithString(request.message.extInfo.value_or(""));
            if (info.isDict() && info["shareCode"].isText() && info["nick"].isText()) {
                (void)info["nick"].text().size();
            }
        }
    }
    void onResp(const WXResponse& response) override { app->onResp(response); }

    std::shared_ptr<OVAppDelegate> app = std::make_shared<OVAppDelegate>();
    std::optional<WXRequest> heard;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    static const bool registered = WeChatKit::shared().registerApp(kAppId);
    (void)registered;
    fuzz::Input in(data, size);
    const bool file = in.takeBool();
    const auto rest = in.rest();
    Delegate delegate;
    if (!file) {
        const std::string url(rest.begin(), rest.end());
        const bool taken = WeChatKit::shared().handleOpenURL(url, delegate);
        if (taken != delegate.heard.has_value()) __builtin_trap();
        return 0;
    }
    const auto path = fuzz::writeScratch("message.json", rest.data(), rest.size());
    const auto url = WeChatKit::openURLForMessage(path, kAppId);
    if (!url) return 0;
    if (!WeChatKit::shared().handleOpenURL(*url, delegate) || !delegate.heard ||
        delegate.heard->type != WXRequest::Type::ShowMessage || !delegate.heard->message.extInfo) {
        __builtin_trap();
    }
    // The address carries the message's extension information unchanged.
    const auto message =
        nlohmann::json::parse(std::string(rest.begin(), rest.end()), nullptr, false);
    if (*delegate.heard->message.extInfo != message["extInfo"].get<std::string>()) __builtin_trap();
    return 0;
}
