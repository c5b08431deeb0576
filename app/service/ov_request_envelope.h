#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {
struct HttpRequest;
}

// The body every service POST carries: {"parad": the parameters as JSON text, "from"}.
struct OVRequestEnvelope {
    static constexpr const char* kFrom = "rud_udira_zez";
    static constexpr const char* kAuthorization = "Ysuqw: gyaaYfhna";

    // The caller's parameters (a dictionary, or nothing) with "taskid" set to `taskid`; a
    // "taskid" of the caller's is replaced.
    static platform::Dict parameters(const platform::Value& parad, const std::string& taskid);
    // The compact JSON envelope of a parameter object.
    static std::string body(const platform::Value& parameters);
    // "q=..;t=..;qid=..;sid=.." from the session record, each value percent-encoded; without
    // the sid part for the service login.
    static std::string sessionCookie(bool withSid);
    // Sets that cookie on `request` when its address is on the service's own host (scheme,
    // host and port as configured); any other host (a picture host a reply names) gets the
    // request without it. Every request that may carry the session goes through here.
    static void addSessionCookie(platform::HttpRequest& request, bool withSid);
};

// Texts of service replies for the logs, with the play key, signature, push key and
// passwords they may carry replaced by "<redacted>".
std::string OVRedactedReply(const platform::Value& reply);
// The same for a raw body: a JSON one is redacted member by member; any other that names a
// secret is given only by its length.
std::string OVRedactedBody(std::string_view body);
