#pragma once

// The push channel's wire format: the server list, and the framed packages spoken with
// one push server (a 4-byte header of version and operation, then whatever that
// operation carries). Everything here is pure; the loop that drives it is push_engine.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace push {

constexpr uint16_t kVersion = 5;
constexpr int kProduct = 60002;
constexpr uint64_t kMaxMessageSize = 0x400000;  // a whole MESSAGE package, header included
constexpr size_t kInitialBufferSize = 8192;

enum Operation : uint16_t {
    kPing = 0,
    kPong = 1,
    kBind = 2,
    kMessage = 3,
    kAck = 4,
    kBindResult = 6,
};

// ---- server list ----

// Splits a list body at line feeds; the text after the last one is an entry too, and
// adjacent repeats count once.
std::vector<std::string> parseServerList(std::string_view body);

struct ServerAddress {
    std::string host;  // a dotted IPv4 address, used as it stands
    uint16_t port = 80;
};
// "a.b.c.d[:port]": the text before the first colon is the address; the port is read
// from the leading digits after it and taken as 16 bits.
ServerAddress splitServerEntry(std::string_view entry);

// "<base>/list/get?product=60002&version=1"; the address is made in 256 bytes, as
// the servers have always seen it, so a longer base is cut there.
std::string serverListAddress(std::string_view base);

// ---- packages the phone sends ----

std::vector<uint8_t> push_build_ping();
// The pairs joined as "key:value" by line feeds, in key order, no final line feed.
std::vector<uint8_t> push_build_bind(const std::map<std::string, std::string>& pairs);
// ts = microseconds since 1970, u = "<identifier>@60002".
std::vector<uint8_t> push_build_bind(std::string_view identifier, int64_t microseconds);
// Empty when the id cannot be framed (longer than 65,535 bytes).
std::vector<uint8_t> push_build_ack(const uint8_t* id, size_t length);
inline std::vector<uint8_t> push_build_ack(std::string_view id) {
    return push_build_ack(reinterpret_cast<const uint8_t*>(id.data()), id.size());
}

// ---- packages the server sends ----

// Accepted when the body begins with "id:60002\nr:0"; more may follow.
bool bindAccepted(std::string_view body);
std::string expectedBindResult();

struct RecordSpan {
    size_t offset;  // of the payload, from the start of the records
    size_t length;
};
// The records one after another: 12 bytes the phone does not read, a 32-bit length N,
// N payload bytes. The walk stops at the first record that would end past `size`.
std::vector<RecordSpan> walkRecords(const uint8_t* records, size_t size);

struct Package {
    enum class Kind { Pong, BindResult, Message, Error };
    Kind kind = Kind::Error;
    std::string bindBody;               // BindResult
    bool bindOk = false;                // BindResult
    std::string messageId;              // Message, raw bytes
    std::vector<std::string> payloads;  // Message: the records that lie wholly inside
};

// Reads packages in stages (header; length; body or id; records length; records) from
// whatever arrives, so any chunking gives the same packages. The caller writes into
// writePtr() at most wanted() bytes and commits what it wrote; the buffer has grown
// to hold the stage before writePtr() is handed out.
class PackageReader {
  public:
    using Log = std::function<void(const std::string&)>;
    explicit PackageReader(Log log = {}, size_t initialCapacity = kInitialBufferSize);

    size_t wanted() const;
    uint8_t* writePtr();
    // Takes `n` newly written bytes (n <= wanted()). True when a package is complete or
    // the stream is broken; then result() tells which, and the next call starts over.
    bool commit(size_t n);
    const Package& result() const { return result_; }
    bool broken() const { return broken_; }
    size_t capacity() const { return buffer_.size(); }

    // Test and tool helper: feeds bytes in any chunking, collecting complete packages;
    // stops at the first error (which is the last element).
    void feed(const uint8_t* data, size_t n, std::vector<Package>& out);

  private:
    enum class Stage { Header, Length, Body, RecordsLength, Records };
    void log(const std::string& text) const;
    bool grow(uint64_t needed);
    bool fail(std::string text);
    bool finish(Package p);
    void beginStage(Stage s, uint64_t size);
    bool stageDone();

    Log log_;
    std::vector<uint8_t> buffer_;
    Stage stage_ = Stage::Header;
    uint64_t stageStart_ = 0;  // offset of the stage in the buffer
    uint64_t stageSize_ = 4;
    uint64_t filled_ = 0;  // bytes of the stage read so far
    uint16_t operation_ = 0;
    uint64_t idLength_ = 0;
    Package result_;
    bool done_ = false;
    bool broken_ = false;
};

// Console texts the loop and the reader write (standard output by default).
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace push
