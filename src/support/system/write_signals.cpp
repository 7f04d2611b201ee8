/*
 * Keeps SIGPIPE and SIGXFSZ from ending the tool in two ways. ignoreWriteSignals ignores them
 * process-wide, blocks them in the calling thread and raises the flag. reclaimWriteSignals checks
 * that flag before ignoring again any of them now back at its default action. WriteSignalsHold
 * blocks both for the life of a scope. On destruction it drains any pending one it had opened,
 * then puts back the thread's earlier mask.
 */
#include "support/system/write_signals.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace qx {

namespace {

// The one list that writeSignals, both ignore loops and the hold all walk, so a signal added here
// is covered by every one of them.
constexpr int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

// Set once, before any thread starts; read by reclaimWriteSignals wherever it runs.
std::atomic<bool> ignoring{false};

// The zero sa_flags and empty sa_mask replace whatever action was there, including a handler.
void ignore(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace

sigset_t writeSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : kWriteSignals) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

void ignoreWriteSignals() {
    for (const int signalNumber : kWriteSignals) {
        ignore(signalNumber);
    }
    const sigset_t held = writeSignals();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    ignoring.store(true);
}

void reclaimWriteSignals() {
    if (!ignoring.load()) {
        return;
    }
    // sigaction may change errno, and the caller may still need the errno of the write that came
    // before.
    const int savedErrno = errno;
    for (const int signalNumber : kWriteSignals) {
        struct sigaction current {};
        // Only the default action is replaced: with SA_SIGINFO the action lives in sa_sigaction,
        // not sa_handler, so such a handler, any other handler and SIG_IGN stay as they are.
        if (::sigaction(signalNumber, nullptr, &current) == 0 &&
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
            ignore(signalNumber);
        }
    }
    errno = savedErrno;
}

WriteSignalsHold::WriteSignalsHold() noexcept {
    const int savedErrno = errno;
    const sigset_t held = writeSignals();
    sigemptyset(&m_opened);
    // If blocking fails, m_opened stays empty and the destructor does nothing.
    if (pthread_sigmask(SIG_BLOCK, &held, &m_previousMask) == 0) {
        for (const int signalNumber : kWriteSignals) {
            // Example: SIGPIPE already blocked by the caller and SIGXFSZ open gives m_opened =
            // {SIGXFSZ}, and only SIGXFSZ is drained later.
            if (sigismember(&m_previousMask, signalNumber) == 0) {
                sigaddset(&m_opened, signalNumber);
            }
        }
    }
    errno = savedErrno;
}

WriteSignalsHold::~WriteSignalsHold() {
    if (sigisemptyset(&m_opened) == 1) {
        return;
    }
    const int savedErrno = errno;
    // A failed write raised it for this thread: it must not reach the action once the mask
    // opens. Open before, nothing of these could have been pending then.
    sigset_t pending;
    if (sigpending(&pending) == 0) {
        for (const int signalNumber : kWriteSignals) {
            if (sigismember(&m_opened, signalNumber) != 1 ||
                sigismember(&pending, signalNumber) != 1) {
                continue;
            }
            sigset_t taken;
            sigemptyset(&taken);
            sigaddset(&taken, signalNumber);
            const timespec now = {0, 0};
            // The zero timeout takes a pending signal without waiting; the call is retried only
            // when interrupted.
            while (sigtimedwait(&taken, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
    }
    // The whole earlier mask is restored, so a signal blocked before stays blocked.
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    errno = savedErrno;
}

}  // namespace qx
