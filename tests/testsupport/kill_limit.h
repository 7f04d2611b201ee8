// A bound on how long a child process may run: at its limit it is killed together with every
// process it started, so that a hang fails in seconds, named, instead of at the test runner's
// timeout.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "testsupport/kept_process.h"

namespace qx::test {

// Generous for a sanitizer build on a loaded machine of two cores, well under the runner's
// timeout of each test.
inline constexpr std::chrono::seconds kDefaultKillLimit{120};

// Kills the kept process with everything below its keeper once `limit` has passed, unless
// disarmed first, and every other process holding the pipes that `outputs` (descriptors the
// caller reads the child's output from) are ends of, so that the reader's wait ends whoever
// holds them. The watching thread allocates nothing and cannot throw. Disarm before the kept
// process ends.
class KillLimit {
  public:
    KillLimit(KeptProcess& process, std::chrono::milliseconds limit,
              const std::vector<int>& outputs = {});
    ~KillLimit() { disarm(); }
    KillLimit(const KillLimit&) = delete;
    KillLimit& operator=(const KillLimit&) = delete;

    void disarm();
    // Whether the limit struck; final once disarmed.
    bool fired();

  private:
    // A pipe as /proc names it among a process's descriptors: "pipe:[<inode>]".
    using PipeName = std::array<char, 40>;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_disarmed = false;
    bool m_fired = false;
    std::thread m_watch;
};

// Waits for the kept process to end, killing it with all below its keeper at `limit`, then ends
// the keeper. Returns its wait status, or -1 when waiting failed; *killed says whether the
// limit ended it.
int waitWithKillLimit(KeptProcess& process, std::chrono::milliseconds limit, bool* killed);

}  // namespace qx::test
