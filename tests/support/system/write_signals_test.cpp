#include "support/system/write_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace qx {
namespace {

bool inSet(int (*read)(sigset_t*), int signalNumber) {
    sigset_t set;
    sigemptyset(&set);
    read(&set);
    return sigismember(&set, signalNumber) == 1;
}
int currentMask(sigset_t* set) { return pthread_sigmask(SIG_BLOCK, nullptr, set); }
bool blocked(int signalNumber) { return inSet(&currentMask, signalNumber); }
bool pending(int signalNumber) { return inSet(&sigpending, signalNumber); }

bool hasAction(int signalNumber, void (*handler)(int)) {
    struct sigaction current {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 &&
           (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == handler;
}

void setAction(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

void setBlocked(int signalNumber, bool block) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// A write that raises the signal: to a pipe whose reader has gone (SIGPIPE), or one byte past
// a file-size limit of one byte (SIGXFSZ). True when it failed with the error that goes with
// the signal; the process ends by the signal when nothing keeps it off.
bool failedWriteRaising(int signalNumber) {
    if (signalNumber == SIGPIPE) {
        int ends[2];
        if (::pipe(ends) != 0) {
            std::_Exit(2);
        }
        ::close(ends[0]);
        const bool failed = ::write(ends[1], "x", 1) < 0 && errno == EPIPE;
        const int error = errno;
        ::close(ends[1]);
        errno = error;
        return failed;
    }
    char name[] = "/tmp/qx-write-signals-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        std::_Exit(2);
    }
    ::unlink(name);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::_Exit(2);
    }
    const bool failed = ::write(fd, "xy", 2) == 1 && ::write(fd, "z", 1) < 0 && errno == EFBIG;
    const int error = errno;
    ::close(fd);
    errno = error;
    return failed;
}

int expectedError(int signalNumber) { return signalNumber == SIGPIPE ? EPIPE : EFBIG; }

// The write under the hold, in a thread whose mask was open to the signal or already held it
// back, with the signal at its default action (as a kit may leave it). Exits 0 when the write
// failed with its error, errno stayed, and the thread's mask and pending signals are as they
// were; the process is ended by the signal otherwise.
[[noreturn]] void failedWriteUnderTheHold(int signalNumber, bool blockedBefore) {
    setAction(signalNumber, SIG_DFL);
    setBlocked(signalNumber, blockedBefore);
    bool failed = false;
    {
        const WriteSignalsHold held;
        failed = failedWriteRaising(signalNumber);
    }
    const bool errnoKept = errno == expectedError(signalNumber);
    // Held back before, the signal stays pending for whoever held it; open, none is left.
    const bool asBefore =
        blocked(signalNumber) == blockedBefore && pending(signalNumber) == blockedBefore;
    std::_Exit(failed && errnoKept && asBefore ? 0 : 3);
}

TEST(WriteSignalsHoldDeathTest, FailedWriteFailsAndTheThreadIsLeftAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signalNumber : {SIGPIPE, SIGXFSZ}) {
        for (const bool blockedBefore : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signalNumber)) +
                         (blockedBefore ? ", held back before" : ", open before"));
            EXPECT_EXIT(failedWriteUnderTheHold(signalNumber, blockedBefore),
                        ::testing::ExitedWithCode(0), "");
        }
    }
}

// A thread started after ignoreWriteSignals, which opens its mask as a kit's thread may.
void* writeWithOpenMask(void* signal) {
    const int signalNumber = *static_cast<int*>(signal);
    setBlocked(signalNumber, false);
    return failedWriteRaising(signalNumber) ? signal : nullptr;
}

// What the tool does first in main and after each library it loads. Exits with the number of
// the check that failed, 0 when all held; the process is ended by the signal where a write
// was not kept from ending it.
[[noreturn]] void ignoredForTheWholeRun(int signalNumber) {
    // Before: a test process's own actions stay.
    setAction(signalNumber, SIG_DFL);
    reclaimWriteSignals();
    if (!hasAction(signalNumber, SIG_DFL)) {
        std::_Exit(11);
    }
    ignoreWriteSignals();
    if (!hasAction(signalNumber, SIG_IGN) || !blocked(signalNumber)) {
        std::_Exit(12);
    }
    // A thread with its mask open meets the ignored action.
    int number = signalNumber;
    pthread_t thread;
    void* result = nullptr;
    if (pthread_create(&thread, nullptr, &writeWithOpenMask, &number) != 0 ||
        pthread_join(thread, &result) != 0 || result == nullptr) {
        std::_Exit(13);
    }
    // A library that put the default action back: this thread's writes still fail alone, and
    // the action is ignored again once the library is loaded.
    setAction(signalNumber, SIG_DFL);
    if (!failedWriteRaising(signalNumber)) {
        std::_Exit(14);
    }
    reclaimWriteSignals();
    if (!hasAction(signalNumber, SIG_IGN)) {
        std::_Exit(15);
    }
    // A handler of the library's own stays.
    setAction(signalNumber, [](int) {});
    reclaimWriteSignals();
    if (hasAction(signalNumber, SIG_IGN) || hasAction(signalNumber, SIG_DFL)) {
        std::_Exit(16);
    }
    std::_Exit(0);
}

TEST(WriteSignalsDeathTest, IgnoredForTheWholeRunAndReclaimedFromALibrary) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signalNumber : {SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signalNumber));
        EXPECT_EXIT(ignoredForTheWholeRun(signalNumber), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace qx
