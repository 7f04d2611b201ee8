#include "cli/signal_thread.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "logging/trace_log.h"
#include "support/system/ending_signals.h"
#include "support/system/write_signals.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM};

// Filled before the thread starts and only read afterwards.
sigset_t signalSet;

// The waiting thread, once started. It runs until the hold ends, which joins it, so that its
// id stays valid for the action below whatever thread that runs on; no live thread is then left
// with state of the trace module, which is unloaded next.
pthread_t waitingThread;
std::atomic<bool> waiting{false};
std::atomic<bool> stopping{false};

// The action the hold gives SIGINT and SIGTERM (ignored ones stay ignored: a tool started by
// nohup). Installed before the kit is loaded, so that what is put back at the end is the
// caller's, never an action of the kit's, whose code is gone by then.
SignalActions heldActions;
bool holding = false;

// The thread may take a signal while main is ending the hold, at exit too: it logs only under
// this lock and only while logging is open. Both are trivially destructible, so they outlive
// every static that logging needs.
pthread_mutex_t loggingLock = PTHREAD_MUTEX_INITIALIZER;
bool loggingOpen = true;

static_assert(std::atomic<bool>::is_always_lock_free, "the action reads it in a signal handler");

// Runs in a thread of the kit's that opened its mask to the signal: only the waiting thread
// may take it, so it is sent on there, where it is blocked and waited for.
void passToWaitingThread(int signalNumber) {
    const int savedErrno = errno;
    if (waiting.load(std::memory_order_acquire)) {
        pthread_kill(waitingThread, signalNumber);
    }
    errno = savedErrno;
}

void logLocked(int error, int signalNumber) {
    pthread_mutex_lock(&loggingLock);
    if (loggingOpen) {
        // A thread of the tool's, yet its console trace must not depend on its mask either.
        const WriteSignalsHold writeSignalsHeld;
        if (error != 0) {
            TRACE_LOG_AS("signalThread", DEBUG, "Error %d calling to sigwait()", error);
        }
        TRACE_LOG_AS("signalThread", DEBUG, "Signal %d raised", signalNumber);
    }
    pthread_mutex_unlock(&loggingLock);
}

// Logs the first signal and keeps taking the later ones, which change nothing, until the hold
// ends.
void* signalThread(void*) {
    bool logged = false;
    for (;;) {
        int signalNumber = 0;
        const int error = sigwait(&signalSet, &signalNumber);
        if (stopping.load()) {
            return nullptr;
        }
        if (error != 0) {
            logLocked(error, 0);
            return nullptr;
        }
        if (!logged) {
            logged = true;
            logLocked(0, signalNumber);
        }
    }
}

void endAtExit() { endSignalHold(); }

}  // namespace

void createSignalThread() {
    sigemptyset(&signalSet);
    for (const int signalNumber : kHeldSignals) {
        sigaddset(&signalSet, signalNumber);
    }
    if (pthread_sigmask(SIG_BLOCK, &signalSet, nullptr) != 0) {
        TRACE_LOG(DEBUG, "Error creating sigmask");
    }
    // The mask holds only in threads that keep it: a thread of the kit may open its own, and
    // would then take the signal with its default action.
    heldActions.install(signalSet, &passToWaitingThread, SA_RESTART, TakeOver::kUnlessIgnored);
    holding = true;
    // Registered after the logging statics were built, so it runs before they are destroyed
    // on every way out of the process.
    std::atexit(endAtExit);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &signalThread, nullptr) != 0) {
        TRACE_LOG(DEBUG, "Error creating signal thread");
        return;
    }
    waitingThread = thread;
    waiting.store(true, std::memory_order_release);
}

void reclaimSignalActions() {
    if (holding) {
        heldActions.reclaim();
    }
}

void endSignalHold() {
    pthread_mutex_lock(&loggingLock);
    loggingOpen = false;
    pthread_mutex_unlock(&loggingLock);
    if (!holding) {
        return;
    }
    holding = false;
    // The kit is gone with its threads: from here on only this thread, which blocks both, and
    // the waiting one are left.
    heldActions.restore();
    if (waiting.exchange(false)) {
        // Woken by a signal it waits for, which it takes and drops.
        stopping.store(true);
        pthread_kill(waitingThread, SIGTERM);
        pthread_join(waitingThread, nullptr);
    }
}

}  // namespace qx
