// Cuts an H.264 Annex B byte stream at its start codes.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/decoder/ImsIOBuffer.h"

// One NAL unit, start code included.
struct NaluUnit {
    uint8_t* data = nullptr;   // first byte of the start code
    int32_t size = 0;          // up to the next start code, or to the end of the data
    uint8_t nalType = 0;       // header byte & 0x1F
    int32_t startCodeLen = 0;  // 3 or 4
    uint64_t timestamp = 0;
};

class NaluAnalyzerSink {
  public:
    virtual ~NaluAnalyzerSink() = default;
    virtual void onNalu(const NaluUnit& unit) = 0;
};

class NaluAnalyzer {
  public:
    NaluAnalyzer();
    NaluAnalyzer(const NaluAnalyzer&) = delete;
    NaluAnalyzer& operator=(const NaluAnalyzer&) = delete;

    // With emitLast, every call hands over all its units, the last one
    // reaching to the end of the data, and nothing carries over.
    void init(NaluAnalyzerSink* sink, bool emitLast);
    void reset();
    // True when at least one unit was handed to the sink.
    bool analyze(const uint8_t* bytes, uint64_t n, uint64_t timestamp);

    // Finds a start code at or after from that is followed by a header byte;
    // out.size receives its position.
    static bool findStartCode(uint8_t* bytes, uint64_t n, uint64_t from, NaluUnit& out);

    ImsIOBuffer& buffer() { return *buffer_; }

  private:
    void advance(uint64_t n);

    NaluAnalyzerSink* sink = nullptr;
    std::unique_ptr<ImsIOBuffer> buffer_;
    bool emitLast = false;
};
