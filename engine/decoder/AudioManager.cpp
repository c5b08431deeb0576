#include "engine/decoder/AudioManager.h"

#include <algorithm>
#include <cstdio>

#include "engine/decoder/BwAudio.h"
#include "engine/quillon.h"

AudioManager::AudioManager(AvSyncManager& s) : sync(s) {}

AudioManager::~AudioManager() {
    if (inited.load()) {
        stop();
        stopSound();
        unInit();
    }
}

bool AudioManager::init() {
    if (!inited.load()) {
        if (!comn::CMemQueue::init(kQueueBytes)) {
            printf("AudioManager init queue fail\n");
            return false;
        }
        clearStop();
        createThread();
        inited.store(true);
    }
    printf("AudioManager init ok\n");
    releaseAllBuffer();
    return true;
}

void AudioManager::uninit() {
    releaseAllBuffer();
    stopSound();
    printf("AudioManager uninit ok\n");
}

int AudioManager::pushAudio(const comn::StreamPacket& packet) {
    push(packet, true, 0);
    return 0;
}

int AudioManager::startSound() {
    comn::AutoCritSec lock(stateLock);
    if (!outputOpen.load()) {
        if (BwAudioCreateSL(outputRate, outputChannels, 16) != 0) {
            printf("AudioManager BwAudioCreateSL  fail\n");
            return QUILLON_ERR_FAILED;
        }
        outputOpen.store(true);
    }
    if (!playing.load() && BwAudioStartSL() == 0) playing.store(true);
    return playing.load() ? 0 : QUILLON_ERR_FAILED;
}

int AudioManager::stopSound() {
    comn::AutoCritSec lock(stateLock);
    if (outputOpen.load()) {
        if (playing.load()) {
            BwAudioStopSL();
            playing.store(false);
        }
        BwAudioDestroySL();
        outputOpen.store(false);
    }
    return 0;
}

int AudioManager::setDecode(int32_t rate, int32_t channels) {
    comn::AutoCritSec lock(stateLock);
    outputRate = rate;
    outputChannels = channels;
    decoder_.setParams(rate, channels);
    return 0;
}

int AudioManager::setEncode(int32_t rate, int32_t channels, int32_t bitrate,
                            int32_t framesPerSecond) {
    comn::AutoCritSec lock(encoderLock);
    encoder_.configure(rate, channels, bitrate, framesPerSecond);
    printf("sample_rate:%d channel:%d bitrates:%d\n", rate, channels, bitrate);
    return 0;
}

bool AudioManager::encode(const comn::StreamPacket& input, comn::StreamPacket& output) {
    comn::AutoCritSec lock(encoderLock);
    return encoder_.encode(input, output);
}

bool AudioManager::dropUntil(int64_t timestamp) {
    if (timestamp <= 0) {
        releaseAllBuffer();
        return true;
    }
    comn::StreamPacket packet;
    while (popTimeWait(packet, 1)) {
        const bool reached = packet.timestamp >= timestamp;
        release(packet);
        if (reached) break;
    }
    return true;
}

int AudioManager::marginWaitMs(int outputMs, int budgetMs) {
    if (budgetMs <= 0 || outputMs < kOutputMarginMs) return 0;
    return std::min(budgetMs, outputMs - kOutputMarginMs + 1);
}

void AudioManager::wakeUp() {
    event.set();
    // The thread may sit in the queue's wait: an empty packet ends it.
    push(comn::StreamPacket{}, true, 0);
}

bool AudioManager::pause(Pause kind, int ms, comn::StreamPacket* packet) {
    if (kind == Pause::Packet) return packet != nullptr && popTimeWait(*packet, ms);
    event.timedwait(ms);
    return false;
}

int AudioManager::run() {
    while (!stopFlag.load()) {
        comn::StreamPacket packet;
        if (!pause(Pause::Packet, kPacketWaitMs, &packet)) continue;
        if (!playing.load()) {
            // Nobody listens: the packet goes undecoded.
            release(packet);
            continue;
        }
        playPacket(packet);
    }
    return 0;
}

void AudioManager::playPacket(const comn::StreamPacket& packet) {
    comn::StreamPacket pcm;
    bool ok;
    {
        comn::AutoCritSec lock(stateLock);
        ok = decoder_.decode(packet, pcm);
    }
    comn::StreamPacket done = packet;
    release(done);
    if (!ok) return;
    decoded.fetch_add(1);

    if (BwAudioWriteSL(pcm.data, pcm.size) != 0) {
        pause(Pause::WriteRetry, kWriteRetryMs, nullptr);
        BwAudioWriteSL(pcm.data, pcm.size);
    }

    uint64_t dropTo = 0;
    const int r = sync.check(pcm.timestamp, 1, dropTo);
    if (r > 0) {
        paceOutput(r);
    } else if (r < 0) {
        dropUntil(static_cast<int64_t>(dropTo));
    }
}

void AudioManager::paceOutput(int budgetMs) {
    // Wait only while the output holds more than the margin, and never
    // longer than the clock asked for.
    int waited = 0;
    while (!stopFlag.load() && playing.load()) {
        const int wait = marginWaitMs(BwAudioQueuedMs(), budgetMs - waited);
        if (wait <= 0) return;
        pause(Pause::Pacing, wait, nullptr);
        waited += wait;
    }
}
