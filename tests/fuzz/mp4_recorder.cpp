// The recorder's sample path: H.264 and Opus packets as the relay hands them on, with
// sizes, flags, times and parameter sets of the input's choosing, recorded to a file on
// the recorder's own thread. Whatever is fed, no write is refused, the recording ends
// with one end message, and a clip that reports written samples reads back as an MP4
// holding exactly those samples, in increasing decode order.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "engine/decoder/MP4Recorder.h"
#include "engine/quillon.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "okavo-fuzz-mp4-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
        av_log_set_level(AV_LOG_QUIET);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct Messages {
    std::mutex mutex;
    std::vector<long> codes;
    void add(long code) {
        std::lock_guard<std::mutex> lock(mutex);
        codes.push_back(code);
    }
};

// Reads the clip back: the number of video samples, or -1 when it is no readable MP4 or
// a track's decode times do not increase.
int64_t videoSamples(const fs::path& path) {
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) return -1;
    // The file's own tables, not what a parser makes of the (fuzzed) pictures in it.
    format->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
    int64_t video = 0;
    bool ok =
        format->nb_streams >= 1 && format->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    std::vector<int64_t> lastDts(format->nb_streams, INT64_MIN);
    AVPacket* p = av_packet_alloc();
    while (ok && av_read_frame(format, p) >= 0) {
        const auto i = static_cast<size_t>(p->stream_index);
        if (i >= lastDts.size() || p->dts == AV_NOPTS_VALUE || p->dts <= lastDts[i] || p->pts < 0 ||
            p->duration < 0) {
            ok = false;
        } else {
            lastDts[i] = p->dts;
            if (i == 0 && video++ == 0 && (p->flags & AV_PKT_FLAG_KEY) == 0) ok = false;
        }
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&format);
    return ok ? video : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    static Folder folder;
    fuzz::Input in(data, size);
    const int mask = 1 + in.take<uint8_t>() % 3;
    // Packets: a flag byte (bit 0 video, bit 1 key, bits 2-3 how the time moves), the
    // time, a 16-bit length and the bytes, until the input ends.
    struct Fed {
        std::vector<uint8_t> bytes;
        comn::StreamPacket packet;
    };
    std::vector<Fed> fed;
    int64_t time = 1700000000000;
    while (!in.empty() && fed.size() < 400) {
        const uint8_t flags = in.take<uint8_t>();
        switch ((flags >> 2) & 3) {
            case 0:
                time += in.take<uint8_t>();
                break;
            case 1:
                time += in.take<int16_t>();
                break;
            case 2:
                time = in.take<int64_t>();
                break;
            default:
                time = static_cast<int64_t>(static_cast<uint64_t>(time) +
                                            static_cast<uint64_t>(in.take<int32_t>()));
                break;
        }
        Fed f;
        f.bytes = in.takeBytes(in.take<uint16_t>());
        f.packet.mediaType = (flags & 1) != 0 ? comn::kMediaH264 : comn::kMediaOpus;
        f.packet.isKey = (flags >> 1) & 1;
        f.packet.timestamp = time;
        fed.push_back(std::move(f));
    }

    const fs::path path = folder.path / "clip.mp4";
    Messages messages;
    bool complete = false;
    {
        MP4Recorder recorder([&messages](long code, long) { messages.add(code); });
        if (!recorder.open(mask, path.c_str())) __builtin_trap();
        for (Fed& f : fed) {
            f.packet.data = f.bytes.data();
            f.packet.size = static_cast<int32_t>(f.bytes.size());
            recorder.pushPacket(f.packet);
        }
        complete = recorder.stop();
    }
    size_t progress = 0, ends = 0;
    bool failed = false;
    for (long code : messages.codes) {
        progress += code == QUILLON_MSG_RECORD_PROGRESS;
        ends += code == QUILLON_MSG_RECORD_ENDED || code == QUILLON_MSG_RECORD_TOO_SHORT;
        failed |= code == QUILLON_MSG_RECORD_WRITE_FAILED;
    }
    // One end message, the last one, and it says what stop() said.
    if (ends != 1 || messages.codes.back() !=
                         (complete ? QUILLON_MSG_RECORD_ENDED : QUILLON_MSG_RECORD_TOO_SHORT)) {
        __builtin_trap();
    }
    // The disk here never fails: a write refused is one the recorder should not have made.
    if (failed) __builtin_trap();
    if (progress > 0 && videoSamples(path) != static_cast<int64_t>(progress)) __builtin_trap();
    std::error_code ec;
    fs::remove(path, ec);
    return 0;
}
