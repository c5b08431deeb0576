// The relay client: measures the relay hosts, keeps the video subscriber and
// voice publisher sessions (or a direct connection to the camera on the home
// network) and hands every received frame to its player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/comn/StreamPacket.h"
#include "engine/quillon.h"
#include "engine/relay/relay_config.h"
#include "engine/relay/xnet/xnet.h"

// What the relay client delivers to. Both calls come on the socket thread
// with the live lock held, so they must not call back into the interface.
class IRelayPlayer {
  public:
    virtual ~IRelayPlayer() = default;
    virtual int onPacket(const comn::StreamPacket& packet, int live) = 0;
    virtual void postMessage(long code, long value1, long value2) = 0;
    // Packets waiting for the video decoder, for the receive log.
    virtual int renderQueueDepth() { return 0; }
};

class ISCMSubscriberClient {
  public:
    ISCMSubscriberClient(const Quillon_OpenParam& param, IRelayPlayer* player);
    virtual ~ISCMSubscriberClient();
    ISCMSubscriberClient(const ISCMSubscriberClient&) = delete;
    ISCMSubscriberClient& operator=(const ISCMSubscriberClient&) = delete;

    // False when a video session task exists already.
    bool playLive();
    // Closes every task of the session and detaches the player for good.
    bool stopLive();
    // One media message on the voice session; dropped unless it is authenticated.
    int sendTalk(uint64_t sequence, int kind, int keyFlag, const uint8_t* payload, size_t length,
                 uint64_t timeValue);

    virtual void OnConnectedRelay();
    // The video session gave up for good, for a QUILLON_RELAY_LOST_ cause (live lock held).
    virtual void OnRelayLost(int cause);
    // A received frame, on the socket thread with the live lock held.
    virtual void onFrame(uint64_t sequence, uint32_t kind, uint32_t keyFlag, uint8_t* payload,
                         size_t length, uint64_t timestamp, int resolution, int width, int height);

    // Packets waiting for the player's video decoder (live lock held).
    int renderDepth();

    const std::vector<std::string>& relays() const { return relays_; }

  private:
    Quillon_OpenParam param_;
    IRelayPlayer* player_;
    uint64_t lastSequence = 0;
    bool waitingKeyFrame = true;
    int lastWidth = 0;
    int lastHeight = 0;
    int lastResolution = -1;
    std::vector<std::string> relays_;
};

// What a test can see of the process-wide relay state.
struct RelayStateView {
    uint32_t videoTask = 0;
    uint32_t voiceTask = 0;
    uint32_t lanTask = 0;
    bool videoAuthenticated = false;
    bool voiceAuthenticated = false;
    bool lanKeyFrame = false;
    bool lanAuthenticated = false;
    int lastLanPort = 0;
    bool live = false;
    // The failure that last took the pictures' link down since the live start; 0 none.
    int videoLostError = 0;
    // When, in milliseconds of the steady clock; 0 never.
    int64_t videoLostAt = 0;
};
RelayStateView relay_state_view();
