#include "support/system/restart_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/system/program_spawn.h"
#include "support/system/service_manager.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using namespace std::chrono_literals;

// Whether the process `pid` still runs (a zombie does not).
bool runs(const std::string& pid) {
    const std::string stat = test::readFile("/proc/" + pid + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// SIGKILL for every process whose parent is the test's (orphans of its subreaping included).
void endChildren() {
    const std::string self = std::to_string(::getpid());
    for (const std::string& pid : test::folderEntries("/proc")) {
        const std::string status = test::readFile("/proc/" + pid + "/status");
        if (status.find("\nPPid:\t" + self + "\n") != std::string::npos) {
            ::kill(std::atoi(pid.c_str()), SIGKILL);
        }
    }
}

// A tool that ends as soon as its guard has started the stop, a stop that outlives its limit
// (1 s, for it to have started what outlives it in turn, in its group): the guard ends the whole
// group, then runs the start, once, and says it did. The test process takes the orphans in as their
// subreaper, so that it reaps the guard and leaves nothing behind.
TEST(RestartGuard, ToolGoneDuringAStopPastItsLimit) {
    test::TempDir dir;
    const std::string sleeper = dir.file("sleeper");
    const std::string started = dir.file("started");
    const std::string errPath = dir.file("stderr");
    PreparedProgram stop({"/bin/sh", "-c", "sleep 100 & echo $! > '" + sleeper + "'; wait"},
                         nullptr);
    PreparedProgram start(
        {"/bin/sh", "-c",
         "kill -0 \"$(cat '" + sleeper + "')\" 2>/dev/null && echo 'stop left running' >> '" +
             started + "'; echo started >> '" + started + "'"},
        nullptr);
    ASSERT_TRUE(stop.ready() && start.ready());
    const ServiceManagerCommands stopped{"/nonexistent", {"stop"}, {"start"}};
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t tool = ::fork();
    if (tool == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        char problem[256];
        RestartGuard guard;
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
            !guard.begin(stop, start, stopped, 1s, "the service was left stopped", problem)) {
            std::_Exit(120);
        }
        GuardedRun run;
        guard.stop(run, [] { std::_Exit(0); });
        std::_Exit(121);
    }
    ASSERT_GT(tool, 0);
    // Every process of the test's reaped as it ends, the guard's last, for at most 20 s.
    int toolStatus = -1;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended == tool) {
            toolStatus = status;
        } else if (ended < 0 && errno == ECHILD) {
            break;
        } else if (ended == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "processes of the test still ran after 20 s";
                endChildren();
                const long left = std::atol(test::readFile(sleeper).c_str());
                if (left > 0) {
                    ::kill(static_cast<pid_t>(left), SIGKILL);
                }
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(WIFEXITED(toolStatus) && WEXITSTATUS(toolStatus) == 0) << toolStatus;
    EXPECT_EQ(test::readFile(started), "started\n");
    const std::string sleeperId =
        test::readFile(sleeper).substr(0, test::readFile(sleeper).find('\n'));
    ASSERT_FALSE(sleeperId.empty()) << "the stop never started what outlives it";
    EXPECT_FALSE(runs(sleeperId));
    EXPECT_EQ(test::readFile(errPath),
              "qx-tools: the tool ended between the stop and the start; the agent's service was "
              "started again\n");
}

}  // namespace
}  // namespace qx
