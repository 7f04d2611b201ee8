#include "cli/signal_thread.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>

#include "logging/trace_log.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

// Filled before the thread starts and only read afterwards.
sigset_t signalSet;

// The thread is never joined, so it may wake while main is shutting logging down. It logs
// only under this lock and only while logging is open. Both are trivially destructible, so a
// signal that arrives while the process exits still finds them.
pthread_mutex_t loggingLock = PTHREAD_MUTEX_INITIALIZER;
bool loggingOpen = true;

void* signalThread(void*) {
    int signalNumber = 0;
    const int error = sigwait(&signalSet, &signalNumber);
    if (error != 0) {
        signalNumber = 0;
    }
    pthread_mutex_lock(&loggingLock);
    if (loggingOpen) {
        if (error != 0) {
            TRACE_LOG(DEBUG, "Error %d calling to sigwait()", error);
        }
        TRACE_LOG(DEBUG, "Signal %d raised", signalNumber);
    }
    pthread_mutex_unlock(&loggingLock);
    return nullptr;
}

void stopLoggingAtExit() { stopSignalThreadLogging(); }

}  // namespace

void createSignalThread() {
    sigemptyset(&signalSet);
    sigaddset(&signalSet, SIGINT);
    sigaddset(&signalSet, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signalSet, nullptr) != 0) {
        TRACE_LOG(DEBUG, "Error creating sigmask");
    }
    // Registered after the logging statics were built, so it runs before they are destroyed
    // on every way out of the process.
    std::atexit(stopLoggingAtExit);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &signalThread, nullptr) != 0) {
        TRACE_LOG(DEBUG, "Error creating signal thread");
        return;
    }
    // Never joined: returning from main ends the process and the thread with it. Detached so
    // that a thread that has ended leaves nothing behind.
    pthread_detach(thread);
}

void stopSignalThreadLogging() {
    pthread_mutex_lock(&loggingLock);
    loggingOpen = false;
    pthread_mutex_unlock(&loggingLock);
}

}  // namespace qx
