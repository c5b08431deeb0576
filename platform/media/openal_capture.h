#pragma once

// The microphone of a desktop: OpenAL's default capture device as the source of the audio
// input queues.

#include "platform/media/audio_input.h"

namespace platform {

// Whether OpenAL has a default capture device that opens.
bool captureDeviceAvailable();
// Opens the default capture device for each queue started (recording while it runs);
// a queue whose device cannot open records silence.
AudioInputQueue::SourceFactory openalCaptureSources();

}  // namespace platform
