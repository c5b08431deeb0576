// Growable byte buffer with a read and a write position.
#pragma once

#include <cstdint>

class ImsIOBuffer {
  public:
    ImsIOBuffer() = default;
    ~ImsIOBuffer();
    ImsIOBuffer(const ImsIOBuffer&) = delete;
    ImsIOBuffer& operator=(const ImsIOBuffer&) = delete;

    // Makes room for n more bytes after writePos; false only when memory runs out.
    bool expect(uint64_t n);
    uint64_t write(const uint8_t* data, uint64_t n);
    // Moves the unread bytes to the start of the storage.
    void moveData();

    uint8_t* bytes = nullptr;
    uint64_t capacity = 0;
    uint64_t readPos = 0;
    uint64_t writePos = 0;
    uint64_t growStep = 1024;
};
