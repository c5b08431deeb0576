#pragma once

// A stand-in for the live-view player, holding only what the service client and the
// start-up use of it until the live view itself is built: the one process-wide player,
// the start stamp of a play set-up, the play-timing record and a stop that has nothing
// to stop. The live view's CorvanePlayer replaces this file; callers keep their calls.

#include <mutex>
#include <string>

class CorvanePlayer {
  public:
    // Made on the first call, from any thread; kept until the process ends.
    static CorvanePlayer& sharedCorvanePlayer();
    // Back to a fresh player (tests).
    static void resetForTesting();

    // Marks that a play-timing record is due for the coming play set-up and takes now, in
    // milliseconds since 1970, as the start of the play request.
    void player_netStartTime();
    // Nothing plays in the stand-in; harmless to call at any time. Counted, so the
    // callers' stops can be seen.
    void stopPlay();
    int stopPlayCount() const;
    // Appends the play-timing record ("\ttype=3\ttaskid=..\tt1=..\t...\tt5=..\n") to the
    // log and sets the five time stamps back to 0.
    void sendLogs();

    // The play request's start stamp (milliseconds since 1970; 0 when none is taken).
    double netStartTime() const;
    // True from player_netStartTime() until the record is written.
    bool isNetLogPending() const;
    void setPlayTaskid(const std::string& taskid);

  private:
    CorvanePlayer() = default;

    mutable std::mutex mutex_;
    bool netLogPending_ = false;
    int stops_ = 0;
    std::string taskid_;
    double t1_ = 0, t2_ = 0, t3_ = 0, t4_ = 0, t5_ = 0;
};
