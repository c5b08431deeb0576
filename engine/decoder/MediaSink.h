// Consumer of decoded media.
#pragma once

#include "engine/comn/MemQueue.h"
#include "engine/quillon.h"

class TMediaSink {
  public:
    virtual ~TMediaSink() = default;
    virtual bool init() = 0;
    // Called on the decoding thread for each decoded picture; the picture's
    // planes are valid only during the call.
    virtual bool onMediaFrame(const Quillon_MediaFrame& frame) = 0;
    // The same picture with a hold that keeps its planes valid after the
    // call; a sink that keeps the planes takes the hold. By default the
    // picture is used during the call only.
    virtual bool onHeldMediaFrame(const Quillon_MediaFrame& frame, comn::PictureHold& /*hold*/) {
        return onMediaFrame(frame);
    }
    virtual void uninit() = 0;
};
