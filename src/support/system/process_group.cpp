/*
 * Polls every 10 ms whether a process group or its leader still runs, asking the process scan
 * first and falling back to kill with signal 0 when it has no answer; endAtItsLimit kills the
 * leader's group past the deadline, then waits on it, bounded.
 */
#include "support/system/process_group.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <optional>

#include "support/system/process_scan.h"

namespace qx {

namespace {

constexpr long kPollNanoseconds = 10 * 1000 * 1000;

void pause() {
    const timespec period{0, kPollNanoseconds};
    ::nanosleep(&period, nullptr);
}

// kill(target, 0) finds a process: one of another user's answers EPERM.
bool found(pid_t target) { return ::kill(target, 0) == 0 || errno == EPERM; }

bool groupRuns(pid_t group) {
    const std::optional<bool> runs = groupMemberRuns(group);
    return runs ? *runs : found(-group);
}

bool leaderRuns(pid_t leader) {
    const std::optional<bool> runs = groupLeaderRuns(leader);
    return runs ? *runs : found(leader);
}

}  // namespace

// The group is checked before the clock, so a zero bound still returns true for a group already
// gone.
bool waitForGroupToEnd(pid_t group, std::chrono::milliseconds bound) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (!groupRuns(group)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        pause();
    }
}

void endAtItsLimit(pid_t leader, std::chrono::steady_clock::time_point deadline) noexcept {
    bool runs = leaderRuns(leader);
    while (runs && std::chrono::steady_clock::now() < deadline) {
        pause();
        runs = leaderRuns(leader);
    }
    // SIGKILL goes only when the leader still ran at the last check made before the deadline.
    if (runs) {
        ::kill(-leader, SIGKILL);
    }
    // Past the limit, the group may have been ended by whoever followed the program before.
    if (runs || std::chrono::steady_clock::now() >= deadline) {
        waitForGroupToEnd(leader, kGroupEndBound);
    }
}

}  // namespace qx
