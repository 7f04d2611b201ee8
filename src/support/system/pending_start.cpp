#include "support/system/pending_start.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/system/ending_signals.h"
#include "support/system/program_spawn.h"

namespace qx {

namespace {

enum State : int { kIdle, kArmed, kTaken };

// Written before the state turns kArmed, read only after a way out has taken it.
std::atomic<int> state{kIdle};
PreparedProgram* armedStart = nullptr;
pid_t stopProgramId = 0;
std::chrono::milliseconds stopProgramLimit{0};
const char* leftStoppedText = "";

constexpr std::chrono::milliseconds kPollPeriod{10};

void writeAll(const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

// "qx-tools: <leftStopped>: <path>: <why>", formatted on the stack. The path is the service
// manager's program, found in the system's own folders: nothing from outside to escape.
__attribute__((format(printf, 1, 2))) void tellLeftStopped(const char* format, ...) {
    char line[1024];
    int length = std::snprintf(line, sizeof line, "qx-tools: %s: %s: ", leftStoppedText,
                               armedStart->path().c_str());
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof line) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    const int detail = std::vsnprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                                      format, arguments);
    va_end(arguments);
    if (detail < 0 || static_cast<std::size_t>(length + detail) >= sizeof line - 1) {
        return;
    }
    length += detail;
    line[length++] = '\n';
    writeAll(line, static_cast<std::size_t>(length));
}

// The way out may come while the stop program still runs: a start beside it could end stopped.
// It is waited for without being reaped, so that a thread of the tool's waiting for it too
// still gets its status; past its limit (and a little more, for that thread to end it first)
// its group is ended.
void waitForTheStop() {
    const auto deadline =
        std::chrono::steady_clock::now() + stopProgramLimit + std::chrono::seconds(1);
    bool ended = false;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(stopProgramId), &info, WEXITED | WNOHANG | WNOWAIT) !=
            0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // reaped already
        }
        if (info.si_pid == stopProgramId) {
            return;
        }
        if (!ended && std::chrono::steady_clock::now() >= deadline) {
            ::kill(-stopProgramId, SIGKILL);
            ended = true;
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
}

void runAtExit() { runPendingStart(); }

}  // namespace

void armPendingStart(PreparedProgram& start, pid_t stopProgram, std::chrono::milliseconds stopLimit,
                     const char* leftStopped) noexcept {
    // exit() called by a library's thread while the service is stopped.
    static const bool atExit = std::atexit(&runAtExit) == 0;
    (void)atExit;
    armedStart = &start;
    stopProgramId = stopProgram;
    stopProgramLimit = stopLimit;
    leftStoppedText = leftStopped;
    state.store(kArmed);
}

bool pendingStartTaken() noexcept { return state.load() == kTaken; }

void disarmPendingStart() noexcept {
    int armed = kArmed;
    state.compare_exchange_strong(armed, kIdle);
}

void runPendingStart() noexcept {
    int armed = kArmed;
    if (!state.compare_exchange_strong(armed, kTaken)) {
        return;
    }
    waitForTheStop();
    int spawnError = 0;
    int endingSignal = 0;
    // Once it runs, the tool can be ended from the terminal again, the start going on in its
    // process group of its own.
    const int status = armedStart->runOnTheWayOut(&endHoldsOnTheWayOut, &spawnError, &endingSignal);
    if (status == 0) {
        return;
    }
    if (status == kProgramNotStarted) {
        const char* reason = spawnError != 0 ? strerrordesc_np(spawnError) : nullptr;
        tellLeftStopped("%s", reason != nullptr ? reason : "it cannot be started");
    } else if (endingSignal != 0) {
        tellLeftStopped("ended by signal %d", endingSignal);
    } else if (status > 0) {
        tellLeftStopped("exited with status %d", status);
    } else {
        tellLeftStopped("its exit status could not be read");
    }
}

void awaitTheWayOut() noexcept {
    for (;;) {
        ::pause();
    }
}

}  // namespace qx
