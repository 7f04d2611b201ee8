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

sigset_t jobControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGTTIN);
    sigaddset(&set, SIGTTOU);
    return set;
}

void SignalActions::install(const sigset_t& signals, void (*handler)(int), int flags,
                            TakeOver which) {
    m_action = {};
    m_action.sa_handler = handler;
    sigemptyset(&m_action.sa_mask);
    m_action.sa_flags = flags;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        m_installed[signalNumber] = false;
        m_kept[signalNumber] = false;
        struct sigaction& current = m_previous[signalNumber];
        if (sigismember(&signals, signalNumber) != 1 ||
            ::sigaction(signalNumber, nullptr, &current) != 0) {
            continue;
        }
        const bool atDefault =
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
        const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
        // An ignored signal (a tool started with nohup) stays ignored.
        if (ignored || (which == TakeOver::kAtDefaultOnly && !atDefault)) {
            m_kept[signalNumber] = true;
            continue;
        }
        m_installed[signalNumber] = ::sigaction(signalNumber, &m_action, nullptr) == 0;
    }
    m_inPlace = true;
}

void SignalActions::reclaim() {
    if (!m_inPlace) {
        return;
    }
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (m_installed[signalNumber]) {
            ::sigaction(signalNumber, &m_action, nullptr);
        } else if (m_kept[signalNumber]) {
            ::sigaction(signalNumber, &m_previous[signalNumber], nullptr);
        }
    }
}

void SignalActions::restore() {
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
    m_ending.install(held, &remember, SA_RESTART, TakeOver::kUnlessIgnored);
    // Ignored rather than held: a terminal sends SIGTTIN or SIGTTOU again at every retry of a
    // background read or write, so a thread of the kit caught by a handler would retry for
    // ever; ignored, the write goes through and the read fails. A Ctrl-Z meanwhile is lost.
    m_jobControl.install(jobControlSignals(), SIG_IGN, 0, TakeOver::kUnlessIgnored);
}

EndingSignalsHeldBack::~EndingSignalsHeldBack() {
    m_jobControl.restore();
    m_ending.restore();
    // A signal pending for this thread is delivered here, under the action it had before.
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (m_ending.installed(signalNumber) && arrived[signalNumber] != 0) {
            arrived[signalNumber] = 0;
            ::raise(signalNumber);
        }
    }
}

}  // namespace qx
