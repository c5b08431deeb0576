// What the engine keeps for the programs around the app (the demo, the
// command-line road) beyond the app's own interface in quillon.h: where the
// relay sessions connect, and counts of the live pipeline. Plain types and
// free functions only, as in quillon.h.
#pragma once

#include <cstdint>

extern "C" {

// The two ports every relay host is tried on, for video and for talk-back.
typedef struct Quillon_RelayPorts {
    int video[2];
    int voice[2];
} Quillon_RelayPorts;

// Points the relay sessions at a relay of one's own (a local one); the other
// relay settings keep their values. Takes effect at the next live start.
void Quillon_SetRelayPorts(const Quillon_RelayPorts* ports);

// The live pipeline as it stands now.
typedef struct Quillon_PipelineCounts {
    uint64_t packetsWaiting;   // video packets queued for the decoder
    int64_t picturesDecoded;   // pictures the decoder made since it was opened
    uint64_t picturesWaiting;  // decoded pictures the renderer has not pulled yet
} Quillon_PipelineCounts;

void Quillon_GetPipelineCounts(Quillon_PipelineCounts* counts);

// How the live relay link stands now. The engine reconnects a lost session on its own and
// tells the app only when it gives up (QUILLON_MSG_RELAY_LOST); a program that reports what
// it did reads here whether pictures and talk-back could flow meanwhile.
typedef struct Quillon_RelayLink {
    int videoLinked;  // the session that carries the pictures is connected and authenticated
    int voiceLinked;  // the talk-back session is
    // What took the pictures' link down last since the live start: a system error number or
    // a relay code; 0 none. Its text, as the engine's log prints it.
    int lostError;
    char lostErrorText[128];
    // When it went down, in milliseconds of this process's steady clock (std::chrono::
    // steady_clock, CLOCK_MONOTONIC); 0 when it has not since the live start.
    int64_t lostAt;
} Quillon_RelayLink;

void Quillon_GetRelayLink(Quillon_RelayLink* link);

}  // extern "C"
