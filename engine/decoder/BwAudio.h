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

// Tests: while set, the device BwAudioCreateSL opens is an OpenAL Soft
// loopback device (48 kHz mono 16-bit) that mixes only when rendered, so a
// test decides exactly how much time the output plays. Set it before the
// device is opened.
void BwAudioUseLoopbackForTesting(bool on);
// Mixes the next `samples` samples of the loopback device into out; false
// without an open loopback device.
bool BwAudioRenderForTesting(int16_t* out, int samples);
