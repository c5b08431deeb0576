#pragma once

// Pieces shared by the simulated servers' standalone programs.

#include <csignal>
#include <optional>
#include <string>

namespace sim {

// Blocks SIGINT and SIGTERM in this thread and every thread started after it, so main can
// wait for them; make it before any server starts a thread.
class StopSignals {
  public:
    StopSignals();
    // Returns once SIGINT or SIGTERM arrives.
    void wait();

  private:
    sigset_t signals_;
};

// The CA file a standalone server prints for its clients: `requested` when given, written
// there, else the process's own CA file. Null, after saying why on stderr, when `requested`
// could not be written.
std::optional<std::string> caFileToShow(const std::string& requested);

}  // namespace sim
