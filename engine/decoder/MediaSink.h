// Consumer of decoded media.
#pragma once

#include "engine/quillon.h"

class TMediaSink {
  public:
    virtual ~TMediaSink() = default;
    virtual bool init() = 0;
    // Called on the decoding thread for each decoded picture; the picture's
    // planes are valid only during the call.
    virtual bool onMediaFrame(const Quillon_MediaFrame& frame) = 0;
    virtual void uninit() = 0;
};
