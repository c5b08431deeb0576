// The camera's H.264 stream: cut at its start codes in arbitrary pieces, each sequence
// parameter set read for the picture size.

#include "engine/decoder/NaluAnalyzer.h"
#include "engine/decoder/SpsParser.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

struct Sink : NaluAnalyzerSink {
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    void onNalu(const NaluUnit& unit) override {
        if (unit.size < 0 || unit.startCodeLen < 0 || unit.startCodeLen > unit.size)
            __builtin_trap();
        // Every byte of a unit is read, as the decoder queue copies it.
        volatile uint8_t sum = 0;
        for (int32_t i = 0; i < unit.size; ++i) sum = sum + unit.data[i];
        if (unit.nalType == 7 && unit.size > unit.startCodeLen + 1) {
            SpsInfo info;
            const int32_t header = unit.startCodeLen + 1;
            parseSps(unit.data + header, size_t(unit.size - header), info);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const bool emitLast = in.takeBool();
    const size_t piece = 1 + in.take<uint16_t>() % 4096;
    const auto stream = in.rest();
    // The parameter set reader on its own, on the raw bytes.
    SpsInfo info;
    parseSps(stream.data(), stream.size(), info);

    Sink sink;
    NaluAnalyzer analyzer;
    analyzer.init(&sink, emitLast);
    for (size_t at = 0; at < stream.size(); at += piece) {
        // Each piece in its own allocation, so a read past it is seen.
        std::vector<uint8_t> chunk(stream.begin() + at,
                                   stream.begin() + std::min(stream.size(), at + piece));
        analyzer.analyze(chunk.data(), chunk.size(), at);
    }
    return 0;
}
