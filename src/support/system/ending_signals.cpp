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

EndingSignalsHeldBack::EndingSignalsHeldBack() {
    const sigset_t held = endingSignals();
    pthread_sigmask(SIG_BLOCK, &held, &m_previousMask);
    // The mask is the calling thread's only: a signal sent to the process may be taken by a
    // thread of the command kit, so the action changes too.
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&held, signalNumber) != 1) {
            continue;
        }
        arrived[signalNumber] = 0;
        struct sigaction current;
        if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = &remember;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        m_caught[signalNumber] =
            ::sigaction(signalNumber, &action, &m_previousActions[signalNumber]) == 0;
    }
}

EndingSignalsHeldBack::~EndingSignalsHeldBack() {
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (m_caught[signalNumber]) {
            ::sigaction(signalNumber, &m_previousActions[signalNumber], nullptr);
        }
    }
    // A signal pending for this thread is delivered here, under the action it had before.
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (m_caught[signalNumber] && arrived[signalNumber] != 0) {
            arrived[signalNumber] = 0;
            ::raise(signalNumber);
        }
    }
}

}  // namespace qx
