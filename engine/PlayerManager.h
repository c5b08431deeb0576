// The registry of open players. Every interface call holds its one lock for
// the whole call; the engine keeps one live player at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/QuillonPlayer.h"
#include "engine/comn/Singleton.h"
#include "engine/quillon.h"

class PlayerManager {
  public:
    static PlayerManager& instance() { return comn::Singleton<PlayerManager>::instance(); }

    std::mutex& lock() { return lock_; }

    // The rest expect the lock to be held.
    Quillon_Handle open(const Quillon_OpenParam& param);
    void closeAllPlayer();
    // Prints the miss line and yields none for an unknown handle.
    std::shared_ptr<Quillon> findPlayer(Quillon_Handle handle);
    void setMsgCallBack(Quillon_MsgCallBack callback, void* user);
    size_t playerCount() const { return players.size(); }

  protected:
    PlayerManager();
    virtual ~PlayerManager();

  private:
    std::vector<std::shared_ptr<Quillon>> players;
    std::mutex lock_;
    Quillon_MsgCallBack callback = nullptr;
    void* user = nullptr;
    // Handles come from a counter, so a new player never takes a closed
    // one's handle.
    int64_t nextHandle = 1;
};
