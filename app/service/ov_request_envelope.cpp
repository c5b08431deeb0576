#include "app/service/ov_request_envelope.h"

#include <array>

#include "app/foundation/string_helpers.h"
#include "app/model/ov_user_info.h"
#include "app/service/app_configuration.h"
#include "platform/device/curl_support.h"
#include "platform/device/http_client.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr std::array<std::string_view, 7> kSecretKeys = {
    "sig", "signature", "playKey", "pushKey", "password", "passwd", "pwd"};

bool isSecret(std::string_view key) {
    for (auto k : kSecretKeys) {
        if (k == key) return true;
    }
    return false;
}

Value redacted(const Value& v) {
    if (v.isDict()) {
        Value out = Value::dict();
        for (const auto& [k, member] : v.members()) {
            out.set(k, isSecret(k) ? Value("<redacted>") : redacted(member));
        }
        return out;
    }
    if (v.isArray()) {
        Value out = Value::array();
        for (const auto& e : v.elements()) out.push(redacted(e));
        return out;
    }
    return v;
}

}  // namespace

Dict OVRequestEnvelope::parameters(const Value& parad, const std::string& taskid) {
    Dict p = parad.isDict() ? parad : Dict::dict();
    p.set("taskid", taskid);
    return p;
}

std::string OVRequestEnvelope::body(const Value& parameters) {
    Dict envelope = Dict::dict();
    envelope.set("parad", parameters.toJson());
    envelope.set("from", kFrom);
    return envelope.toJson();
}

std::string OVRequestEnvelope::sessionCookie(bool withSid) {
    OVUserInfo& user = OVUserInfo::sharedUser();
    std::string cookie = "q=" + AdditionsFunction::URLEncoded(user.q()) +
                         ";t=" + AdditionsFunction::URLEncoded(user.t()) +
                         ";qid=" + AdditionsFunction::URLEncoded(user.qid());
    if (withSid) cookie += ";sid=" + AdditionsFunction::URLEncoded(user.sid());
    return cookie;
}

void OVRequestEnvelope::addSessionCookie(platform::HttpRequest& request, bool withSid) {
    if (!platform::sameOrigin(request.url, AppConfiguration::current().serviceBaseURL)) return;
    request.headers.set("Cookie", sessionCookie(withSid));
}

std::string OVRedactedReply(const Value& reply) {
    return redacted(reply).describe();
}

std::string OVRedactedBody(std::string_view body) {
    if (auto parsed = Value::fromJson(body)) return OVRedactedReply(*parsed);
    for (auto k : kSecretKeys) {
        if (body.find(k) != std::string_view::npos) {
            return "<redacted, " + std::to_string(body.size()) + " bytes>";
        }
    }
    return platform::sanitizeUtf8(body);
}
