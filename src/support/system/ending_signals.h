// The signals that end the tool by default, handlers for them that put back what they
// replaced, and a guard that holds them back for a stretch that must not be cut short, such as
// the time between stopping a service and starting it again.
#pragma once

#include <signal.h>

namespace qx {

// Every signal whose default action ends the process (with or without a core) and that can be
// caught: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, the timer,
// limit and I/O signals and the real-time ones. Faults raised by the program itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) and abort()'s SIGABRT are left out: holding them
// back would only hide a crash.
sigset_t endingSignals();

// Which ending signals a set of handlers takes over.
enum class TakeOver {
    kUnlessIgnored,  // all but those the tool ignores: a handler of someone else's waits too
    kAtDefaultOnly,  // only those that would end the tool now; others' handlers stay in place
};

// One handler for the ending signals, with the actions it replaced kept so that restore()
// puts them back. What was installed stays known after restore(), until the next install().
class EndingSignalActions {
  public:
    void install(void (*handler)(int), int flags, TakeOver which);
    void restore();
    bool installed(int signalNumber) const { return m_installed[signalNumber]; }

  private:
    struct sigaction m_previous[NSIG];
    bool m_installed[NSIG] = {};
    bool m_inPlace = false;
};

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
    EndingSignalActions m_actions;
};

}  // namespace qx
