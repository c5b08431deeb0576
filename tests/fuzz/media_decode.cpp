// What the engine's queues hand its decoders: H.264 access units and Opus packets as a
// camera sends them, split where the input says, through libavcodec and libopus and the
// conversion and copy code around them.

#include "engine/decoder/H264Decoder.h"
#include "engine/decoder/OpusAudio.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

struct Sink : TMediaSink {
    bool init() override { return true; }
    bool onMediaFrame(const Quillon_MediaFrame& frame) override {
        (void)frame;
        return true;
    }
    void uninit() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    fuzz::Input in(data, size);
    const bool video = in.takeBool();
    // Packets: a 16-bit length, then that many bytes, until the input ends.
    std::vector<std::vector<uint8_t>> packets;
    while (!in.empty() && packets.size() < 64) packets.push_back(in.takeBytes(in.take<uint16_t>()));
    if (video) {
        h264Decoder::initLibrary();
        h264Decoder decoder;
        Sink sink;
        decoder.setSink(&sink);
        if (!decoder.open()) return 0;
        uint32_t seq = 0;
        for (auto& p : packets) {
            comn::StreamPacket packet;
            packet.data = p.data();
            packet.size = static_cast<int32_t>(p.size());
            packet.mediaType = comn::kMediaH264;
            packet.seq = seq++;
            decoder.decode(packet);
        }
        decoder.close();
    } else {
        OpusAudioDecoder decoder;
        decoder.setParams(in.takeBool() ? 8000 : 48000, 1);
        for (auto& p : packets) {
            comn::StreamPacket packet, out;
            packet.data = p.data();
            packet.size = static_cast<int32_t>(p.size());
            packet.mediaType = comn::kMediaOpus;
            if (decoder.decode(packet, out) && (out.size < 0 || (out.size > 0 && !out.data)))
                __builtin_trap();
        }
    }
    return 0;
}
