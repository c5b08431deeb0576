// H.264 decoding of whole access units, one picture per packet, and BMP
// snapshots of the last decoded picture.
#pragma once

#include <cstdint>

#include "engine/comn/StreamPacket.h"
#include "engine/comn/Sync.h"
#include "engine/decoder/MediaSink.h"

struct AVCodecContext;
struct AVCodec;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class h264Decoder {
  public:
    h264Decoder();
    ~h264Decoder();
    h264Decoder(const h264Decoder&) = delete;
    h264Decoder& operator=(const h264Decoder&) = delete;

    // The codec library needs no registration any more, but the engine keeps
    // the start-up step: open() refuses until it has run.
    static void initLibrary();
    static bool libraryReady();

    bool open();
    bool isOpen() const { return codec != nullptr; }
    void close();

    // Decodes one access unit; each picture it yields goes to the sink.
    // Returns 0, or a negative codec error.
    int decode(const comn::StreamPacket& packet);
    // Forgets buffered pictures and the last one; false when not open.
    bool flush();
    // Writes the last decoded picture as a 32-bit BMP file.
    bool snapshot(const char* path);

    void setSink(TMediaSink* s) { sink = s; }
    int32_t frameCount();

  private:
    void closeLocked();
    void deliver(const comn::StreamPacket& packet);
    const AVFrame* asI420(const AVFrame* picture);

    AVCodecContext* context = nullptr;
    const AVCodec* codec = nullptr;
    AVFrame* frame = nullptr;     // the last decoded picture, kept for snapshots
    AVFrame* received = nullptr;  // where the codec hands out the next one
    AVPacket* packet_ = nullptr;
    int32_t m_frameCount = 0;
    TMediaSink* sink = nullptr;
    comn::CriticalSection mutex;

    // Pictures that are not 8-bit 4:2:0 are converted before queueing.
    SwsContext* toI420 = nullptr;
    AVFrame* converted = nullptr;
};
