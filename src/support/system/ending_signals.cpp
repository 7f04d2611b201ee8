#include "support/system/ending_signals.h"

#include <pthread.h>

#include <cstddef>

namespace qx {

namespace {

constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr std::size_t kCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// Set by a signal that reached another thread while held back; raised again at the end.
volatile sig_atomic_t arrived[kCount] = {};

void remember(int signalNumber) {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (kEndingSignals[i] == signalNumber) {
            arrived[i] = 1;
        }
    }
}

}  // namespace

EndingSignalsHeldBack::EndingSignalsHeldBack() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : kEndingSignals) {
        sigaddset(&held, signalNumber);
    }
    pthread_sigmask(SIG_BLOCK, &held, &m_previousMask);
    // The mask is the calling thread's only: a signal sent to the process may be taken by a
    // thread of the command kit, so the action changes too.
    for (std::size_t i = 0; i < kCount; ++i) {
        arrived[i] = 0;
        struct sigaction current;
        if (::sigaction(kEndingSignals[i], nullptr, &current) != 0 ||
            current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = &remember;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        m_caught[i] = ::sigaction(kEndingSignals[i], &action, &m_previousActions[i]) == 0;
    }
}

EndingSignalsHeldBack::~EndingSignalsHeldBack() {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (m_caught[i]) {
            ::sigaction(kEndingSignals[i], &m_previousActions[i], nullptr);
        }
    }
    // A signal pending for this thread is delivered here, under the action it had before.
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    for (std::size_t i = 0; i < kCount; ++i) {
        if (m_caught[i] && arrived[i] != 0) {
            arrived[i] = 0;
            ::raise(kEndingSignals[i]);
        }
    }
}

}  // namespace qx
