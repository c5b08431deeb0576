#pragma once

// A simulated business service on 127.0.0.1 over https (certificate from the shared test
// CA), on a port the kernel picks. It checks the fixed Authorization header and the session
// cookie, decodes the request envelope {"parad": JSON text, "from"}, keeps accounts,
// sessions and cameras in memory and answers JSON declared "text/html", as the real one
// does. Tests script answers per path: an errorCode, a delay, a body that is not JSON, a
// wrong content type, a dropped connection. Its pool serves many requests at once.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/service/camera_model.h"

namespace sim {

inline constexpr const char* kServiceAuthorization = "Ysuqw: gyaaYfhna";

// A JPEG picture of a coloured scene, different for each variant: what a camera's alarm
// picture stands in for.
std::string sampleJpeg(int width, int height, int variant);

// One request, as the server saw it.
struct ServiceRequestRecord {
    std::string method;
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string cookieHeader;                                  // "" when none
    std::map<std::string, std::string> cookies;                // percent-decoded values
    std::string body;
    nlohmann::json envelope;  // the body as JSON (null when it is not)
    nlohmann::json parad;     // "parad" decoded (null when absent or not JSON)
    bool authorizationOk = false;

    // The last value of a header field, names compared without case; "" when absent.
    std::string header(const std::string& name) const;
    bool hasCookie(const std::string& name) const { return cookies.count(name) > 0; }
    std::string cookie(const std::string& name) const;
};

struct ServiceScript {
    // Answer {"errorCode": this, "errorMsg": errorMsg} in place of the path's own answer.
    std::optional<int> errorCode;
    std::string errorMsg = "scripted refusal";
    // Waits this long before answering (ends early when the server stops).
    double delaySeconds = 0;
    // Answers exactly these bytes (not JSON, "[]", "") in place of the JSON answer.
    std::optional<std::string> body;
    // Declares this content type in place of "text/html".
    std::optional<std::string> contentType;
    // Sends the header with a promised length, then closes the connection.
    bool drop = false;
    // Answers this many bytes of JSON blanks, made piece by piece as they go (never held
    // whole), declared with a Content-Length when `declareLength`, else sent chunked.
    std::optional<uint64_t> streamedBytes;
    bool declareLength = true;
    std::optional<int> httpStatus;
    // Edits the path's own answer before it is sent.
    std::function<void(nlohmann::json& reply)> editReply;
    // Runs on the server's thread before the answer is made, so a test can hold it back
    // while it looks at the client's waiting state.
    std::function<void()> beforeAnswer;
    int times = 1;  // how many requests it applies to; -1 for all
};

class ServiceServer {
  public:
    // Answers one path: gets the request and the account id of its session ("" for none),
    // returns the reply object.
    using Handler =
        std::function<nlohmann::json(const ServiceRequestRecord& request, const std::string& qid)>;

    struct Options {
        size_t threads = 32;
        bool https = true;
    };

    ServiceServer();
    explicit ServiceServer(Options options);
    ~ServiceServer();
    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

    bool start();
    void stop();
    int port() const;
    // "https://127.0.0.1:<port>", the base address paths are appended to.
    std::string baseURL() const;
    // The CA file that makes the server trusted.
    static std::string caFile();

    // "/app/login" accepts any non-empty q, t and qid unless a check is set.
    void setCredentialCheck(
        std::function<bool(const std::string& q, const std::string& t, const std::string& qid)>
            check);
    // The session id and push key of the account's live session.
    std::optional<std::string> sessionOf(const std::string& qid) const;
    std::optional<std::string> pushKeyOf(const std::string& qid) const;
    bool sessionAlive(const std::string& sid) const;
    // Forgets every session: the next request answers 442.
    void expireSessions();

    void addCamera(const std::string& qid, nlohmann::json camera);
    std::vector<nlohmann::json> cameras(const std::string& qid) const;
    // The cameras, events, public lists and commands of the accounts (paths without a
    // handler of their own are answered there).
    CameraModel& model();
    // The "/app/getNewApp" answer's members besides errorCode and errorMsg.
    void setVersionRecord(nlohmann::json record);
    // Adds or replaces the answer of one path. Paths without a handler answer 404 in JSON.
    void setHandler(const std::string& path, Handler handler);

    // The thumbnail picture, served as "image/jpeg" at "/thumb/<name>".
    std::string thumbnailURL(const std::string& name) const;
    const std::string& thumbnailBytes() const;

    // Applies to the next requests of `path` ("*" for any path).
    void script(const std::string& path, ServiceScript script);
    void clearScripts();

    std::vector<ServiceRequestRecord> requests() const;
    std::vector<ServiceRequestRecord> requests(const std::string& path) const;
    void clearRequests();
    // Waits until `count` requests of `path` ("*" for any) have arrived.
    bool waitForRequests(const std::string& path, size_t count, double timeoutSeconds) const;
    // The most requests handled at the same time so far.
    size_t peakConcurrency() const;
    // The bytes of streamed answers the connections took so far.
    uint64_t streamedBytesSent() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
