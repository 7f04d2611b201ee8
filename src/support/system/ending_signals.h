// The signals that end the tool by default, handlers for them that put back what they
// replaced, and a guard that keeps the tool going for a stretch that must not be cut short,
// such as the time between stopping a service and starting it again.
#pragma once

#include <signal.h>

namespace qx {

// Every signal whose default action ends the process (with or without a core) and that can be
// caught: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, the timer,
// limit and I/O signals and the real-time ones. Faults raised by the program itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) and abort()'s SIGABRT are left out: holding them
// back would only hide a crash.
sigset_t endingSignals();

// The signals whose default action stops the process and that can be caught or ignored:
// SIGTSTP (Ctrl-Z), SIGTTIN and SIGTTOU. SIGSTOP can be neither.
sigset_t jobControlSignals();

// Which signals of a set a set of actions takes over.
enum class TakeOver {
    kUnlessIgnored,  // all but those the tool ignores: a handler of someone else's waits too
    kAtDefaultOnly,  // only those at their default action now; others' handlers stay in place
};

// One action for a set of signals, with the actions it replaced kept so that restore() puts
// them back. What was installed stays known after restore(), until the next install().
class SignalActions {
  public:
    // handler may be SIG_IGN.
    void install(const sigset_t& signals, void (*handler)(int), int flags, TakeOver which);
    // Makes every signal of the set as install() left it again, where other code (a library
    // loaded since) changed it: the action on those it took over, what they had on the others.
    void reclaim();
    void restore();
    bool installed(int signalNumber) const { return m_installed[signalNumber]; }

  private:
    struct sigaction m_action {};
    struct sigaction m_previous[NSIG];
    bool m_installed[NSIG] = {};
    bool m_kept[NSIG] = {};  // in the set, left as it was
    bool m_inPlace = false;
};

class EndingSignalsHeldBack {
  public:
    // Blocks the ending signals in the calling thread and catches them in every other thread.
    // A signal the tool ignores stays ignored. The job-control signals are ignored meanwhile,
    // so that neither Ctrl-Z nor a terminal stops the tool half-way.
    EndingSignalsHeldBack();
    // Puts the actions and the mask back; an ending signal that came meanwhile then ends the
    // tool as it would have at its arrival. A job-control signal that came meanwhile is gone.
    ~EndingSignalsHeldBack();
    EndingSignalsHeldBack(const EndingSignalsHeldBack&) = delete;
    EndingSignalsHeldBack& operator=(const EndingSignalsHeldBack&) = delete;

  private:
    sigset_t m_previousMask;
    SignalActions m_ending;
    SignalActions m_jobControl;
};

}  // namespace qx
