#include "app/messages/push_wire.h"

#include <cstdarg>
#include <cstdio>

namespace push {

namespace {

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

std::vector<uint8_t> header(uint16_t operation) {
    std::vector<uint8_t> out;
    put16(out, kVersion);
    put16(out, operation);
    return out;
}

}  // namespace

std::string formatText(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::vector<std::string> parseServerList(std::string_view body) {
    std::vector<std::string> entries;
    size_t pos = 0;
    while (true) {
        size_t lf = body.find('\n', pos);
        std::string_view entry =
            body.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        if (entries.empty() || entries.back() != entry) entries.emplace_back(entry);
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }
    return entries;
}

ServerAddress splitServerEntry(std::string_view entry) {
    ServerAddress out;
    size_t colon = entry.find(':');
    out.host = std::string(entry.substr(0, colon));
    if (colon == std::string_view::npos) return out;
    uint32_t port = 0;
    for (size_t i = colon + 1; i < entry.size() && entry[i] >= '0' && entry[i] <= '9'; ++i) {
        port = (port * 10 + static_cast<uint32_t>(entry[i] - '0')) & 0xFFFF;
    }
    out.port = static_cast<uint16_t>(port);
    return out;
}

std::string serverListAddress(std::string_view base) {
    char buffer[256];
    std::string b(base);
    std::snprintf(buffer, sizeof buffer, "%s/list/get?product=%s&version=1", b.c_str(), "60002");
    return buffer;
}

std::vector<uint8_t> push_build_ping() {
    return header(kPing);
}

std::vector<uint8_t> push_build_bind(const std::map<std::string, std::string>& pairs) {
    std::string body;
    for (const auto& [key, value] : pairs) {
        if (!body.empty()) body += '\n';
        body += key;
        body += ':';
        body += value;
    }
    if (body.size() > 0xFFFF) return {};
    auto out = header(kBind);
    put16(out, static_cast<uint16_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> push_build_bind(std::string_view identifier, int64_t microseconds) {
    std::map<std::string, std::string> pairs;
    pairs["ts"] = std::to_string(microseconds);
    pairs["u"] = std::string(identifier) + "@" + std::to_string(kProduct);
    return push_build_bind(pairs);
}

std::vector<uint8_t> push_build_ack(const uint8_t* id, size_t length) {
    if (length > 0xFFFF) return {};
    auto out = header(kAck);
    put16(out, static_cast<uint16_t>(length));
    out.insert(out.end(), id, id + length);
    return out;
}

std::string expectedBindResult() {
    return formatText("id:%d\nr:0", kProduct);
}

bool bindAccepted(std::string_view body) {
    std::string expected = expectedBindResult();
    return body.substr(0, expected.size()) == expected;
}

std::vector<RecordSpan> walkRecords(const uint8_t* records, size_t size) {
    std::vector<RecordSpan> spans;
    uint64_t pos = 0;
    while (pos + 16 <= size) {
        uint64_t n = be32(records + pos + 12);
        uint64_t end = pos + 16 + n;
        if (end > size) break;
        spans.push_back({static_cast<size_t>(pos + 16), static_cast<size_t>(n)});
        pos = end;
    }
    return spans;
}

// ---- PackageReader ----

PackageReader::PackageReader(Log log, size_t initialCapacity)
    : log_(std::move(log)), buffer_(initialCapacity < 16 ? 16 : initialCapacity) {}

void PackageReader::log(const std::string& text) const {
    if (log_) log_(text);
}

size_t PackageReader::wanted() const {
    if (broken_) return 0;
    return static_cast<size_t>(stageSize_ - filled_);
}

uint8_t* PackageReader::writePtr() {
    return buffer_.data() + stageStart_ + filled_;
}

bool PackageReader::grow(uint64_t needed) {
    if (needed <= buffer_.size()) return true;
    log(formatText("buffer not enough, resize from %d to %d\n", static_cast<int>(buffer_.size()),
                   static_cast<int>(needed)));
    buffer_.resize(static_cast<size_t>(needed));
    return true;
}

bool PackageReader::fail(std::string text) {
    log(text);
    broken_ = true;
    result_ = Package{};
    result_.kind = Package::Kind::Error;
    return true;
}

bool PackageReader::finish(Package p) {
    result_ = std::move(p);
    stage_ = Stage::Header;
    stageStart_ = 0;
    stageSize_ = 4;
    filled_ = 0;
    return true;
}

void PackageReader::beginStage(Stage s, uint64_t size) {
    stage_ = s;
    stageStart_ += stageSize_;
    stageSize_ = size;
    filled_ = 0;
}

bool PackageReader::commit(size_t n) {
    if (broken_) return true;
    if (n > wanted()) n = wanted();
    filled_ += n;
    if (stage_ == Stage::Header || stage_ == Stage::Length || stage_ == Stage::RecordsLength) {
        log(formatText("recv %d bytes\n", static_cast<int>(n)));
    }
    if (filled_ < stageSize_) return false;
    return stageDone();
}

// The current stage is complete: act on it and set up the next one. Stages of size 0
// complete at once.
bool PackageReader::stageDone() {
    const uint8_t* b = buffer_.data();
    switch (stage_) {
        case Stage::Header: {
            uint16_t version = be16(b);
            operation_ = be16(b + 2);
            if (version != kVersion) {
                return fail(formatText("error join response, version: %d, operation: %d\n", version,
                                       operation_));
            }
            if (operation_ == kPong) {
                log("recv PONG package");
                Package p;
                p.kind = Package::Kind::Pong;
                return finish(std::move(p));
            }
            if (operation_ == kMessage) {
                log("recv MESSAGE package");
            } else if (operation_ == kBindResult) {
                log("recv BINDRE package");
            } else {
                return fail(formatText("unsupported operation: %d\n", operation_));
            }
            beginStage(Stage::Length, 2);
            return false;
        }
        case Stage::Length: {
            idLength_ = be16(b + 4);
            // The id is followed by the 4-byte records length; room for both now.
            grow(6 + idLength_ + (operation_ == kMessage ? 4 : 0));
            beginStage(Stage::Body, idLength_);
            if (idLength_ == 0) return stageDone();
            return false;
        }
        case Stage::Body: {
            std::string bytes(reinterpret_cast<const char*>(b + 6), static_cast<size_t>(idLength_));
            if (operation_ == kBindResult) {
                log(formatText("bind result %s\n", bytes.c_str()));
                Package p;
                p.kind = Package::Kind::BindResult;
                p.bindOk = bindAccepted(bytes);
                p.bindBody = std::move(bytes);
                return finish(std::move(p));
            }
            beginStage(Stage::RecordsLength, 4);
            return false;
        }
        case Stage::RecordsLength: {
            uint64_t recordsLength = be32(b + 6 + idLength_);
            uint64_t total = 10 + idLength_ + recordsLength;
            if (total > kMaxMessageSize) return fail("recv toooooo long");
            grow(total);
            beginStage(Stage::Records, recordsLength);
            if (recordsLength == 0) return stageDone();
            return false;
        }
        case Stage::Records: {
            b = buffer_.data();
            Package p;
            p.kind = Package::Kind::Message;
            p.messageId.assign(reinterpret_cast<const char*>(b + 6),
                               static_cast<size_t>(idLength_));
            const uint8_t* records = b + stageStart_;
            for (const RecordSpan& r : walkRecords(records, static_cast<size_t>(stageSize_))) {
                p.payloads.emplace_back(reinterpret_cast<const char*>(records + r.offset),
                                        r.length);
            }
            return finish(std::move(p));
        }
    }
    return false;
}

void PackageReader::feed(const uint8_t* data, size_t n, std::vector<Package>& out) {
    while (n > 0 && !broken_) {
        size_t take = std::min(n, wanted());
        std::copy(data, data + take, writePtr());
        data += take;
        n -= take;
        if (commit(take)) {
            out.push_back(result_);
            if (broken_) return;
        }
    }
}

}  // namespace push
