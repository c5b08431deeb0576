#include "loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace {

int listenOn(int backlog, int& port, int rcvbuf = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, backlog);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

void sendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd pfd{fd, POLLOUT, 0};
                poll(&pfd, 1, 100);
                continue;
            }
            return;
        }
        p += sent;
        n -= static_cast<size_t>(sent);
    }
}

}  // namespace

LoopbackPeer::LoopbackPeer(Mode mode, std::vector<uint8_t> greeting)
    : mode_(mode), greeting_(std::move(greeting)) {
    // A silent peer keeps a small window so a sender stalls soon.
    listenFd_ = listenOn(16, port_, mode == Mode::kSilent ? 4096 : 0);
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { loop(); });
}

LoopbackPeer::~LoopbackPeer() {
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    thread_.join();
    for (int fd : clients_) close(fd);
    close(listenFd_);
    close(wakeFd_);
}

void LoopbackPeer::loop() {
    std::vector<uint8_t> buf(65536);
    for (;;) {
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (mode_ != Mode::kSilent) {
            for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ++accepted_;
                if (mode_ == Mode::kCloseAtOnce) {
                    close(fd);
                } else {
                    if (!greeting_.empty()) sendAll(fd, greeting_.data(), greeting_.size());
                    clients_.push_back(fd);
                }
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            const int fd = fds[i].fd;
            const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) {
                close(fd);
                clients_.erase(std::find(clients_.begin(), clients_.end(), fd));
                continue;
            }
            if (mode_ == Mode::kEcho) sendAll(fd, buf.data(), static_cast<size_t>(n));
        }
    }
}

BlackholeListener::BlackholeListener() {
    listenFd_ = listenOn(0, port_);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    // Fill the accept queue until an attempt no longer completes.
    for (int i = 0; i < 8 && !ready_; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers_.push_back(fd);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        pollfd pfd{fd, POLLOUT, 0};
        if (poll(&pfd, 1, 200) == 0) ready_ = true;
    }
}

BlackholeListener::~BlackholeListener() {
    for (int fd : fillers_) close(fd);
    close(listenFd_);
}
