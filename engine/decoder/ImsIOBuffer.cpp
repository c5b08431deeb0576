#include "engine/decoder/ImsIOBuffer.h"

#include <cstdlib>
#include <cstring>

ImsIOBuffer::~ImsIOBuffer() {
    std::free(bytes);
}

bool ImsIOBuffer::expect(uint64_t n) {
    if (n == 0 || capacity >= writePos + n) return true;
    if (bytes == nullptr) {
        bytes = static_cast<uint8_t*>(std::calloc(n, 1));
        if (bytes == nullptr) return false;
        capacity = n;
        readPos = writePos = 0;
        return true;
    }
    if (capacity >= writePos + n - readPos) {
        moveData();
        return true;
    }
    const uint64_t grown = n + writePos + growStep;
    auto* fresh = static_cast<uint8_t*>(std::calloc(grown, 1));
    if (fresh == nullptr) return false;
    std::memcpy(fresh, bytes + readPos, writePos - readPos);
    std::free(bytes);
    bytes = fresh;
    capacity = grown;
    writePos -= readPos;
    readPos = 0;
    return true;
}

uint64_t ImsIOBuffer::write(const uint8_t* data, uint64_t n) {
    if (data == nullptr || n == 0) return 0;
    if (!expect(n)) return 0;
    std::memcpy(bytes + writePos, data, n);
    writePos += n;
    return n;
}

void ImsIOBuffer::moveData() {
    if (bytes == nullptr || readPos == 0) return;
    const uint64_t unread = writePos - readPos;
    // Pieces no longer than the gap never overlap their destination.
    for (uint64_t done = 0; done < unread;) {
        const uint64_t piece = unread - done < readPos ? unread - done : readPos;
        std::memcpy(bytes + done, bytes + readPos + done, piece);
        done += piece;
    }
    readPos = 0;
    writePos = unread;
}
