// The process's one sound output: an OpenAL source fed with queued buffers of
// mono 16-bit PCM. Every function holds the output's lock while it works.
#pragma once

#include <cstdint>

// Opens the default device (once) and makes the source. 0 when a device is
// open afterwards, -1 otherwise.
int BwAudioCreateSL(int rate, int channels, int bits);
void BwAudioDestroySL();
// Starts the source; -1 without a device.
int BwAudioStartSL();
void BwAudioStopSL();
// Queues PCM on the source after reclaiming the buffers it has played;
// restarts a started source that ran dry. 0, or -1 on an OpenAL error.
int BwAudioWriteSL(const uint8_t* pcm, int bytes);
// Milliseconds of sound queued on the source and not yet played.
int BwAudioQueuedMs();
