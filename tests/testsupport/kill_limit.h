// A bound on how long a child process may run: at its limit it is killed together with every
// process it started, so that a hang fails in seconds, named, instead of at the test runner's
// timeout.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qx::test {

// Generous for a sanitizer build on a loaded machine of two cores, well under the runner's
// timeout of each test.
inline constexpr std::chrono::seconds kDefaultKillLimit{120};

// Sends SIGKILL to every live process below `pid` (found by the parent ids in /proc, again
// until none is left, so that one forked meanwhile is met too), then to `pid`. A process
// that left the tree (one that daemonised away) is not reached.
void killProcessTree(pid_t pid);

// Kills the child `pid` with its tree once `limit` has passed, unless disarmed first, and
// every other process holding the pipes that `outputs` (descriptors the caller reads the
// child's output from) are ends of: one the child left behind, its parent gone, is no longer
// below it, yet keeps the reader waiting. Wait for the child's end without reaping it (waitid
// with WNOWAIT) and only then disarm and reap, so that its id cannot be another process's when
// the limit strikes.
class KillLimit {
  public:
    KillLimit(pid_t pid, std::chrono::milliseconds limit, const std::vector<int>& outputs = {});
    ~KillLimit() { disarm(); }
    KillLimit(const KillLimit&) = delete;
    KillLimit& operator=(const KillLimit&) = delete;

    void disarm();
    // Whether the limit struck; final once disarmed.
    bool fired();

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_disarmed = false;
    bool m_fired = false;
    std::thread m_watch;
};

// Waits for the child `pid` to end (without reaping it), EINTR retried; false when it cannot.
bool waitForEndUnreaped(pid_t pid);

// Waits for the child `pid` to end and reaps it, killing it with its tree at `limit`. Returns
// its wait status, or -1 when waiting failed; *killed says whether the limit ended it.
int waitWithKillLimit(pid_t pid, std::chrono::milliseconds limit, bool* killed);

}  // namespace qx::test
