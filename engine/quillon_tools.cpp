/*
 * Lets programs around the app choose the relay ports and read how the live pipeline and its links
 * stand. Each call works on the engine's shared state and holds nothing itself; a null argument
 * makes it return at once.
 */
#include "engine/quillon_tools.h"

#include <cstdio>

#include "engine/decoder/GlobalManager.h"
#include "engine/relay/ISCMSubscriberClient.h"
#include "engine/relay/relay_config.h"
#include "engine/relay/relay_core.h"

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

void Quillon_GetRelayLink(Quillon_RelayLink* link) {
    if (link == nullptr) return;
    // One snapshot feeds every field, so the link flags, the error and its time belong together.
    const RelayStateView v = relay_state_view();
    *link = Quillon_RelayLink{};
    // Once the camera's first key frame came over the direct link, that link carries them.
    link->videoLinked = v.lanKeyFrame ? (v.lanTask != 0 && v.lanAuthenticated)
                                      : (v.videoTask != 0 && v.videoAuthenticated);
    link->voiceLinked = v.voiceTask != 0 && v.voiceAuthenticated;
    link->lostError = v.videoLostError;
    link->lostAt = v.videoLostAt;
    // The record was emptied above, so without a loss the text stays empty; a text over 127
    // characters is cut to fit.
    if (v.videoLostError != 0) {
        snprintf(link->lostErrorText, sizeof link->lostErrorText, "%s",
                 relay_core::errorText(v.videoLostError).c_str());
    }
}

}  // extern "C"
