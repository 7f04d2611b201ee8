#include "support/system/ending_signals.h"

#include <pthread.h>

namespace qx {

namespace {

constexpr int kNamedEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Set by a signal that reached another thread while held back; raised again at the end.
volatile sig_atomic_t arrived[NSIG] = {};

void remember(int signalNumber) {
    if (signalNumber > 0 && signalNumber < NSIG) {
        arrived[signalNumber] = 1;
    }
}

}  // namespace

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : kNamedEndingSignals) {
        sigaddset(&set, signalNumber);
    }
    // SIGRTMIN is read at run time: the C library keeps the lowest ones for itself.
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

void EndingSignalActions::install(void (*handler)(int), int flags, TakeOver which) {
    const sigset_t ending = endingSignals();
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        m_installed[signalNumber] = false;
        struct sigaction current;
        if (sigismember(&ending, signalNumber) != 1 ||
            ::sigaction(signalNumber, nullptr, &current) != 0) {
            continue;
        }
        const bool atDefault =
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
        const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
        // An ignored signal (a tool started with nohup) stays ignored.
        if (ignored || (which == TakeOver::kAtDefaultOnly && !atDefault)) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = flags;
        m_installed[signalNumber] =
            ::sigaction(signalNumber, &action, &m_previous[signalNumber]) == 0;
    }
    m_inPlace = true;
}

void EndingSignalActions::restore() {
    if (!m_inPlace) {
        return;
    }
    m_inPlace = false;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (m_installed[signalNumber]) {
            ::sigaction(signalNumber, &m_previous[signalNumber], nullptr);
        }
    }
}

EndingSignalsHeldBack::EndingSignalsHeldBack() {
    const sigset_t held = endingSignals();
    pthread_sigmask(SIG_BLOCK, &held, &m_previousMask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        arrived[signalNumber] = 0;
    }
    // The mask is the calling thread's only: a signal sent to the process may be taken by a
    // thread of the command kit, so the action changes too.
    m_actions.install(&remember, SA_RESTART, TakeOver::kUnlessIgnored);
}

EndingSignalsHeldBack::~EndingSignalsHeldBack() {
    m_actions.restore();
    // A signal pending for this thread is delivered here, under the action it had before.
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (m_actions.installed(signalNumber) && arrived[signalNumber] != 0) {
            arrived[signalNumber] = 0;
            ::raise(signalNumber);
        }
    }
}

}  // namespace qx
