#include "engine/PlayerManager.h"

#include <cstdio>
#include <new>

#include "engine/decoder/GlobalManager.h"

PlayerManager::PlayerManager() {
    // Made first so that it is destroyed last: players released at exit
    // still reach the shared managers.
    GlobalManager::instance();
}

PlayerManager::~PlayerManager() {
    std::lock_guard<std::mutex> guard(lock_);
    closeAllPlayer();
}

Quillon_Handle PlayerManager::open(const Quillon_OpenParam& param) {
    closeAllPlayer();
    printf("Quillon_Open\n");
    const Quillon_Handle handle = nextHandle++;
    std::shared_ptr<Quillon> player(new (std::nothrow) Quillon(param, handle));
    if (!player) return 0;
    if (callback != nullptr) player->setCallback(callback, user);
    if (player->init() != 0) return 0;  // the release sends -979
    players.push_back(std::move(player));
    return handle;
}

void PlayerManager::closeAllPlayer() {
    if (players.empty()) return;
    while (!players.empty()) players.pop_back();
    printf("closeAllPlayer\n");
}

std::shared_ptr<Quillon> PlayerManager::findPlayer(Quillon_Handle handle) {
    for (const auto& p : players) {
        if (p->handle() == handle) return p;
    }
    printf("has not findPlayer:%ld\n", static_cast<long>(handle));
    return nullptr;
}

void PlayerManager::setMsgCallBack(Quillon_MsgCallBack cb, void* u) {
    callback = cb;
    user = u;
    for (const auto& p : players) p->setCallback(cb, u);
}
