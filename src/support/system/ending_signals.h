// The signals that end the tool by default, and a guard that holds them back for a stretch
// that must not be cut short, such as the time between stopping a service and starting it
// again.
#pragma once

#include <signal.h>

namespace qx {

// Every signal whose default action ends the process (with or without a core) and that can be
// caught: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, the timer,
// limit and I/O signals and the real-time ones. Faults raised by the program itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) and abort()'s SIGABRT are left out: holding them
// back would only hide a crash.
sigset_t endingSignals();

class EndingSignalsHeldBack {
  public:
    // Blocks the ending signals in the calling thread and catches them in every other thread.
    // A signal the tool ignores stays ignored.
    EndingSignalsHeldBack();
    // Puts the actions and the mask back; a signal that came meanwhile then ends the tool as
    // it would have at its arrival.
    ~EndingSignalsHeldBack();
    EndingSignalsHeldBack(const EndingSignalsHeldBack&) = delete;
    EndingSignalsHeldBack& operator=(const EndingSignalsHeldBack&) = delete;

  private:
    sigset_t m_previousMask;
    struct sigaction m_previousActions[NSIG];
    bool m_caught[NSIG] = {};
};

}  // namespace qx
