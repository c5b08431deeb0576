// The media machinery shared by every player of the process.
#pragma once

#include "engine/comn/Singleton.h"
#include "engine/decoder/AudioManager.h"
#include "engine/decoder/AvSyncManager.h"
#include "engine/decoder/VideoManager.h"

class GlobalManager {
  public:
    static GlobalManager& instance() { return comn::Singleton<GlobalManager>::instance(); }

    AvSyncManager& avSyncManager() { return avSync_; }
    VideoManager& videoManager() { return video_; }
    AudioManager& audioManager() { return audio_; }

  protected:
    GlobalManager() : audio_(avSync_) {}
    virtual ~GlobalManager() = default;

  private:
    // Built in this order, torn down in the reverse one.
    AvSyncManager avSync_;
    VideoManager video_;
    AudioManager audio_;
};
