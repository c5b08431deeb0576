#pragma once

// What a screen needs to send a WeChat invitation: the application delegate answers it
// (it holds the WeChat kit and the signed-in user's nickname). Screens find it through
// the application's delegate; without one that adopts this, nothing is sent.

#include <cstdint>
#include <functional>
#include <string>

class sendMsgToWeChatViewDelegate {
  public:
    virtual ~sendMsgToWeChatViewDelegate() = default;
    // 0 a chat, 1 the moments timeline; the next message goes there.
    virtual void changeScene(int32_t scene) = 0;
    // The invitation carrying `shareCode`; the serial number and the callback are not used.
    // False when the message did not go out.
    virtual bool sendAppContent(const std::string& shareCode, const std::string& sn,
                                std::function<void()> callBack) = 0;
};
