#include "app/service/tl_async_request.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/foundation/ov_write_file_tool.h"
#include "app/model/ov_notifications.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_monster_error.h"
#include "app/service/ov_request_envelope.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/shared_instance.h"
#include "platform/foundation/uuid.h"

using platform::Dict;
using platform::HttpError;
using platform::HttpOperation;
using platform::HttpRequest;
using platform::ResponseSerializer;
using platform::Value;

namespace {

double nowMillis() {
    return platform::wallNow() * 1000.0;
}

void writeRecord(const std::string& taskid, double t1, double end) {
    char times[128];
    std::snprintf(times, sizeof times, "\tt1=%0.f\tt2=%0.f\tt3=%0.f\n", t1, end, end);
    OVWriteFileTool::writeFile("\ttype=2\ttaskid=" + taskid + times);
}

}  // namespace

// What the waiting workers, the push queue and the main thread share. It outlives the
// object that made it, so a worker still waiting when the object is dropped stays safe.
struct TLAsyncRequest::State {
    struct Pending {
        std::optional<Dict> answer;
        std::condition_variable filed;
    };

    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<Pending>> requestDict;
    std::chrono::milliseconds limit = kAnswerWaitLimit;
    bool closed = false;

    void add(const std::string& taskid) {
        std::lock_guard lock(mutex);
        requestDict[taskid] = std::make_shared<Pending>();
    }
    void remove(const std::string& taskid) {
        std::lock_guard lock(mutex);
        requestDict.erase(taskid);
    }
    // A message without a text task id answers no command; one that nobody waits for
    // (any more) is dropped.
    void file(const Dict& message) {
        const Value& taskid = message["value"]["taskid"];
        if (!taskid.isText()) return;
        std::lock_guard lock(mutex);
        auto it = requestDict.find(taskid.text());
        if (it == requestDict.end()) return;
        it->second->answer = message;
        it->second->filed.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        for (auto& [taskid, pending] : requestDict) pending->filed.notify_all();
    }

    // Sleeps until the answer is filed or the limit passes; the entry is gone afterwards.
    // No value when the wait ended without one; `abandoned` when the object was dropped.
    std::optional<Dict> wait(const std::string& taskid, bool* abandoned) {
        std::unique_lock lock(mutex);
        auto it = requestDict.find(taskid);
        if (it == requestDict.end()) {
            *abandoned = closed;
            return std::nullopt;
        }
        std::shared_ptr<Pending> pending = it->second;
        pending->filed.wait_for(lock, limit, [&] { return pending->answer || closed; });
        *abandoned = closed && !pending->answer;
        std::optional<Dict> answer = std::move(pending->answer);
        requestDict.erase(taskid);
        return answer;
    }
};

namespace {

using Shared = platform::RetiringInstance<TLAsyncRequest>;

Shared& shared() {
    return platform::registeredSlot<Shared>("TLAsyncRequest", &TLAsyncRequest::resetForTesting);
}

}  // namespace

TLAsyncRequest& TLAsyncRequest::sharedTLAsyncRequest() {
    return shared().get([] { return new TLAsyncRequest(); });
}

void TLAsyncRequest::resetForTesting() {
    shared().retire([](TLAsyncRequest& old) {
        old.observer_.remove();
        old.state_->close();
        // Kept for good, it gets no more requests: its waiting workers would stay as long.
        old.http_->operationQueue().endIdleWorkers();
    });
}

TLAsyncRequest::TLAsyncRequest()
    : state_(std::make_shared<State>()),
      http_(std::make_unique<platform::HttpRequestOperationManager>()) {
    observer_ = platform::NotificationCenter::shared().observe(
        kNotificationPushRequestResult,
        [state = state_](const platform::Notification& n) { state->file(n.userInfo); });
}

TLAsyncRequest::~TLAsyncRequest() {
    observer_.remove();
    state_->close();
}

void TLAsyncRequest::getPushSrvMsg(const platform::Notification& notification) {
    state_->file(notification.userInfo);
}

void TLAsyncRequest::setAnswerWaitLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(state_->mutex);
    state_->limit = limit;
}

std::chrono::milliseconds TLAsyncRequest::answerWaitLimit() const {
    std::lock_guard lock(state_->mutex);
    return state_->limit;
}

size_t TLAsyncRequest::pendingCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requestDict.size();
}

void TLAsyncRequest::POST(const std::string& url, const Value& parameters, DictCallback success,
                          DictCallback failure) {
    const double t1 = nowMillis();
    const std::string taskid = platform::makeUuidString();
    // Registered before the request leaves, so an answer that overtakes the reply is kept.
    state_->add(taskid);

    Dict parad = parameters.isDict() ? parameters : Dict::dict();
    parad.set("taskid", taskid);
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutSeconds = kCommandTimeoutSeconds;
    request.caFile = AppConfiguration::current().caFile;
    request.headers.set("Authorization", OVRequestEnvelope::kAuthorization);
    request.headers.set("Content-Type", "application/json");
    OVRequestEnvelope::addSessionCookie(request, true);
    request.body = Dict{{"parad", parad.toJson()}}.toJson();

    std::shared_ptr<State> state = state_;
    auto op = http_->HTTPRequestOperationWithRequest(
        std::move(request),
        [state, taskid, t1, success, failure](const HttpOperation&, const Value& object) {
            // An empty body is an empty reply; any other JSON that is no object is no reply.
            if (!object.isMissing() && !object.isDict()) {
                writeRecord(taskid, t1, nowMillis());
                state->remove(taskid);
                if (failure) {
                    failure(Dict{{"errorCode", platform::http_error::kBadServerResponse},
                                 {"errorMsg", "the service's reply is not a dictionary"}});
                }
                return;
            }
            Dict reply = object.isDict() ? object : Dict::dict();
            if (reply["errorCode"].integerValue() != 0) {
                state->remove(taskid);
                platform::dispatchMain([success, reply] {
                    if (success) success(reply);
                });
                return;
            }
            platform::dispatchGlobal([state, taskid, t1, success, failure] {
                bool abandoned = false;
                std::optional<Dict> answer = state->wait(taskid, &abandoned);
                if (abandoned) return;
                writeRecord(taskid, t1, nowMillis());
                if (answer) {
                    platform::console("得到push的消息了。。。 " + taskid +
                                      ", 消息内容: " + answer->describe());
                    platform::dispatchMain([success, answer = std::move(*answer)] {
                        if (success) success(answer);
                    });
                } else {
                    platform::console("超时了。。。 " + taskid);
                    platform::dispatchMain([failure] {
                        if (failure)
                            failure(Dict{{"errorCode", -1009}, {"errorMsg", kTimeoutMessage}});
                    });
                }
            });
        },
        [state, taskid, t1, failure](const HttpOperation&, const HttpError& error) {
            writeRecord(taskid, t1, nowMillis());
            state->remove(taskid);
            if (!failure) return;
            // A reply over the size limit is as unreadable as one that is not JSON at all,
            // and is told as the service's unknown error, like the other service requests.
            if (error.code == platform::http_error::kDataLengthExceedsMaximum) {
                failure(OVMonsterErrorUtility::createDefaultServerError());
                return;
            }
            failure(Dict{{"errorCode", error.code}, {"errorMsg", error.description}});
        });
    op->setResponseSerializer(ResponseSerializer::json({"text/html"}));
    http_->operationQueue().addOperation(op);
}
