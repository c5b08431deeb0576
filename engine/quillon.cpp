// The engine's flat interface. Every call that concerns a player holds the
// registry's lock for its whole run; the picture functions take no registry
// lock: the picture queue guards itself.
#include "engine/quillon.h"

#include <cstdio>
#include <mutex>

#include "engine/PlayerManager.h"
#include "engine/decoder/GlobalManager.h"
#include "engine/decoder/H264Decoder.h"

namespace {

constexpr int kTalkBitrate = 16000;

// Runs op on the player behind handle under the registry lock; trace is
// printed first unless it is null.
template <class Op>
int withPlayer(Quillon_Handle handle, const char* trace, Op op) {
    PlayerManager& registry = PlayerManager::instance();
    std::lock_guard<std::mutex> guard(registry.lock());
    if (trace != nullptr) printf("%s\n", trace);
    const std::shared_ptr<Quillon> player = registry.findPlayer(handle);
    if (!player) return QUILLON_ERR_FAILED;
    return op(*player);
}

}  // namespace

extern "C" {

int Quillon_Init(void) {
    static std::once_flag once;
    std::call_once(once, [] { h264Decoder::initLibrary(); });
    return 0;
}

int Quillon_SetMsgCallBack(Quillon_MsgCallBack callback, void* user) {
    PlayerManager& registry = PlayerManager::instance();
    std::lock_guard<std::mutex> guard(registry.lock());
    printf("Quillon_SetMsgCallBack\n");
    registry.setMsgCallBack(callback, user);
    return 0;
}

Quillon_Handle Quillon_Open(const Quillon_OpenParam* param) {
    if (param == nullptr) return 0;
    // The caller's block may not be terminated within its arrays: the
    // player reads every field only up to its array's end.
    const Quillon_OpenParam copy = *param;
    PlayerManager& registry = PlayerManager::instance();
    std::lock_guard<std::mutex> guard(registry.lock());
    return registry.open(copy);
}

int Quillon_Close(Quillon_Handle) {
    PlayerManager& registry = PlayerManager::instance();
    std::lock_guard<std::mutex> guard(registry.lock());
    printf("Quillon_Close\n");
    registry.closeAllPlayer();
    return 0;
}

int Quillon_Play_Live(Quillon_Handle handle) {
    return withPlayer(handle, "Quillon_Play_Live", [](Quillon& p) { return p.playLive(); });
}

int Quillon_Stop(Quillon_Handle handle) {
    return withPlayer(handle, "Quillon_Stop", [](Quillon& p) { return p.stop(); });
}

int Quillon_PlaySound(Quillon_Handle handle) {
    return withPlayer(handle, "Quillon_PlaySound", [](Quillon& p) { return p.startSound(); });
}

int Quillon_StopSound(Quillon_Handle handle) {
    return withPlayer(handle, "Quillon_StopSound", [](Quillon& p) { return p.stopSound(); });
}

int Quillon_Snap(Quillon_Handle handle, const char* path) {
    return withPlayer(handle, nullptr, [path](Quillon& p) {
        const int rc = p.snap(path);
        printf("Quillon_Snap\n");
        return rc;
    });
}

int Quillon_SendTalkAudio(Quillon_Handle handle, int64_t sequence, int mediaKind, int keyFlag,
                          const void* pcm, int length, uint64_t timeValue) {
    return withPlayer(handle, nullptr, [&](Quillon& p) {
        return p.talk(sequence, mediaKind, keyFlag, static_cast<const uint8_t*>(pcm), length,
                      timeValue);
    });
}

int Quillon_SetBDCallBack(Quillon_Handle handle, int window, Quillon_BDCallBack callback,
                          void* user) {
    return withPlayer(handle, "Quillon_SetBDCallBack",
                      [&](Quillon& p) { return p.setBDCallBack(window, callback, user); });
}

int Quillon_SetAudioEncode(Quillon_Handle handle, int rate, int channels, int framesPerSecond) {
    return withPlayer(handle, "Quillon_SetAudioEncode", [&](Quillon&) {
        return GlobalManager::instance().audioManager().setEncode(rate, channels, kTalkBitrate,
                                                                  framesPerSecond);
    });
}

int Quillon_SetAudioDecode(Quillon_Handle handle, int rate, int channels) {
    return withPlayer(handle, "Quillon_SetAudioDecode", [&](Quillon&) {
        return GlobalManager::instance().audioManager().setDecode(rate, channels);
    });
}

int Quillon_StartRecord(Quillon_Handle handle, int trackMask, const char* path) {
    return withPlayer(handle, "Quillon_StartRecord",
                      [&](Quillon& p) { return p.startRecord(trackMask, path); });
}

int Quillon_StopRecord(Quillon_Handle handle) {
    return withPlayer(handle, "Quillon_StopRecord", [](Quillon& p) { return p.stopRecord(); });
}

int Quillon_PopMediaFrame(int waitMs, Quillon_MediaFrame* frame) {
    if (frame == nullptr) return -1;
    return GlobalManager::instance().videoManager().popFrame(waitMs, *frame);
}

void Quillon_ReleaseMediaFrame(Quillon_MediaFrame* frame) {
    if (frame == nullptr) return;
    GlobalManager::instance().videoManager().releaseFrame(*frame);
}

}  // extern "C"
