#include "cli/signal_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace qx {
namespace {

using Handler = void (*)(int);

Handler actionOf(int signalNumber) {
    struct sigaction action;
    ::sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

bool blockedHere(int signalNumber) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signalNumber) == 1;
}

void kitsOwnHandler(int) {}

// Sends the signal to the whole process and waits until a thread has taken it.
void sendToProcess(int signalNumber) {
    ::kill(::getpid(), signalNumber);
    for (;;) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, signalNumber) != 1) {
            return;
        }
        std::this_thread::yield();
    }
}

// Exits with the number of the first check that failed, 0 when all held; a signal that got
// through to its default action ends the process instead.
[[noreturn]] void holdAcrossAKitThatChangesTheActions() {
    // Started with SIGINT ignored (nohup), SIGTERM at its default.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_DFL);
    createSignalThread();
    const Handler held = actionOf(SIGTERM);
    if (held == SIG_DFL || held == SIG_IGN || actionOf(SIGINT) != SIG_IGN ||
        !blockedHere(SIGTERM) || !blockedHere(SIGINT)) {
        std::_Exit(1);
    }
    // Before the kit is loaded: taken by the waiting thread.
    sendToProcess(SIGTERM);
    // The kit, as it is loaded or initialised: a handler of its own, a default action back.
    std::signal(SIGTERM, &kitsOwnHandler);
    std::signal(SIGINT, SIG_DFL);
    reclaimSignalActions();
    if (actionOf(SIGTERM) != held || actionOf(SIGINT) != SIG_IGN) {
        std::_Exit(2);
    }
    // A thread of the kit's that opens its mask to both: each signal the kernel hands it
    // runs the hold's action there, which must not end the process.
    std::atomic<int> woken{0};
    std::thread kitThread([&woken] {
        sigset_t open;
        pthread_sigmask(SIG_BLOCK, nullptr, &open);
        sigdelset(&open, SIGINT);
        sigdelset(&open, SIGTERM);
        for (int i = 0; i < 2; ++i) {
            sigsuspend(&open);
            ++woken;
        }
    });
    for (int sent = 1; sent <= 2; ++sent) {
        pthread_kill(kitThread.native_handle(), SIGTERM);
        while (woken < sent) {
            std::this_thread::yield();
        }
    }
    kitThread.join();
    // The caller's actions are back, never the kit's; the mask stays.
    endSignalHold();
    if (actionOf(SIGTERM) != SIG_DFL || actionOf(SIGINT) != SIG_IGN || !blockedHere(SIGTERM)) {
        std::_Exit(3);
    }
    // After the hold: held back, pending until the process ends, never delivered.
    ::kill(::getpid(), SIGTERM);
    sigset_t pending;
    sigpending(&pending);
    std::_Exit(sigismember(&pending, SIGTERM) == 1 ? 0 : 4);
}

TEST(SignalThreadDeathTest, HoldOutlastsTheKitsChangesAndLeavesTheCallersActions) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(holdAcrossAKitThatChangesTheActions(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qx
