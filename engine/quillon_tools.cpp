#include "engine/quillon_tools.h"

#include "engine/decoder/GlobalManager.h"
#include "engine/relay/relay_config.h"

extern "C" {

void Quillon_SetRelayPorts(const Quillon_RelayPorts* ports) {
    if (ports == nullptr) return;
    RelayConfig relay = relay_config();
    relay.videoPorts[0] = ports->video[0];
    relay.videoPorts[1] = ports->video[1];
    relay.voicePorts[0] = ports->voice[0];
    relay.voicePorts[1] = ports->voice[1];
    relay_set_config(relay);
}

void Quillon_GetPipelineCounts(Quillon_PipelineCounts* counts) {
    if (counts == nullptr) return;
    VideoManager& video = GlobalManager::instance().videoManager();
    counts->packetsWaiting = video.count();
    counts->picturesDecoded = video.decoder().frameCount();
    counts->picturesWaiting = video.pictureCount();
}

}  // extern "C"
