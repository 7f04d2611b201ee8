#include "support/system/pending_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/system/ending_signals.h"
#include "support/system/program_spawn.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using namespace std::chrono_literals;

// What a forked child did: its wait status (-1 when it could not be had) and its standard error.
struct Ended {
    int status = -1;
    std::string err;
};

// Runs `body` in a forked child, which the pending start's process-wide state stays in, with
// standard error to a file of `dir`. The child never returns into the test runner, also when
// the body throws.
Ended inChild(const test::TempDir& dir, const std::function<void()>& body) {
    const std::string errPath = dir.file("stderr");
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) {
            std::_Exit(120);
        }
        try {
            body();
        } catch (...) {
            std::_Exit(122);
        }
        std::_Exit(121);
    }
    Ended ended;
    while (child > 0 && ::waitpid(child, &ended.status, 0) < 0 && errno == EINTR) {
    }
    ended.err = test::readFile(errPath);
    return ended;
}

// A stop program still running: `sh -c <script>`, not waited for.
pid_t startStop(const std::string& script) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// The way out runs the armed start once, after the stop program has ended, and says nothing when
// it ran well; a start disarmed, or not yet armed, is not run.
TEST(PendingStart, RunsOnceAfterTheStopUnlessDisarmed) {
    for (const bool disarm : {false, true}) {
        SCOPED_TRACE(disarm ? "disarmed" : "armed");
        const test::TempDir dir;
        const std::string log = dir.file("log");
        const Ended ended = inChild(dir, [&] {
            PreparedProgram start({"sh", "-c", "echo start >> '" + log + "'"}, "/bin");
            runPendingStart();
            const pid_t stop = startStop("sleep 0.3; echo stop >> '" + log + "'");
            armPendingStart(start, stop, 30s, "the service was left stopped");
            if (disarm) {
                disarmPendingStart();
            }
            runPendingStart();
            runPendingStart();
            const bool taken = pendingStartTaken();
            ::waitpid(stop, nullptr, 0);
            std::_Exit(taken ? 0 : 1);
        });
        EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == (disarm ? 1 : 0))
            << ended.status;
        EXPECT_EQ(ended.err, "");
        EXPECT_EQ(test::readFile(log), disarm ? "stop\n" : "stop\nstart\n");
    }
}

// A start that fails, or that cannot be started, is said on standard error.
TEST(PendingStart, FailedStartIsSaid) {
    const struct {
        std::vector<std::string> argv;
        std::string err;
    } cases[] = {
        {{"sh", "-c", "exit 4"},
         "qx-tools: the service was left stopped: /bin/sh: exited with status 4\n"},
        {{"sh", "-c", "kill -s TERM $$"},
         "qx-tools: the service was left stopped: /bin/sh: ended by signal 15\n"},
        {{"/nonexistent/start"},
         "qx-tools: the service was left stopped: /nonexistent/start: No such file or "
         "directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        const test::TempDir dir;
        const Ended ended = inChild(dir, [&] {
            PreparedProgram start(c.argv, "/bin");
            armPendingStart(start, startStop("exit 0"), 30s, "the service was left stopped");
            runPendingStart();
            std::_Exit(0);
        });
        EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << ended.status;
        EXPECT_EQ(ended.err, c.err);
    }
}

// While the ending signals are held back, the way out lets one that came meanwhile end the
// process once the start runs, as the end of the hold would; the start goes on.
TEST(PendingStart, SignalHeldMeanwhileEndsTheProcessOnceTheStartRuns) {
    const test::TempDir dir;
    const std::string log = dir.file("log");
    const Ended ended = inChild(dir, [&] {
        PreparedProgram start({"sh", "-c", "echo start >> '" + log + "'"}, "/bin");
        const EndingSignalsHeldBack heldBack;
        armPendingStart(start, startStop("exit 0"), 30s, "the service was left stopped");
        ::kill(::getpid(), SIGTERM);
        runPendingStart();
        std::_Exit(0);
    });
    EXPECT_TRUE(WIFSIGNALED(ended.status) && WTERMSIG(ended.status) == SIGTERM) << ended.status;
    // In its process group of its own, the start may end after the process did.
    for (int wait = 0; wait < 2000 && test::readFile(log).empty(); ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(test::readFile(log), "start\n");
}

}  // namespace
}  // namespace qx
