#include "support/system/terminal_mode.h"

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

// Puts the terminal back, then lets the signal end the tool as it would have: the handler
// is reset by SA_RESETHAND and the raised signal is delivered once the handler returns.
void restoreTerminalAndEnd(int signalNumber) {
    if (restoreOnSignal != 0) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedForSignals);
    }
    ::raise(signalNumber);
}

}  // namespace

TerminalModeGuard::TerminalModeGuard() {
    if (::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
        termios raw = m_saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
        // A signal that ends the tool (from kill or a hang-up: the keys no longer send any)
        // must not leave the terminal raw: the handlers are in place before it changes.
        savedForSignals = m_saved;
        restoreOnSignal = 1;
        handlers.install(endingSignals(), &restoreTerminalAndEnd, SA_RESETHAND,
                         TakeOver::kAtDefaultOnly);
        m_restore = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        if (!m_restore) {
            restoreOnSignal = 0;
            handlers.restore();
        }
    }
    std::setvbuf(stdin, nullptr, _IONBF, 0);
}

TerminalModeGuard::~TerminalModeGuard() {
    // Putting the saved settings back, rather than setting the flags again, keeps a terminal
    // that had some of them off as it was.
    if (m_restore) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
        restoreOnSignal = 0;
        handlers.restore();
    }
}

}  // namespace qx
