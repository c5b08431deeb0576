#include "engine/decoder/NaluAnalyzer.h"

NaluAnalyzer::NaluAnalyzer() : buffer_(std::make_unique<ImsIOBuffer>()) {
    buffer_->expect(512000);
}

void NaluAnalyzer::init(NaluAnalyzerSink* s, bool last) {
    sink = s;
    emitLast = last;
}

void NaluAnalyzer::reset() {
    buffer_->readPos = buffer_->writePos = 0;
}

void NaluAnalyzer::advance(uint64_t n) {
    ImsIOBuffer& b = *buffer_;
    if (b.writePos - b.readPos < n) return;
    b.readPos += n;
    if (b.readPos == b.writePos) reset();
}

bool NaluAnalyzer::findStartCode(uint8_t* bytes, uint64_t n, uint64_t from, NaluUnit& out) {
    if (bytes == nullptr || n < 3 || from > n || n - from < 3) return false;
    for (uint64_t a = from; a < n - 3; ++a) {
        if (bytes[a] != 0 || bytes[a + 1] != 0) continue;
        int codeLen = 0;
        if (bytes[a + 2] == 1) {
            codeLen = 3;
        } else if (bytes[a + 2] == 0 && bytes[a + 3] == 1 && a + 4 < n) {
            codeLen = 4;
        }
        if (codeLen == 0) continue;
        out.data = bytes + a;
        out.size = static_cast<int32_t>(a);
        out.startCodeLen = codeLen;
        out.nalType = bytes[a + codeLen] & 0x1F;
        return true;
    }
    return false;
}

bool NaluAnalyzer::analyze(const uint8_t* bytes, uint64_t n, uint64_t timestamp) {
    if (n == 0 || buffer_->write(bytes, n) != n) return false;
    ImsIOBuffer& b = *buffer_;

    NaluUnit current;
    if (!findStartCode(b.bytes + b.readPos, b.writePos - b.readPos, 0, current)) {
        reset();
        return false;
    }
    // Bytes before the first start code belong to no unit.
    advance(static_cast<uint64_t>(current.size));

    bool handed = false;
    for (;;) {
        uint8_t* s = b.bytes + b.readPos;
        const uint64_t unread = b.writePos - b.readPos;
        current.data = s;
        NaluUnit next;
        if (findStartCode(s, unread, static_cast<uint64_t>(current.startCodeLen), next)) {
            current.size = next.size;
            current.timestamp = timestamp;
            if (sink != nullptr) sink->onNalu(current);
            handed = true;
            advance(static_cast<uint64_t>(next.size));
            current = next;
            continue;
        }
        if (!emitLast || unread == 0) return handed;
        current.size = static_cast<int32_t>(unread);
        current.timestamp = timestamp;
        if (sink != nullptr) sink->onNalu(current);
        reset();
        return true;
    }
}
