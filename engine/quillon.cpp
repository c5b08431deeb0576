// The engine's flat interface. The picture functions take no registry lock:
// the picture queue guards itself.
#include "engine/quillon.h"

#include "engine/decoder/GlobalManager.h"
#include "engine/decoder/H264Decoder.h"

extern "C" {

int Quillon_Init(void) {
    h264Decoder::initLibrary();
    return 0;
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
