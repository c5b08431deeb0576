#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

// One entry of a camera's share list: an account that accepted an invitation
// (accept != 0) or an invitation not yet accepted (a pending share code).
// Filled once on the main thread and not changed afterwards.
class OVSharerInfo {
  public:
    using Text = std::optional<std::string>;

    // Empty sqid, nickName, imgUrl, lastTime and acceptTime; integers 0; no share code.
    OVSharerInfo();
    static std::shared_ptr<OVSharerInfo> init() { return std::make_shared<OVSharerInfo>(); }
    // A pending invitation for `shareCode`.
    static std::shared_ptr<OVSharerInfo> initWithShareCode(const Text& shareCode);
    // One element of the "shares" list of "/share/getIpcShareList".
    static std::shared_ptr<OVSharerInfo> initWithJson(const platform::Value& json);

    const Text& modelId() const { return modelId_; }
    void setModelId(Text v) { modelId_ = std::move(v); }
    const Text& sqid() const { return sqid_; }
    void setSqid(Text v) { sqid_ = std::move(v); }
    const Text& imgUrl() const { return imgUrl_; }
    void setImgUrl(Text v) { imgUrl_ = std::move(v); }
    const Text& lastTime() const { return lastTime_; }
    void setLastTime(Text v) { lastTime_ = std::move(v); }
    const Text& nickName() const { return nickName_; }
    void setNickName(Text v) { nickName_ = std::move(v); }
    int32_t accept() const { return accept_; }
    void setAccept(int32_t v) { accept_ = v; }
    int32_t totleNum() const { return totleNum_; }
    void setTotleNum(int32_t v) { totleNum_ = v; }
    const Text& acceptTime() const { return acceptTime_; }
    void setAcceptTime(Text v) { acceptTime_ = std::move(v); }
    const Text& shareCode() const { return shareCode_; }
    void setShareCode(Text v) { shareCode_ = std::move(v); }

  private:
    Text modelId_;
    Text sqid_;
    Text imgUrl_;
    Text lastTime_;
    Text nickName_;
    int32_t accept_ = 0;
    int32_t totleNum_ = 0;
    Text acceptTime_;
    Text shareCode_;
};
