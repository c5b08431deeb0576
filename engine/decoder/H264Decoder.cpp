#include "engine/decoder/H264Decoder.h"

#include <atomic>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "engine/decoder/BmpFile.h"

namespace {

std::atomic<bool> libraryInitialised{false};

bool isFullRange(const AVFrame* picture) {
    switch (picture->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return picture->color_range == AVCOL_RANGE_JPEG;
    }
}

// The scaler takes the range from its colour details; handing it the
// deprecated full-range formats only earns a warning.
AVPixelFormat withoutRange(int format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        default:
            return static_cast<AVPixelFormat>(format);
    }
}

// Matrix and range of the source picture, as the picture itself declares them.
void describeSource(SwsContext* sws, const AVFrame* picture, int dstRange) {
    const int* matrix = sws_getCoefficients(picture->colorspace);
    sws_setColorspaceDetails(sws, matrix, isFullRange(picture) ? 1 : 0, matrix, dstRange, 0,
                             1 << 16, 1 << 16);
}

}  // namespace

h264Decoder::h264Decoder() = default;

h264Decoder::~h264Decoder() {
    close();
}

void h264Decoder::initLibrary() {
    libraryInitialised.store(true);
}

bool h264Decoder::libraryReady() {
    return libraryInitialised.load();
}

bool h264Decoder::open() {
    comn::AutoCritSec lock(mutex);
    if (codec != nullptr) return true;
    const AVCodec* found = libraryReady() ? avcodec_find_decoder(AV_CODEC_ID_H264) : nullptr;
    if (found == nullptr) {
        printf("avcodec_find_decoder fail\n");
        return false;
    }
    context = avcodec_alloc_context3(found);
    if (context == nullptr) {
        printf("avcodec_alloc_context3 fail\n");
        return false;
    }
    // One thread and no output delay: each access unit gives its picture at
    // once, which the pacing and the -999 messages rely on.
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(context, found, nullptr) < 0) {
        avcodec_free_context(&context);
        return false;
    }
    frame = av_frame_alloc();
    received = av_frame_alloc();
    converted = av_frame_alloc();
    packet_ = av_packet_alloc();
    codec = found;
    if (frame == nullptr || received == nullptr || converted == nullptr || packet_ == nullptr) {
        printf("avcodec_alloc_frame fail\n");
        closeLocked();
        return false;
    }
    return true;
}

void h264Decoder::close() {
    comn::AutoCritSec lock(mutex);
    closeLocked();
}

void h264Decoder::closeLocked() {
    if (context != nullptr) avcodec_free_context(&context);
    av_frame_free(&frame);
    av_frame_free(&received);
    av_frame_free(&converted);
    av_packet_free(&packet_);
    sws_freeContext(toI420);
    toI420 = nullptr;
    codec = nullptr;
    m_frameCount = 0;
}

int h264Decoder::decode(const comn::StreamPacket& packet) {
    comn::AutoCritSec lock(mutex);
    if (context == nullptr) return -1;
    // An empty packet would put the codec into draining mode for good.
    if (packet.data == nullptr || packet.size <= 0) return -1;

    packet_->data = packet.data;
    packet_->size = packet.size;
    int rc = avcodec_send_packet(context, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    if (rc < 0 && rc != AVERROR(EAGAIN)) return rc;

    while ((rc = avcodec_receive_frame(context, received)) >= 0) {
        av_frame_unref(frame);
        av_frame_move_ref(frame, received);
        ++m_frameCount;
        deliver(packet);
    }
    return rc == AVERROR(EAGAIN) ? 0 : rc;
}

void h264Decoder::deliver(const comn::StreamPacket& packet) {
    if (sink == nullptr) return;
    const AVFrame* picture = asI420(frame);
    if (picture == nullptr) return;
    // A reference of our own keeps the planes for a sink that copies later;
    // the decoder never writes into a frame it has handed out.
    AVFrame* kept = av_frame_clone(picture);
    comn::PictureHold hold;
    if (kept != nullptr) {
        hold = comn::PictureHold(kept, [](void* owner) {
            auto* f = static_cast<AVFrame*>(owner);
            av_frame_free(&f);
        });
    }
    Quillon_MediaFrame out{};
    for (int i = 0; i < 3; ++i) {
        out.plane[i] = picture->data[i];
        out.stride[i] = picture->linesize[i];
    }
    // The size of the picture itself: the context may already describe the
    // next stream while the last picture of the old one comes out.
    out.width = picture->width;
    out.height = picture->height;
    out.frameType = 2;
    out.timestamp = static_cast<uint64_t>(packet.timestamp);
    out.reserved = 0;
    out.seq = static_cast<int32_t>(packet.seq);
    if (hold.held()) {
        sink->onHeldMediaFrame(out, hold);
    } else {
        sink->onMediaFrame(out);
    }
}

const AVFrame* h264Decoder::asI420(const AVFrame* picture) {
    if (picture->format == AV_PIX_FMT_YUV420P || picture->format == AV_PIX_FMT_YUVJ420P) {
        return picture;
    }
    // 4:2:2, 4:4:4, high bit depth or grey: the picture queue stores 8-bit
    // 4:2:0 only, so convert rather than copy planes of another shape.
    const int w = picture->width;
    const int h = picture->height;
    toI420 = sws_getCachedContext(toI420, w, h, withoutRange(picture->format), w, h,
                                  AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (toI420 == nullptr) return nullptr;
    const int fullRange = isFullRange(picture) ? 1 : 0;
    describeSource(toI420, picture, fullRange);

    // A queued picture may still hold the last conversion: write a new one.
    if (converted->width != w || converted->height != h || converted->data[0] == nullptr ||
        !av_frame_is_writable(converted)) {
        av_frame_unref(converted);
        converted->format = AV_PIX_FMT_YUV420P;
        converted->width = w;
        converted->height = h;
        if (av_frame_get_buffer(converted, 0) < 0) return nullptr;
    }
    sws_scale(toI420, picture->data, picture->linesize, 0, h, converted->data, converted->linesize);
    return converted;
}

bool h264Decoder::flush() {
    comn::AutoCritSec lock(mutex);
    m_frameCount = 0;
    if (context == nullptr) return false;
    avcodec_flush_buffers(context);
    av_frame_unref(frame);
    return true;
}

int32_t h264Decoder::frameCount() {
    comn::AutoCritSec lock(mutex);
    return m_frameCount;
}

bool h264Decoder::snapshot(const char* path) {
    if (path == nullptr) {
        printf("H264Decode path is null\n");
        return false;
    }
    comn::AutoCritSec lock(mutex);
    if (m_frameCount == 0 || frame == nullptr || frame->data[0] == nullptr) {
        printf("H264Decode m_frameCount null\n");
        return false;
    }
    // Size and format of the picture itself, not of the codec context.
    const int w = frame->width;
    const int h = frame->height;
    if (w <= 0 || h <= 0) return false;

    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    auto* bgra = static_cast<uint8_t*>(av_malloc(bytes));
    SwsContext* sws = sws_getContext(w, h, withoutRange(frame->format), w, h, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    bool ok = false;
    if (bgra != nullptr && sws != nullptr) {
        describeSource(sws, frame, 1);
        uint8_t* dst[4] = {bgra, nullptr, nullptr, nullptr};
        int dstStride[4] = {w * 4, 0, 0, 0};
        if (sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride) == h) {
            ok = writeBmpFile(path, bgra, w, h);
        }
    }
    sws_freeContext(sws);
    av_free(bgra);
    return ok;
}
