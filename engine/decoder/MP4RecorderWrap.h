// The player's recording front: keeps a pre-roll of everything received
// since the last video key frame, so a recording started between key frames
// still begins with one, and owns at most one running recording.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "engine/RecordFront.h"
#include "engine/comn/MemQueue.h"
#include "engine/comn/StreamPacket.h"
#include "engine/comn/Sync.h"
#include "engine/decoder/MP4Recorder.h"

class MP4RecorderWrap : public RecordFront {
  public:
    static constexpr uint64_t kPrerollBytes = 1048576;

    explicit MP4RecorderWrap(RecordNotify notify);
    ~MP4RecorderWrap() override;

    bool init() override;
    // On the socket thread; never waits for file writing.
    void feed(const comn::StreamPacket& packet) override;
    // True at once when a recording already runs. Waits first for one that
    // is still finishing, so two never write the same path.
    bool start(int trackMask, const char* path) override;
    // Waits until the running recording (and any still finishing) has
    // closed its file. False when it ended with fewer than 30 video samples.
    bool stop() override;
    // Ends the running recording without waiting: its thread closes the
    // file and sends the end message; start, stop and uninit wait for it.
    void stopAsync() override;
    void uninit() override;

    bool isRecording();
    size_t prerollCount() { return preroll.count(); }

  private:
    void waitForFinishing();

    const RecordNotify notify_;
    comn::CMemQueue preroll;
    // Guards recorder, fed and finishing; feed takes only this one.
    comn::CriticalSection mutex;
    std::unique_ptr<MP4Recorder> recorder;
    std::vector<std::unique_ptr<MP4Recorder>> finishing;
    bool fed = false;
    // Serialises start, stop and uninit, which may wait for a file.
    std::mutex control;
};
