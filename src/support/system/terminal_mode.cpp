#include "support/system/terminal_mode.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "support/system/ending_signals.h"

namespace qx {

namespace {

// What the handlers below put back: one raw terminal at a time is all the tool ever has.
termios savedForSignals{};
volatile sig_atomic_t restoreOnSignal = 0;

// Only signals at their default action end the tool: someone else's handler stays in place.
SignalActions handlers;

void refuseChange(int) {}

// Whether the tool's process group is the terminal's foreground one. A terminal that is not
// the tool's controlling one has none (tcgetpgrp fails): no job control applies there.
bool inForeground() {
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground < 0 || foreground == ::getpgrp();
}

// Changes the terminal only for a job in the foreground: a job in the background (`qx-tools
// --scan ... &`) leaves it to its shell, where a change would stop the tool by SIGTTOU. A job
// moved to the background between the test and the change (Ctrl-Z, then bg) gets SIGTTOU
// there: caught, and not restarted, it makes the change fail with EINTR instead of stopping the
// tool. Blocked or ignored, the terminal would let the change through, so it is neither.
// Async-signal-safe.
bool setInForeground(const termios& settings) {
    if (!inForeground()) {
        return false;
    }
    struct sigaction catcher {};
    catcher.sa_handler = &refuseChange;
    sigemptyset(&catcher.sa_mask);
    struct sigaction previous {};
    sigset_t backgroundSignal;
    sigemptyset(&backgroundSignal);
    sigaddset(&backgroundSignal, SIGTTOU);
    sigset_t previousMask;
    ::sigaction(SIGTTOU, &catcher, &previous);
    ::pthread_sigmask(SIG_UNBLOCK, &backgroundSignal, &previousMask);
    const bool changed = ::tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGTTOU, &previous, nullptr);
    return changed;
}

// Puts the terminal back, then lets the signal end the tool as it would have: the handler
// is reset by SA_RESETHAND and the raised signal is delivered once the handler returns.
void restoreTerminalAndEnd(int signalNumber) {
    if (restoreOnSignal != 0) {
        setInForeground(savedForSignals);
    }
    ::raise(signalNumber);
}

}  // namespace

TerminalModeGuard::TerminalModeGuard() {
    if (inForeground() && ::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
        termios raw = m_saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
        // A signal that ends the tool (from kill or a hang-up: the keys no longer send any)
        // must not leave the terminal raw: the handlers are in place before it changes.
        savedForSignals = m_saved;
        restoreOnSignal = 1;
        handlers.install(endingSignals(), &restoreTerminalAndEnd, SA_RESETHAND,
                         TakeOver::kAtDefaultOnly);
        m_restore = setInForeground(raw);
        if (!m_restore) {
            restoreOnSignal = 0;
            handlers.restore();
        }
    }
    std::setvbuf(stdin, nullptr, _IONBF, 0);
}

TerminalModeGuard::~TerminalModeGuard() {
    // Putting the saved settings back, rather than setting the flags again, keeps a terminal
    // that had some of them off as it was. A job moved to the background meanwhile leaves the
    // terminal to its shell, which set its own settings when it took it back.
    if (m_restore) {
        setInForeground(m_saved);
        restoreOnSignal = 0;
        handlers.restore();
    }
}

}  // namespace qx
