#include "engine/decoder/MP4Recorder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "engine/comn/MemArena.h"
#include "engine/quillon.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace {

constexpr AVRational kVideoTicks{1, MP4Recorder::kVideoTimeScale};
constexpr AVRational kAudioTicks{1, MP4Recorder::kAudioRate};
// A first sample's duration when nothing follows it: one picture at 25/s.
constexpr int64_t kDefaultVideoDuration = MP4Recorder::kVideoTimeScale / 25;
constexpr int64_t kVideoTicksPerMs = MP4Recorder::kVideoTimeScale / 1000;
constexpr int64_t kAudioTicksPerMs = MP4Recorder::kAudioRate / 1000;
// The longest step from one sample of a track to the next that an MP4 file holds.
constexpr int64_t kMaxStep = INT32_MAX;

// Ticks (perMs a millisecond) from start to time, the camera's milliseconds; none when
// 64 bits cannot hold them.
std::optional<int64_t> ticksBetween(int64_t start, int64_t time, int64_t perMs) {
    int64_t ms = 0;
    int64_t ticks = 0;
    if (__builtin_sub_overflow(time, start, &ms) || __builtin_mul_overflow(ms, perMs, &ticks)) {
        return std::nullopt;
    }
    return ticks;
}

bool isVideo(const comn::StreamPacket& p) {
    return p.mediaType == comn::kMediaH264;
}

// The avcC record of one SPS and one PPS, with 4-byte sample lengths.
std::vector<uint8_t> makeAvcC(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps) {
    std::vector<uint8_t> out;
    out.reserve(11 + sps.size() + pps.size());
    out.push_back(1);       // configuration version
    out.push_back(sps[1]);  // profile
    out.push_back(sps[2]);  // profile compatibility
    out.push_back(sps[3]);  // level
    out.push_back(0xFF);    // length field size minus one: 3
    out.push_back(0xE1);    // one SPS
    out.push_back(static_cast<uint8_t>(sps.size() >> 8));
    out.push_back(static_cast<uint8_t>(sps.size()));
    out.insert(out.end(), sps.begin(), sps.end());
    out.push_back(1);  // one PPS
    out.push_back(static_cast<uint8_t>(pps.size() >> 8));
    out.push_back(static_cast<uint8_t>(pps.size()));
    out.insert(out.end(), pps.begin(), pps.end());
    return out;
}

// Extradata the codec parameters own (libavformat frees it with them).
bool setExtradata(AVCodecParameters* par, const uint8_t* bytes, size_t n) {
    par->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return false;
    std::memcpy(par->extradata, bytes, n);
    par->extradata_size = static_cast<int>(n);
    return true;
}

}  // namespace

MP4Recorder::MP4Recorder(RecordNotify notify) : notify_(std::move(notify)) {}

MP4Recorder::~MP4Recorder() {
    comn::Thread::stop();
    comn::AutoCritSec lock(mutex);
    if (file != nullptr) close();
}

bool MP4Recorder::open(int trackMask, const char* path) {
    comn::AutoCritSec lock(mutex);
    if (isRunning() || file != nullptr) return false;
    freeMedia();
    videoCount_ = 0;
    m_track = trackMask;
    path_ = path != nullptr ? path : "";
    const char* name = path_.c_str();

    if (!comn::CMemQueue::init(kQueueBytes)) {
        printf("init,open:%s m_track:%d fail\n", name, trackMask);
        return false;
    }
    if ((trackMask & 1) != 0) {
        m_pVideoTempBuffer.reset(new (std::nothrow) uint8_t[kSampleBytes]);
        if (!m_pVideoTempBuffer) {
            printf("m_pVideoTempBuffer,open:%s m_track:%d fail\n", name, trackMask);
            close();
            return false;
        }
    }
    if ((trackMask & 2) != 0) {
        m_pDecoder.reset(new (std::nothrow) OpusAudioDecoder());
        if (!m_pDecoder) {
            printf("m_pDecoder,open:%s m_track:%d fail\n", name, trackMask);
            close();
            return false;
        }
        m_pDecoder->setParams(kAudioRate, kAudioChannels);
        aacOutput.assign(kAacOutputBytes, 0);
        if (converter.createCoverter(kAudioRate, kAudioChannels) < 0) {
            printf("createCoverter,open:%s m_track:%d fail\n", name, trackMask);
            close();
            return false;
        }
    }
    // The file is made last, so that no failure above leaves one behind.
    avPacket = av_packet_alloc();
    if (path_.empty() || avPacket == nullptr ||
        avformat_alloc_output_context2(&file, nullptr, "mp4", name) < 0 || file == nullptr ||
        avio_open(&file->pb, name, AVIO_FLAG_WRITE) < 0) {
        printf("MP4Create,open:%s m_track:%d fail\n", name, trackMask);
        if (file != nullptr) {
            avformat_free_context(file);
            file = nullptr;
        }
        close();
        return false;
    }

    splitter.init(this, true);
    clearStop();
    {
        comn::AutoCritSec in(inputLock);
        accepting = true;
    }
    if (!createThread()) {
        printf("MP4Recorder thread,open:%s m_track:%d fail\n", name, trackMask);
        close();
        std::remove(name);
        return false;
    }
    started.timedwait(-1);
    printf("MP4Recorder2 open:%s m_track:%d ok\n", name, trackMask);
    return true;
}

bool MP4Recorder::stop() {
    comn::Thread::stop();
    return videoCount_.load() > kMinSamples;
}

void MP4Recorder::requestStop() {
    stopFlag.store(true);
    wakeUp();
}

void MP4Recorder::pushPacket(const comn::StreamPacket& packet) {
    const int bit = isVideo(packet) ? 1 : 2;
    if ((m_track & bit) == 0) return;
    // One that can never fit would first empty the whole queue.
    if (packet.size < 0 ||
        static_cast<uint64_t>(packet.size) + 2 * comn::CMemArena::kHeaderSize > kQueueBytes) {
        printf("MP4Recorder packet of %d bytes dropped\n", packet.size);
        return;
    }
    comn::AutoCritSec in(inputLock);
    if (!accepting) return;
    push(packet, true, 1);
}

bool MP4Recorder::onStart() {
    started.set();
    return true;
}

void MP4Recorder::wakeUp() {
    comn::StreamPacket marker;
    uint8_t none = 0;
    marker.data = &none;
    comn::AutoCritSec in(inputLock);
    if (accepting) push(marker, false);
}

int MP4Recorder::run() {
    printf("MP4Recorder thread begin\n");
    for (;;) {
        comn::StreamPacket packet;
        if (!popTimeWait(packet, kPopWaitMs)) {
            if (stopFlag.load()) break;
            continue;
        }
        if (packet.mediaType == 0 && packet.size == 0) {
            release(packet);
            // Everything queued before the stop is written first.
            if (stopFlag.load() && count() == 0) break;
            continue;
        }
        bool ok;
        {
            comn::AutoCritSec lock(mutex);
            ok = isVideo(packet) ? writeH264Data(packet) : writeAudioData(packet);
            if (!ok) writeFailed = true;
        }
        if (!ok) {
            if (notify_) notify_(QUILLON_MSG_RECORD_WRITE_FAILED, 0);
            videoCount_ = 0;
            break;
        }
    }
    bool finished;
    bool failedBefore;
    {
        comn::AutoCritSec lock(mutex);
        failedBefore = writeFailed;
        finished = finishFile();
        close();
    }
    // A file whose index could not be written is no recording either.
    if (!finished && !failedBefore) {
        if (notify_) notify_(QUILLON_MSG_RECORD_WRITE_FAILED, 0);
        videoCount_ = 0;
    }
    const bool complete = videoCount_.load() > kMinSamples;
    if (notify_) notify_(complete ? QUILLON_MSG_RECORD_ENDED : QUILLON_MSG_RECORD_TOO_SHORT, 0);
    printf("MP4Recorder thread over\n");
    return 0;
}

bool MP4Recorder::writeH264Data(comn::StreamPacket& packet) {
    if (videoCount_.load() == 0) {
        if (packet.data == nullptr) return true;
        if (packet.isKey == 0) {
            release(packet);
            printf("writeH264Data packet.isKey 0\n");
            return true;
        }
        videoStart = packet.timestamp;
        pendingVideo = packet;
        videoCount_ = 1;
        lastVideoTicks = -1;
        lastVideoDuration = 0;
        sampleLength = 0;
        return true;
    }
    bool ok = true;
    if (pendingVideo.data != nullptr) {
        ok = writeVideo(pendingVideo, packet.data != nullptr ? &packet : nullptr);
        release(pendingVideo);
        pendingVideo = comn::StreamPacket{};
    }
    if (packet.data != nullptr) pendingVideo = packet;
    return ok;
}

bool MP4Recorder::writeVideo(const comn::StreamPacket& packet, const comn::StreamPacket* next) {
    if (packet.timestamp < videoStart) {
        // The difference itself may not fit: say how far back it lies, capped.
        long long d = 0;
        if (__builtin_sub_overflow(packet.timestamp, videoStart, &d)) d = LLONG_MIN;
        printf("videoDurationInTicks error:%lld\n", d);
        return true;
    }
    sync = false;
    sampleLength = 0;
    sampleOverflow = false;
    splitter.reset();
    splitter.analyze(packet.data, static_cast<uint64_t>(packet.size),
                     static_cast<uint64_t>(packet.timestamp));
    if (headerFailed) return false;
    if (sampleLength == 0 || !headerWritten || sampleOverflow) return true;
    // Beyond 64 bits is a jump like any other too far for the file (below).
    int64_t ticks =
        ticksBetween(videoStart, packet.timestamp, kVideoTicksPerMs).value_or(INT64_MAX);
    if (!firstSampleWritten) {
        // The file starts with a key frame, at time 0.
        if (!sync) return true;
        videoStart = packet.timestamp;
        ticks = 0;
    }
    if (ticks <= lastVideoTicks) ticks = lastVideoTicks + 1;
    int64_t duration = lastVideoDuration > 0 ? lastVideoDuration : kDefaultVideoDuration;
    if (lastVideoTicks >= 0 && ticks - lastVideoTicks > kMaxStep) {
        // The camera's clock jumped further than the file can step: the clip goes on right
        // after its last sample, and both tracks count from the start moved by the jump.
        printf("MP4Recorder clock jump of %lld ticks\n",
               static_cast<long long>(ticks - lastVideoTicks));
        videoStart = packet.timestamp - (lastVideoTicks + duration) / kVideoTicksPerMs;
        ticks = std::max(lastVideoTicks + 1, (packet.timestamp - videoStart) * kVideoTicksPerMs);
    }
    if (next != nullptr) {
        const std::optional<int64_t> nextTicks =
            ticksBetween(videoStart, next->timestamp, kVideoTicksPerMs);
        if (nextTicks && *nextTicks > ticks && *nextTicks - ticks <= kMaxStep) {
            duration = *nextTicks - ticks;
        }
    }
    const bool ok = writePacket(videoStream, m_pVideoTempBuffer.get(),
                                static_cast<int>(sampleLength), ticks, duration, sync);
    sampleLength = 0;
    if (!ok) return false;
    lastVideoTicks = ticks;
    lastVideoDuration = duration;
    firstSampleWritten = true;
    ++videoCount_;
    if (notify_) notify_(QUILLON_MSG_RECORD_PROGRESS, static_cast<long>(ticks / kVideoTimeScale));
    return true;
}

bool MP4Recorder::writeAudioData(comn::StreamPacket& packet) {
    // Sound joins once the video has its first sample, so both tracks
    // share its start.
    if (audioStream != nullptr && m_pDecoder && firstSampleWritten) {
        const bool ok = writeAudio(packet);
        release(packet);
        return ok;
    }
    release(packet);
    return true;
}

bool MP4Recorder::writeAudio(const comn::StreamPacket& packet) {
    comn::StreamPacket pcm;
    if (!m_pDecoder->decode(packet, pcm)) {
        printf("decode audio error\n");
        return true;
    }
    const int64_t first = converter.samplesTaken();
    const int n = converter.convert(pcm.data, static_cast<uint64_t>(pcm.size), aacOutput.data());
    // Staging thrown away takes its marks with it.
    const int64_t taken = converter.samplesTaken();
    while (!audioMarks.empty() && audioMarks.back().sample >= taken) audioMarks.pop_back();
    if (taken > first) audioMarks.push_back({first, packet.timestamp});
    return writeAacFrame(n);
}

bool MP4Recorder::writeAacFrame(int n) {
    if (n <= AACConverter::kAdtsHeaderBytes || audioMarks.empty()) return true;

    // The frame's first sample, located in the packet it came from (the
    // priming frame lies before the first packet).
    const int64_t at = converter.framePts();
    while (audioMarks.size() > 1 && audioMarks[1].sample <= at) audioMarks.pop_front();
    const AudioMark& mark = audioMarks.front();
    const std::optional<int64_t> since = ticksBetween(videoStart, mark.timestamp, kAudioTicksPerMs);
    int64_t ticks = 0;
    if (mark.timestamp >= videoStart &&
        (!since || __builtin_add_overflow(*since, at - mark.sample, &ticks))) {
        // Beyond 64 bits is a jump like any other too far for the file (below).
        ticks = INT64_MAX;
    }
    if (mark.timestamp < videoStart || ticks < 0) {
        long long d = ticks;
        if (mark.timestamp < videoStart && __builtin_sub_overflow(mark.timestamp, videoStart, &d)) {
            d = LLONG_MIN;
        }
        printf("audioDurationInTicks error:%lld\n", d);
        return true;
    }
    const int64_t frameSamples = static_cast<int64_t>(converter.inputSamples()) / kAudioChannels;
    if (ticks <= lastAudioTicks) ticks = lastAudioTicks + 1;
    // A jump the file cannot step: the sound goes on right after its last frame, and its
    // first frame begins where the pictures are.
    const int64_t last =
        lastAudioTicks >= 0 ? lastAudioTicks : lastVideoTicks / kVideoTicksPerMs * kAudioTicksPerMs;
    if (ticks - last > kMaxStep) ticks = lastAudioTicks >= 0 ? lastAudioTicks + frameSamples : last;
    const bool ok = writePacket(audioStream, aacOutput.data() + AACConverter::kAdtsHeaderBytes,
                                n - AACConverter::kAdtsHeaderBytes, ticks, frameSamples, false);
    if (!ok) return false;
    lastAudioTicks = ticks;
    ++audioCount;
    return true;
}

bool MP4Recorder::keepParameterSet(std::vector<uint8_t>& first, std::vector<uint8_t>& last,
                                   const uint8_t* payload, size_t length) {
    const bool same = last.size() == length && std::memcmp(last.data(), payload, length) == 0;
    if (!headerWritten) {
        // Nothing is written yet: the newest set makes the configuration.
        if (!same) first.assign(payload, payload + length);
        last = first;
        return false;
    }
    if (same) return false;
    last.assign(payload, payload + length);
    return true;
}

void MP4Recorder::onNalu(const NaluUnit& unit) {
    if (unit.size < 5) return;
    const uint8_t* payload = unit.data + unit.startCodeLen;
    const auto length = static_cast<size_t>(unit.size - unit.startCodeLen);
    // The configuration record holds the first SPS and PPS. A later one that
    // differs travels in-band, in its place in the sample, so the pictures
    // after it decode with it; repeats of the one in force add nothing.
    bool inBand = false;
    switch (unit.nalType) {
        case 7: {
            if (!headerWritten) {
                SpsInfo info;
                if (length < 4 || !parseSps(payload + 1, length - 1, info)) {
                    printf("MP4Recorder sps error, length:%zu\n", length);
                    return;
                }
                spsInfo = info;
            }
            inBand = keepParameterSet(sps, lastSps, payload, length);
            writeHeaderIfReady();
            if (!inBand) return;
            break;
        }
        case 8:
            inBand = keepParameterSet(pps, lastPps, payload, length);
            writeHeaderIfReady();
            if (!inBand) return;
            break;
        default:
            break;
    }
    if (!headerWritten) return;
    if (unit.nalType == 5) sync = true;
    if (!appendToSample(payload, length)) return;
    // A PPS is read against the SPS in force: a decoder keeps using the old
    // SPS until the PPS comes again, so the PPS in force follows a new SPS
    // (a PPS the camera sends next is then an identical repeat).
    if (unit.nalType == 7 && !lastPps.empty()) appendToSample(lastPps.data(), lastPps.size());
}

bool MP4Recorder::appendToSample(const uint8_t* payload, size_t length) {
    if (sampleOverflow) return false;
    if (static_cast<uint64_t>(sampleLength) + 4 + length > kSampleBytes) {
        // Half an access unit would not decode: the whole one goes.
        printf("MP4Recorder sample over %u bytes dropped\n", kSampleBytes);
        sampleLength = 0;
        sampleOverflow = true;
        return false;
    }
    uint8_t* at = m_pVideoTempBuffer.get() + sampleLength;
    at[0] = static_cast<uint8_t>(length >> 24);
    at[1] = static_cast<uint8_t>(length >> 16);
    at[2] = static_cast<uint8_t>(length >> 8);
    at[3] = static_cast<uint8_t>(length);
    std::memcpy(at + 4, payload, length);
    sampleLength += static_cast<uint32_t>(4 + length);
    return true;
}

bool MP4Recorder::writeHeaderIfReady() {
    if (headerWritten || headerFailed || sps.empty() || pps.empty() || file == nullptr) {
        return headerWritten;
    }
    videoStream = avformat_new_stream(file, nullptr);
    bool ok = videoStream != nullptr;
    if (ok) {
        AVCodecParameters* par = videoStream->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_H264;
        par->width = spsInfo.width;
        par->height = spsInfo.height;
        const std::vector<uint8_t> avcC = makeAvcC(sps, pps);
        ok = setExtradata(par, avcC.data(), avcC.size());
        videoStream->time_base = kVideoTicks;
    }
    if (ok && (m_track & 2) != 0 && m_pDecoder) {
        uint8_t* info = nullptr;
        unsigned long infoLength = 0;
        if (converter.getDecoderSpecificInfo(&info, &infoLength) != 0 || infoLength == 0) {
            // The video is still worth keeping.
            printf("getDecoderSpecificInfo error:%d\n", 0);
        } else {
            audioStream = avformat_new_stream(file, nullptr);
            ok = audioStream != nullptr;
            if (ok) {
                AVCodecParameters* par = audioStream->codecpar;
                par->codec_type = AVMEDIA_TYPE_AUDIO;
                par->codec_id = AV_CODEC_ID_AAC;
                par->profile = FF_PROFILE_AAC_LOW;
                par->sample_rate = kAudioRate;
                av_channel_layout_default(&par->ch_layout, kAudioChannels);
                par->frame_size = static_cast<int>(converter.inputSamples()) / kAudioChannels;
                par->bit_rate = AACConverter::kBitrate;
                ok = setExtradata(par, info, infoLength);
                audioStream->time_base = kAudioTicks;
                printf("MP4AddAudioTrack ok:%d DecoderInfoSize:%lu\n", audioStream->index,
                       infoLength);
            }
        }
        std::free(info);
    }
    if (ok) {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        av_dict_set_int(&options, "movie_timescale", kVideoTimeScale, 0);
        av_dict_set_int(&options, "video_track_timescale", kVideoTimeScale, 0);
        // Each sample reaches the file at once, so a full disk shows at once.
        av_dict_set_int(&options, "flush_packets", 1, 0);
        const int ret = avformat_write_header(file, &options);
        av_dict_free(&options);
        ok = ret >= 0 && file->pb->error >= 0;
        if (!ok) printf("MP4 header write error:%d\n", ret < 0 ? ret : file->pb->error);
    }
    if (!ok) {
        headerFailed = true;
        return false;
    }
    headerWritten = true;
    printf("MP4AddH264VideoTrack ok\n");
    return true;
}

bool MP4Recorder::writePacket(AVStream* stream, const uint8_t* data, int size, int64_t ticks,
                              int64_t duration, bool key) {
    const AVRational from = stream == videoStream ? kVideoTicks : kAudioTicks;
    av_packet_unref(avPacket);
    avPacket->data = const_cast<uint8_t*>(data);
    avPacket->size = size;
    avPacket->pts = av_rescale_q(ticks, from, stream->time_base);
    avPacket->dts = avPacket->pts;
    avPacket->duration = av_rescale_q(duration, from, stream->time_base);
    avPacket->flags = key ? AV_PKT_FLAG_KEY : 0;
    avPacket->stream_index = stream->index;
    const int ret = av_write_frame(file, avPacket);
    avPacket->data = nullptr;
    avPacket->size = 0;
    const bool ok = ret >= 0 && file->pb->error >= 0;
    if (!ok) printf("MP4WriteSample error:%d\n", ret < 0 ? ret : file->pb->error);
    return ok;
}

bool MP4Recorder::drainAudio() {
    if (audioStream == nullptr || !firstSampleWritten) return true;
    // Frames that begin past the recorded sound (the padding alone) stay out.
    const int64_t recorded = converter.samplesTaken();
    for (;;) {
        const int n = converter.flush(aacOutput.data());
        if (n <= 0) {
            if (n < 0) printf("flush audio error\n");
            return true;
        }
        if (converter.framePts() >= recorded) continue;
        if (!writeAacFrame(n)) return false;
    }
}

bool MP4Recorder::finishFile() {
    bool ok = true;
    if (pendingVideo.data != nullptr) {
        if (!writeFailed) ok = writeVideo(pendingVideo, nullptr);
        release(pendingVideo);
        pendingVideo = comn::StreamPacket{};
    }
    // The last fraction of a second of sound is still in the converter.
    if (ok && !writeFailed && headerWritten && !drainAudio()) ok = false;
    if (file == nullptr) return ok;
    printf("MP4Recorder2 close:%s m_track:%d ok\n", path_.c_str(), m_track);
    // The trailer writes the index and, for faststart, moves it before the media.
    if (headerWritten && (av_write_trailer(file) < 0 || file->pb->error < 0)) ok = false;
    if (avio_closep(&file->pb) < 0) ok = false;
    avformat_free_context(file);
    file = nullptr;
    return ok;
}

void MP4Recorder::close() {
    if (pendingVideo.data != nullptr) {
        release(pendingVideo);
        pendingVideo = comn::StreamPacket{};
    }
    if (file != nullptr) {
        if (file->pb != nullptr) avio_closep(&file->pb);
        avformat_free_context(file);
        file = nullptr;
    }
    {
        comn::AutoCritSec in(inputLock);
        accepting = false;
        comn::CMemQueue::unInit();
    }
    freeMedia();
}

void MP4Recorder::freeMedia() {
    m_pDecoder.reset();
    m_pVideoTempBuffer.reset();
    converter.destroy();
    aacOutput.clear();
    aacOutput.shrink_to_fit();
    if (avPacket != nullptr) av_packet_free(&avPacket);
    videoStream = nullptr;
    audioStream = nullptr;
    headerWritten = false;
    headerFailed = false;
    writeFailed = false;
    sps.clear();
    pps.clear();
    lastSps.clear();
    lastPps.clear();
    spsInfo = SpsInfo{};
    videoStart = 0;
    lastVideoTicks = -1;
    lastVideoDuration = 0;
    firstSampleWritten = false;
    audioCount = 0;
    lastAudioTicks = -1;
    audioMarks.clear();
    sampleLength = 0;
    sync = false;
    sampleOverflow = false;
    splitter.reset();
    // The video count stays for the end message and stop().
}
