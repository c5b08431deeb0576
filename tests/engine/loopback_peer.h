// A small TCP peer on 127.0.0.1 for the socket-layer tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class LoopbackPeer {
  public:
    enum class Mode {
        kEcho,         // sends back whatever arrives
        kCloseAtOnce,  // closes every connection as soon as it is accepted
        kSilent,       // accepts and then neither reads nor writes
        kGreet,        // sends the greeting on accept, then reads and discards
    };

    explicit LoopbackPeer(Mode mode, std::vector<uint8_t> greeting = {});
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return port_; }
    int accepted() const { return accepted_.load(); }

  private:
    void loop();

    Mode mode_;
    std::vector<uint8_t> greeting_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::vector<int> clients_;
    std::thread thread_;
};

// A listener whose accept queue is full and never drained: new connection
// attempts to it hang in SYN retransmission, as to an unreachable host.
class BlackholeListener {
  public:
    BlackholeListener();
    ~BlackholeListener();
    int port() const { return port_; }
    bool ready() const { return ready_; }

  private:
    int listenFd_ = -1;
    int port_ = 0;
    bool ready_ = false;
    std::vector<int> fillers_;
};
