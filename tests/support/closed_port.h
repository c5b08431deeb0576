#pragma once

#include <cstdint>

namespace platform::testsupport {

// A loopback port on which connections are refused. The socket stays bound without
// listening for as long as this lives, so the kernel cannot hand the port to a server
// that another test, running at the same time, starts on a port of its choosing.
class ClosedPort {
  public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace platform::testsupport
