/*
 * Opens a film, decodes its pictures one ahead and converts the one on show to RGBA. Packets go
 * from libavformat into the codec, and decodeNext() leaves the next picture in `pending` with its
 * due time; advanceTo() swaps it into `shown` once it is due and decodes another. Conversion waits
 * until picture() asks for it, and its result is kept until another picture is taken. A seek lands
 * at or before the time wanted, so advanceTo() has to follow it to reach the picture due then.
 */
#include "platform/media/movie_decoder.h"

#include <cmath>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

// FFmpeg's objects are freed through a pointer to the pointer.
template <auto Free>
struct AvFree {
    template <class T>
    void operator()(T* p) const {
        // `p` is a local copy, so the null these functions write back lands there and not in the
        // unique_ptr.
        Free(&p);
    }
};
using FormatPtr = std::unique_ptr<AVFormatContext, AvFree<avformat_close_input>>;
using CodecPtr = std::unique_ptr<AVCodecContext, AvFree<avcodec_free_context>>;
using FramePtr = std::unique_ptr<AVFrame, AvFree<av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, AvFree<av_packet_free>>;

// The same bounds as any other picture we decode: a damaged header must not make us
// allocate gigabytes.
bool sizeAllowed(int w, int h) {
    // The area is worked out in 64 bits, so it cannot wrap round before it is compared.
    return w > 0 && h > 0 && w <= Image::kMaxSide && h <= Image::kMaxSide &&
           int64_t(w) * h <= Image::kMaxPixels;
}

// Returns false so that a caller can report and leave in one statement; with a null `error` the
// reason is dropped.
bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

}  // namespace

// `pending` and pendingTime count only while hasPending is true, `shown` and shownTime only while
// hasShown is. The frames themselves stay allocated and are reused from picture to picture.
struct MovieDecoder::Impl {
    std::filesystem::path path;
    FormatPtr format;
    CodecPtr codec;
    PacketPtr packet;
    FramePtr pending;  // decoded, not yet due
    FramePtr shown;    // taken last
    bool hasPending = false;
    bool hasShown = false;
    double pendingTime = 0;
    double shownTime = 0;
    int stream = -1;
    double timeBase = 0;  // seconds a tick
    double origin = 0;    // the container's start, seconds
    double frameStep = 0.04;
    double lastTime = -1;
    bool packetHeld = false;  // read, refused by a full decoder, to be sent again
    bool draining = false;
    SwsContext* sws = nullptr;
    ImagePtr picture;

    ~Impl() { sws_freeContext(sws); }

    bool openFile(std::string* error) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            return fail(error, "no movie at " + path.string());
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
            return fail(error, "cannot open the movie");
        // Owned only from here on: avformat_open_input frees the context itself when it fails.
        FormatPtr file(raw);
        if (avformat_find_stream_info(file.get(), nullptr) < 0)
            return fail(error, "cannot read the movie's streams");
        const AVCodec* decoder = nullptr;
        const int best = av_find_best_stream(file.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (best < 0 || !decoder) return fail(error, "the movie holds no picture it can decode");
        const AVStream* s = file->streams[best];
        if (s->time_base.num <= 0 || s->time_base.den <= 0)
            return fail(error, "the movie's pictures have no time base");
        CodecPtr context(avcodec_alloc_context3(decoder));
        if (!context || avcodec_parameters_to_context(context.get(), s->codecpar) < 0)
            return fail(error, "the movie's pictures cannot be decoded");
        // One thread: pictures come out as soon as their packet went in.
        context->thread_count = 1;
        if (avcodec_open2(context.get(), decoder, nullptr) < 0)
            return fail(error, "the movie's pictures cannot be decoded");
        timeBase = av_q2d(s->time_base);
        // start_time counts in units of AV_TIME_BASE, not in the stream's ticks: 1400000 gives an
        // origin of 1.4 s.
        origin = file->start_time != AV_NOPTS_VALUE ? double(file->start_time) / AV_TIME_BASE : 0;
        if (!std::isfinite(origin)) origin = 0;
        const AVRational rate = av_guess_frame_rate(file.get(), const_cast<AVStream*>(s), nullptr);
        // The step is the frame rate turned over, so 25/1 gives 0.04 s. It is used for pictures
        // that carry no timestamp.
        frameStep = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
        if (!(frameStep > 0 && frameStep < 10)) frameStep = 0.04;
        stream = best;
        // The members take the file and codec over only once the codec is open; a failure before
        // this closes both on return.
        format = std::move(file);
        codec = std::move(context);
        packet.reset(av_packet_alloc());
        pending.reset(av_frame_alloc());
        shown.reset(av_frame_alloc());
        if (!packet || !pending || !shown) return fail(error, "out of memory");
        // When seek() reopens the file, packetHeld may still be set from the old one. restart()
        // then unreferences the new, empty packet, which does no harm, and clears the flag.
        restart();
        return true;
    }

    // Forgets what was decoded before a jump. lastTime has to go back to -1, or timeOf() would
    // hold the pictures after a backward seek at the old, later time. `picture` may stay, since
    // picture() looks at hasShown first and the next picture taken clears it.
    void restart() {
        hasPending = false;
        hasShown = false;
        lastTime = -1;
        draining = false;
        if (packetHeld) av_packet_unref(packet.get());
        packetHeld = false;
    }

    // When a picture is due, in film time; kept in decoding order.
    double timeOf(const AVFrame* f) {
        // With ticks of 1/1000 s and an origin of 1.4, timestamp 1900 is due at 0.5 s. Without
        // timestamps the first picture gets -1 + 0.04, raised to 0, and the next 0.04. A time that
        // runs backwards is held at the one before, so due times do not decrease between restarts.
        const int64_t ts = f->best_effort_timestamp;
        double t = ts == AV_NOPTS_VALUE ? lastTime + frameStep : double(ts) * timeBase - origin;
        if (!std::isfinite(t) || t < lastTime) t = std::max(lastTime, 0.0);
        if (t < 0) t = 0;
        lastTime = t;
        return t;
    }

    // Decodes the next picture into `pending`; false once there are no more. Damaged
    // packets are skipped, as a player does.
    bool decodeNext() {
        // Cleared first, so that a false return leaves no picture waiting.
        hasPending = false;
        for (;;) {
            av_frame_unref(pending.get());
            const int got = avcodec_receive_frame(codec.get(), pending.get());
            if (got == 0) {
                // The size is checked for each picture, because it can change in the middle of a
                // stream.
                if (!sizeAllowed(pending->width, pending->height)) continue;
                pendingTime = timeOf(pending.get());
                hasPending = true;
                return true;
            }
            // Other errors, such as a decoder that wants more input, fall through to feed it
            // another packet. While draining there is nothing left to feed, so they end the film.
            if (got == AVERROR_EOF || draining) return false;
            if (!packetHeld) {
                if (av_read_frame(format.get(), packet.get()) < 0) {
                    // A read error is treated like the end of the file. The null packet makes the
                    // codec give out the pictures it still holds back.
                    draining = true;
                    avcodec_send_packet(codec.get(), nullptr);
                    continue;
                }
                if (packet->stream_index != stream) {
                    av_packet_unref(packet.get());
                    continue;
                }
            }
            const int sent = avcodec_send_packet(codec.get(), packet.get());
            // EAGAIN means the packet was not taken, so it is kept and sent again after the next
            // picture is received. After success or another error it is released, which is how a
            // damaged packet gets skipped.
            packetHeld = sent == AVERROR(EAGAIN);
            if (!packetHeld) av_packet_unref(packet.get());
        }
    }

    bool seek(double seconds) {
        // Film time goes back to the container's own time before it becomes ticks: 2 s with an
        // origin of 1.4 and ticks of 1/1000 s is about 3400.
        const double ticks = (std::max(seconds, 0.0) + origin) / timeBase;
        // Casting a double beyond the range of int64_t is undefined, so such a target becomes 0.
        const int64_t target = std::isfinite(ticks) && std::fabs(ticks) < 1e18 ? int64_t(ticks) : 0;
        if (av_seek_frame(format.get(), stream, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            // The codec still holds pictures from the old place, and may have been drained to its
            // end; without the flush it would not decode properly from the new one.
            avcodec_flush_buffers(codec.get());
            restart();
        } else {
            // A file that cannot seek is read again from its start.
            hasPending = false;
            format.reset();
            codec.reset();
            if (!openFile(nullptr)) return false;
        }
        // Still true when nothing decodes from here on; nextTime() is then empty.
        decodeNext();
        return true;
    }

    ImagePtr convert() {
        const AVFrame* f = shown.get();
        const int w = f->width, h = f->height;
        // Reuses the scaler while size and pixel format stay the same, and replaces it when a
        // picture differs.
        sws = sws_getCachedContext(sws, w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_RGBA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) return nullptr;
        // The matrix and range the picture declares.
        const int* matrix = sws_getCoefficients(
            f->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(f->colorspace));
        // The output is full range whatever the input is. Contrast and saturation are 16.16 fixed
        // point, so 1 << 16 leaves them unchanged.
        sws_setColorspaceDetails(sws, matrix, f->color_range == AVCOL_RANGE_JPEG ? 1 : 0, matrix, 1,
                                 0, 1 << 16, 1 << 16);
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
        int stride[4] = {w * 4, 0, 0, 0};
        if (sws_scale(sws, f->data, f->linesize, 0, h, dst, stride) != h) return nullptr;
        return Image::fromRgba(w, h, std::move(rgba));
    }
};

MovieDecoder::MovieDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MovieDecoder::~MovieDecoder() = default;

std::unique_ptr<MovieDecoder> MovieDecoder::open(const std::filesystem::path& path,
                                                 std::string* error) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    if (!impl->openFile(error)) return nullptr;
    // Decoding one picture now rejects a film whose streams look right but yield nothing, and
    // gives nextTime() a value from the start.
    if (!impl->decodeNext()) {
        fail(error, "no picture of the movie decodes");
        return nullptr;
    }
    return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(impl)));
}

bool MovieDecoder::advanceTo(double seconds) {
    Impl& d = *impl_;
    bool changed = false;
    // A picture due within a microsecond is due now: the clock and the film's ticks
    // round differently.
    while (d.hasPending && d.pendingTime <= seconds + 1e-6) {
        // Swapping avoids a copy; decodeNext() then releases the old picture and reuses its frame.
        // With pictures due at 0, 0.04 and 0.08, advancing to 0.05 takes the first two and leaves
        // the third pending. Pictures passed over this way are not converted.
        std::swap(d.shown, d.pending);
        d.shownTime = d.pendingTime;
        d.hasShown = true;
        d.picture.reset();
        changed = true;
        d.decodeNext();
    }
    return changed;
}

std::optional<double> MovieDecoder::nextTime() const {
    if (!impl_->hasPending) return std::nullopt;
    return impl_->pendingTime;
}

std::optional<double> MovieDecoder::shownTime() const {
    if (!impl_->hasShown) return std::nullopt;
    return impl_->shownTime;
}

ImagePtr MovieDecoder::picture() {
    if (!impl_->hasShown) return nullptr;
    // Converted once for each picture taken. A failed conversion leaves null here, so the next
    // call tries again.
    if (!impl_->picture) impl_->picture = impl_->convert();
    return impl_->picture;
}

bool MovieDecoder::seek(double seconds) {
    return impl_->seek(seconds);
}

ImagePtr firstMoviePicture(const std::filesystem::path& path, std::string* error) {
    auto decoder = MovieDecoder::open(path, error);
    if (!decoder) return nullptr;
    // Asking for the pending picture's own time takes it even when the film's first picture is due
    // later than 0.
    decoder->advanceTo(decoder->nextTime().value_or(0));
    auto picture = decoder->picture();
    if (!picture && error) *error = "the movie's first picture cannot be converted";
    return picture;
}

}  // namespace platform
