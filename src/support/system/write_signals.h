// The signals a failed write raises: SIGPIPE (a pipe whose reader has gone) and SIGXFSZ (a file
// grown past the file-size limit, ulimit -f). Both end the process by default; the tool keeps
// them from doing so for its whole run, so that such a write fails with EPIPE or EFBIG and is
// told as any failed write is, and holds them in a thread of the command kit's while it writes
// there, where the kit chose the mask and may have put their default action back.
#pragma once

#include <signal.h>

namespace qx {

// SIGPIPE and SIGXFSZ.
sigset_t writeSignals();

// Ignores both, process-wide, and blocks them in the calling thread and so in every thread it
// starts afterwards: a library that puts their default action back cannot end the tool by a
// write of those threads either. Call first in main, before any thread is started. The
// programs the tool runs get their default actions back (runProgram, executeCommand).
void ignoreWriteSignals();

// After ignoreWriteSignals: ignores again each of them whose default action code run since (a
// library loaded, the command kit's initialisation) put back; a handler set since stays.
// Does nothing before ignoreWriteSignals, so that a test process keeps its own actions.
void reclaimWriteSignals();

// Blocks both in the calling thread while it lives, so that a write to a pipe whose reader has
// gone fails with EPIPE, and one past the file-size limit with EFBIG, whatever the process's
// action for them is. One raised meanwhile is taken before the thread's mask is put back; one
// that was already held back before is left as it was. errno is kept across the end of the
// hold.
class WriteSignalsHold {
  public:
    WriteSignalsHold() noexcept;
    ~WriteSignalsHold();
    WriteSignalsHold(const WriteSignalsHold&) = delete;
    WriteSignalsHold& operator=(const WriteSignalsHold&) = delete;

  private:
    sigset_t m_previousMask;
    sigset_t m_opened;  // those open in this thread before: the mask is put back for them
};

}  // namespace qx
