// The end of a program's process group, once the program was ended past its time limit with its
// whole group: what comes next (the service's start after its stop) must not meet what the
// killed processes still hold, so it waits, bounded, until none of them runs any longer.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace qx {

// How long a group sent SIGKILL is waited for: its members end in a moment, unless stuck in the
// kernel (a hung network file system), which must not keep the start from running.
inline constexpr std::chrono::seconds kGroupEndBound{5};

// Waits until no member of the group runs any longer, for at most `bound`; true when none does.
// A zombie counts as ended. Where /proc cannot tell, until the group has no member at all
// (kill(-group, 0)), where a zombie its reaper has not collected yet still counts.
bool waitForGroupToEnd(pid_t group, std::chrono::milliseconds bound) noexcept;

// For a program that leads a process group of its own and whose exit status another process
// collects (its parent, or whoever took it in): waits until it has ended or `deadline` has
// passed; past it, the whole group is ended and waited for as above. Where /proc cannot tell,
// kill(leader, 0) says whether it has ended.
void endAtItsLimit(pid_t leader, std::chrono::steady_clock::time_point deadline) noexcept;

}  // namespace qx
