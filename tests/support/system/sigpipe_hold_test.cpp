#include "support/system/sigpipe_hold.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace qx {
namespace {

bool inSet(int (*read)(sigset_t*), int signalNumber) {
    sigset_t set;
    sigemptyset(&set);
    read(&set);
    return sigismember(&set, signalNumber) == 1;
}
int currentMask(sigset_t* set) { return pthread_sigmask(SIG_BLOCK, nullptr, set); }
bool blocked() { return inSet(&currentMask, SIGPIPE); }
bool pending() { return inSet(&sigpending, SIGPIPE); }

// A write to a pipe whose reader has gone, under the hold, in a thread whose mask was open to
// SIGPIPE or already held it back, with SIGPIPE at its default action (as a kit may leave it).
// Exits 0 when the write failed with EPIPE, errno stayed, and the thread's mask and pending
// signals are as they were; the process is ended by the signal otherwise.
[[noreturn]] void writeToAGoneReader(bool blockedBefore) {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(blockedBefore ? SIG_BLOCK : SIG_UNBLOCK, &pipeSignal, nullptr);
    int ends[2];
    if (::pipe(ends) != 0) {
        std::_Exit(2);
    }
    ::close(ends[0]);
    bool failedWithEpipe = false;
    {
        const SigpipeHold held;
        failedWithEpipe = ::write(ends[1], "x", 1) < 0 && errno == EPIPE;
    }
    const bool errnoKept = errno == EPIPE;
    // Held back before, the signal stays pending for whoever held it; open, none is left.
    const bool asBefore = blocked() == blockedBefore && pending() == blockedBefore;
    std::_Exit(failedWithEpipe && errnoKept && asBefore ? 0 : 3);
}

TEST(SigpipeHoldDeathTest, WriteToAGoneReaderFailsAndTheThreadIsLeftAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool blockedBefore : {false, true}) {
        SCOPED_TRACE(blockedBefore ? "held back before" : "open before");
        EXPECT_EXIT(writeToAGoneReader(blockedBefore), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace qx
