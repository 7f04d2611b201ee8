#include "support/system/terminal_mode.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace qx {

namespace {

// What the handlers below put back: one raw terminal at a time is all the tool ever has.
termios savedForSignals{};
volatile sig_atomic_t restoreOnSignal = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM};
struct sigaction previousActions[sizeof kEndingSignals / sizeof kEndingSignals[0]];
bool handlersInstalled[sizeof kEndingSignals / sizeof kEndingSignals[0]] = {};

// Puts the terminal back, then lets the signal end the tool as it would have: the handler
// is reset by SA_RESETHAND and the raised signal is delivered once the handler returns.
void restoreTerminalAndEnd(int signalNumber) {
    if (restoreOnSignal != 0) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedForSignals);
    }
    ::raise(signalNumber);
}

void installHandlers() {
    for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
        struct sigaction current;
        if (::sigaction(kEndingSignals[i], nullptr, &current) != 0 ||
            current.sa_handler == SIG_IGN) {
            // An ignored signal (a tool started with nohup) stays ignored.
            continue;
        }
        struct sigaction action {};
        action.sa_handler = &restoreTerminalAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        handlersInstalled[i] = ::sigaction(kEndingSignals[i], &action, &previousActions[i]) == 0;
    }
}

void removeHandlers() {
    for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
        if (handlersInstalled[i]) {
            ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
            handlersInstalled[i] = false;
        }
    }
}

}  // namespace

TerminalModeGuard::TerminalModeGuard() {
    if (::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
        termios raw = m_saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
        // A SIGTERM or SIGINT (from kill: the keys no longer send them) must not leave the
        // terminal raw: the handlers are in place before the terminal changes.
        savedForSignals = m_saved;
        restoreOnSignal = 1;
        installHandlers();
        m_restore = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        if (!m_restore) {
            restoreOnSignal = 0;
            removeHandlers();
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
        removeHandlers();
    }
}

}  // namespace qx
