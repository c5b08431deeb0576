#pragma once

// Camera commands ("/app/cmd"). The service's HTTP reply only says that it passed the
// command on; the camera's own answer comes back later as a push message carrying the
// request's task id. A command is sent with a fresh task id, which is registered before
// anything goes out, so an answer that overtakes the HTTP reply is kept; once the service
// has accepted the command, a worker of the global queue sleeps on a condition until the
// answer is filed or the wait limit (15,000 ms) passes. Push messages for task ids nobody
// waits for are dropped, and every request removes its own entry when it ends.
//
// Exactly one callback per command, on the main loop:
//   success: the push answer, or the HTTP reply itself when its "errorCode" is not 0;
//   failure: {"errorCode", "errorMsg"} of a failed HTTP request, or {-1009, "网络超时！"}
//            when no answer came in time.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/device/http_client.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/value.h"

class TLAsyncRequest {
  public:
    using DictCallback = std::function<void(const platform::Dict&)>;

    static constexpr std::chrono::milliseconds kAnswerWaitLimit{15000};
    static constexpr double kCommandTimeoutSeconds = 10.0;
    static constexpr const char* kTimeoutMessage = "网络超时！";

    // Made on first use, from any thread; kept until the process ends.
    static TLAsyncRequest& sharedTLAsyncRequest();
    // Wakes and ends the waits in progress without a callback, stops listening and makes
    // the next sharedTLAsyncRequest() a fresh object (tests).
    static void resetForTesting();

    ~TLAsyncRequest();
    TLAsyncRequest(const TLAsyncRequest&) = delete;
    TLAsyncRequest& operator=(const TLAsyncRequest&) = delete;

    // Sends one command: {"parad": the parameters with "taskid", as JSON text} to `url`
    // with the session cookie, and reports as described above.
    void POST(const std::string& url, const platform::Value& parameters, DictCallback success,
              DictCallback failure);

    // Files a kNotificationPushRequestResult message under its "value"."taskid" when a command is
    // waiting for that task id. Any thread.
    void getPushSrvMsg(const platform::Notification& notification);

    // How long a command accepted by the service waits for its answer.
    void setAnswerWaitLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds answerWaitLimit() const;

    // Task ids of the commands in progress (tests).
    size_t pendingCount() const;
    platform::HttpOperationQueue& operationQueue() { return http_->operationQueue(); }

  private:
    TLAsyncRequest();
    struct State;

    std::shared_ptr<State> state_;
    std::unique_ptr<platform::HttpRequestOperationManager> http_;
    platform::ObserverToken observer_;
};
