// SIGPIPE held in one thread while it writes, whatever the process's action for it is: a
// thread of the command kit calls the tool back with a mask and an action the kit chose.
#pragma once

#include <signal.h>

namespace qx {

// Blocks SIGPIPE in the calling thread while it lives, so that a write to a pipe whose reader
// has gone fails with EPIPE instead of ending the process. A SIGPIPE raised meanwhile is taken
// before the thread's mask is put back; one that was already held back before is left as it
// was. errno is kept across the end of the hold.
class SigpipeHold {
  public:
    SigpipeHold() noexcept;
    ~SigpipeHold();
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

  private:
    sigset_t m_previousMask;
    bool m_changed = false;  // SIGPIPE was open in this thread: the mask is put back
};

}  // namespace qx
