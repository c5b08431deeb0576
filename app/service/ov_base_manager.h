#pragma once

#include <functional>
#include <string>

#include "platform/foundation/value.h"

class OVUserInfo;

// The base of the managers that talk to the service: the common failure path (the user's
// message for a refused or failed request, the session-failure announcement, a log record
// per failure), reachability and the upload of the log and crash files.
class OVBaseManager {
  public:
    using MessageBlock = std::function<void(const std::string& message)>;
    using DictBlock = std::function<void(const platform::Dict& reply)>;

    OVBaseManager();
    virtual ~OVBaseManager();

    // Logs the failure, applies the session-failure rule and hands the caller its message.
    void handleErrorFaileMsgBlock(const platform::Dict& reply, const MessageBlock& block);
    // The same, handing the caller the reply itself.
    void handleErrorFaileDictBlock(const platform::Dict& reply, const DictBlock& block);
    // The message the failure path gives for a reply (no side effects; 442, 452 and -109997
    // give the first-time text).
    static std::string messageForErrorCode(int64_t code, const platform::Dict& reply);
    // For the paths that need an explicit success: only an "errorCode" that reads as the
    // number 0 succeeds; an answer without one, or with one that is no number, is refused.
    static bool answerSucceeded(const platform::Dict& reply);
    // What the failure path gets for a refused answer. One that says neither why nor how
    // would leave the user an empty message; it counts as a server error instead.
    static platform::Dict refusalOf(const platform::Dict& reply);

    // Yes unless the network is reported not reachable (an unknown status counts as
    // reachable).
    static bool isReachable();
    // Uploads "log.txt" (type 0) or "crash.txt" (type 1) under `fileName`; any other type
    // does nothing. A file is emptied of what was sent once the log host accepts it.
    static void uploadLog(const std::string& fileName, int type);

    OVUserInfo& userInfo() const { return *userInfo_; }
    void setUserInfo(OVUserInfo& user) { userInfo_ = &user; }

  private:
    // Writes the record and applies the rule; returns the message.
    std::string failurePath(const platform::Dict& reply, bool typedRecord);

    OVUserInfo* userInfo_;
};
