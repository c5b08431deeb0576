#pragma once

// A simulated push service on 127.0.0.1: the server-list service over HTTP and the push
// server over TCP, on ports the kernel picks. It speaks the protocol from the server's
// side with its own encoder: binds sessions (refusing ids it does not know), answers
// PINGs, sends MESSAGEs whose payloads are Base64 of AES-128-CBC JSON, and records ACKs.
// Tests script it to refuse a bind, stay silent, drop or reset connections, send odd
// bytes, split packages into 1-byte writes and fail or stall list fetches.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

enum class BindReply {
    Accept,            // "id:60002\nr:0"
    AcceptWithSuffix,  // "id:60002\nr:0\nextra=1"
    Refuse,            // "id:60002\nr:1"
    Silent,            // no answer at all
};

struct PushBindRecord {
    std::string body;     // as received
    std::string u;        // the "u" value, "<identifier>@60002"
    std::string ts;       // the "ts" value
    uint16_t length = 0;  // the length field
    bool bound = false;   // the connection was bound as `u` (accepted, session known)
};

struct PushListRequest {
    std::string product;
    std::string version;
};

class PushServer {
  public:
    PushServer();
    ~PushServer();
    PushServer(const PushServer&) = delete;
    PushServer& operator=(const PushServer&) = delete;

    // Starts both listeners; false when either could not.
    bool start();
    void stop();

    uint16_t port() const;
    uint16_t listPort() const;
    // Scheme and host of the list service, as the client is configured with it.
    std::string listBase() const;

    // ---- the list service ----
    // The body served; by default "127.0.0.1:<port>".
    void setListBody(std::string body);
    // The next k fetches get an HTTP error status (k < 0: all of them).
    void failNextListFetches(int k, int status = 503);
    // While set, fetches hang until it is cleared (or the server stops).
    void setListStall(bool stall);
    int listFetchCount() const;
    std::vector<PushListRequest> listRequests() const;

    // ---- the push server ----
    void setBindReply(BindReply reply);
    // Which session ids the server knows. When set, a BIND whose "u" is not a known id
    // with "@60002" is refused ("r:1") and the connection is bound to nobody, whatever
    // setBindReply says; unset, every id is known.
    void setSessionCheck(std::function<bool(const std::string& sid)> known);
    void setAnswerPings(bool answer);
    // Every package this server writes goes out one byte per write.
    void setSplitWrites(bool split);
    // The next k connections are closed right after their BIND is answered.
    void dropNextAfterBind(int k);

    int acceptedCount() const;    // connections accepted so far
    int openConnections() const;  // connections still open
    std::vector<PushBindRecord> binds() const;
    int pingCount() const;
    std::vector<std::string> acks() const;
    // Pumps nothing: waits on the server's own state until pred holds or the time is up.
    bool waitFor(const std::function<bool()>& pred, double timeoutSeconds = 5.0) const;

    // Bytes as they stand, to the newest open connection. False when none is open.
    bool sendRaw(const std::vector<uint8_t>& bytes);
    // A MESSAGE with these payloads, one record each, to the newest open connection.
    bool sendMessage(const std::string& id, const std::vector<std::string>& payloads);
    // Encrypts the message with `key` and sends it to every connection bound as
    // `identifier` (the session id). Returns the message id, none when nobody is bound.
    std::optional<std::string> pushMessage(const std::string& identifier,
                                           const nlohmann::json& message, const std::string& key);
    // Closes every open connection (an orderly close, or a reset).
    void dropConnections();
    void resetConnections();

    // ---- the server's own encoder ----
    static std::string encryptPayload(const std::string& text, const std::string& key);
    // A record: 12 bytes of zeros, the 32-bit length, the payload.
    static std::string encodeRecord(const std::string& payload);
    static std::vector<uint8_t> encodeMessage(const std::string& id, const std::string& records);
    static std::vector<uint8_t> encodeBindResult(const std::string& body);
    static std::vector<uint8_t> encodePong();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A listener on 127.0.0.1 whose accept queue is full and never drained: the kernel drops
// further SYNs, so a connect to port() hangs until it is given up.
class BlackHole {
  public:
    BlackHole();
    ~BlackHole();
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;
    uint16_t port() const { return port_; }
    bool ok() const { return port_ != 0; }

  private:
    int listener_ = -1;
    std::vector<int> fillers_;
    uint16_t port_ = 0;
};

}  // namespace sim
