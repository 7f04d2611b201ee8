// The start of a service the tool stopped, kept ready for the ways out of the process that can
// come before the tool starts it itself: std::terminate in any thread (memory that ran short
// where nothing catches it, in a thread of the command kit's too) and exit() called by code
// other than the tool's. The way out lets the stop program end first, runs the start, waits for
// it and says on standard error when it did not run or failed; the process then ends as it was
// going to.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace qx {

class PreparedProgram;

// Arms `start` once the stop program `stopProgram` runs; the way out waits for that program to
// end, and ends its process group when it still runs after `stopLimit`. `leftStopped` begins
// the line said when the start did not run or failed ("qx-tools: <leftStopped>: <why>"). Both
// must outlive the arming.
void armPendingStart(PreparedProgram& start, pid_t stopProgram, std::chrono::milliseconds stopLimit,
                     const char* leftStopped) noexcept;
// Whether a way out has taken the armed start: the process is ending, and nothing more may be
// started or written.
bool pendingStartTaken() noexcept;
// Once the caller has run a start program itself, or has chosen not to: nothing is run on the
// way out.
void disarmPendingStart() noexcept;
// For the terminate handler and exit: runs the armed start, once, and waits for it. Allocates
// nothing; any thread may call it.
void runPendingStart() noexcept;
// For a thread that finds the start taken by a way out, which ends the process: never returns.
[[noreturn]] void awaitTheWayOut() noexcept;

}  // namespace qx
