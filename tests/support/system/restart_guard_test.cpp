#include "support/system/restart_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/system/program_spawn.h"
#include "support/system/service_manager.h"
#include "testsupport/private_etc.h"
#include "testsupport/proc_files.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using namespace std::chrono_literals;

// Shell text that waits, for at most 20 s, until `condition` holds.
std::string waitUntil(const std::string& condition) {
    return "end=$(( $(date +%s) + 20 )); until " + condition +
           " || [ \"$(date +%s)\" -ge $end ]; do sleep 0.01; done; ";
}

// Shell text: whether the process whose id the file `pidFile` holds runs (a zombie does not), as
// its stat file's state shows.
std::string runsCondition(const std::string& pidFile) {
    return "{ pid=$(cat '" + pidFile +
           "' 2>/dev/null); [ -n \"$pid\" ] && case \"$(cut -d' ' -f3 \"/proc/$pid/stat\" "
           "2>/dev/null)\" in ''|Z|X) false ;; *) true ;; esac; }";
}

// The processes whose parent is the test's (orphans of its subreaping included, zombies too).
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    const std::string self = std::to_string(::getpid());
    for (const std::string& pid : test::folderEntries("/proc")) {
        const std::string status = test::readFile("/proc/" + pid + "/status");
        if (status.find("\nPPid:\t" + self + "\n") != std::string::npos) {
            found.push_back(std::atoi(pid.c_str()));
        }
    }
    return found;
}

// The process that plays the tool: `tool` runs in a forked child whose standard error goes to
// `errPath`, and returns its exit status. The test process takes in whatever it leaves as their
// subreaper and reaps everything as it ends, but a process `holdBack` keeps for now, for at most
// 30 s (then it kills them all); `onIdle` runs between two looks. Returns the tool's wait status.
int runAsTool(
    const std::string& errPath, const std::function<int()>& tool,
    const std::function<void()>& onIdle = [] {},
    const std::function<bool(pid_t)>& holdBack = [](pid_t) { return false; }) {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        ADD_FAILURE() << "no subreaper";
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) {
            std::_Exit(120);
        }
        std::_Exit(tool());
    }
    int toolStatus = -1;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (bool killed = false;;) {
        const std::vector<pid_t> left = children();
        if (left.empty()) {
            break;
        }
        for (const pid_t pid : left) {
            int status = 0;
            if ((killed || !holdBack(pid)) && ::waitpid(pid, &status, WNOHANG) == child) {
                toolStatus = status;
            }
        }
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "processes of the test still ran after 30 s";
            killed = true;
        }
        if (killed) {
            for (const pid_t pid : children()) {
                ::kill(pid, SIGKILL);
            }
        }
        onIdle();
        std::this_thread::sleep_for(10ms);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    return toolStatus;
}

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

const ServiceManagerCommands kStopped{"/nonexistent", {"stop"}, {"start"}};

// Makes the guard as the tool does; false where it cannot be made.
bool beginGuard(RestartGuard& guard, PreparedProgram& stop, PreparedProgram& start,
                std::chrono::milliseconds stopLimit) {
    char problem[256];
    return guard.begin(stop, start, kStopped, stopLimit, "the service was left stopped", problem);
}
constexpr char kStartedForAToolGone[] =
    "qx-tools: the tool ended between the stop and the start; the agent's service was started "
    "again\n";

// A stop that starts what outlives it in its group (its id in `sleeper`) and outlives its limit
// of 1 s; a start that records whether the sleeper still runs, then that it ran.
struct OutlivingStop {
    explicit OutlivingStop(const test::TempDir& dir)
        : sleeper(dir.file("sleeper")),
          started(dir.file("started")),
          stop({"/bin/sh", "-c", "sleep 100 & echo $! > '" + sleeper + "'; wait"}, nullptr),
          start({"/bin/sh", "-c",
                 runsCondition(sleeper) + " && echo 'stop left running' >> '" + started +
                     "'; echo started >> '" + started + "'"},
                nullptr) {}

    std::string sleeper;
    std::string started;
    PreparedProgram stop;
    PreparedProgram start;
};

// A tool that ends as soon as its guard has started the stop, a stop that outlives its limit:
// the guard ends the whole group and waits until none of it runs any longer, then runs the
// start, once, and says it did.
TEST(RestartGuard, ToolGoneDuringAStopPastItsLimit) {
    test::TempDir dir;
    OutlivingStop programs(dir);
    ASSERT_TRUE(programs.stop.ready() && programs.start.ready());
    const std::string errPath = dir.file("stderr");
    const int toolStatus = runAsTool(errPath, [&] {
        RestartGuard guard;
        if (!beginGuard(guard, programs.stop, programs.start, 1s)) {
            return 120;
        }
        GuardedRun run;
        guard.stop(run, [] { std::_Exit(0); });
        return 121;
    });
    EXPECT_TRUE(exitedWith(toolStatus, 0)) << toolStatus;
    EXPECT_EQ(test::readFile(programs.started), "started\n");
    ASSERT_FALSE(test::readFile(programs.sleeper).empty()) << "the stop never started its sleep";
    EXPECT_EQ(test::readFile(errPath), kStartedForAToolGone);
}

// A stop made ready, then made impossible to start before the guard runs it (its file removed,
// or no longer executable): nothing was stopped, the tool is told so, and the guard starts
// nothing, also once the tool has ended.
TEST(RestartGuard, StopThatCannotStartAtItsRunStartsNothing) {
    struct Case {
        const char* what;
        std::function<int(const std::string&)> breaking;
        const char* reason;
    };
    const Case cases[] = {
        {"removed", [](const std::string& path) { return ::unlink(path.c_str()); },
         "No such file or directory"},
        {"not executable", [](const std::string& path) { return ::chmod(path.c_str(), 0644); },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string program =
            dir.write("stop", "#!/bin/sh\necho stopped >> '" + dir.file("calls") + "'\n");
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        PreparedProgram stop({program}, "/usr/bin:/bin");
        PreparedProgram start({"/bin/sh", "-c", "echo started >> '" + dir.file("calls") + "'"},
                              nullptr);
        ASSERT_TRUE(stop.ready() && start.ready());
        ASSERT_EQ(c.breaking(program), 0);
        const std::string said = dir.file("said");
        const int toolStatus = runAsTool(dir.file("stderr"), [&] {
            RestartGuard guard;
            if (!beginGuard(guard, stop, start, 10s)) {
                return 120;
            }
            GuardedRun run;
            bool started = false;
            guard.stop(run, [&] { started = true; });
            test::writeFile(said, std::to_string(run.status) + " " + run.problem);
            // Ends with the guard still to be collected: it must not take this for a tool
            // gone after a stop.
            return started ? 121 : 0;
        });
        EXPECT_TRUE(exitedWith(toolStatus, 0)) << toolStatus;
        EXPECT_EQ(test::readFile(said),
                  std::to_string(kProgramNotStarted) + " " + program + ": " + c.reason);
        EXPECT_EQ(test::readFile(dir.file("calls")), "");
        EXPECT_EQ(test::readFile(dir.file("stderr")), "");
    }
}

// The guard starts with no signal blocked, whatever the tool's thread held: once the start
// program runs, a SIGTERM ends the guard, though the tool had SIGTERM blocked when it made it.
// The start waits until the guard no longer ignores SIGTERM, sends it, and records whether the
// guard then ended.
TEST(RestartGuard, EndingSignalsEndTheGuardOnceTheStartRuns) {
    test::TempDir dir;
    const std::string calls = dir.file("calls");
    PreparedProgram stop({"/bin/true"}, nullptr);
    const std::string ignored =
        "[ $(( 0x$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$PPID/status) & 0x4000 )) -ne 0 ]";
    const std::string guardRuns =
        "case \"$(cut -d' ' -f3 /proc/$PPID/stat 2>/dev/null)\" in ''|Z|X) false ;; *) true ;; "
        "esac";
    PreparedProgram start(
        {"/bin/sh", "-c",
         waitUntil("! " + ignored) + "kill -s TERM $PPID; " + waitUntil("! " + guardRuns) + "if " +
             guardRuns + "; then echo 'guard still ran'; else echo 'guard ended'; fi >> '" + calls +
             "'"},
        nullptr);
    ASSERT_TRUE(stop.ready() && start.ready());
    const std::string said = dir.file("said");
    const int toolStatus = runAsTool(dir.file("stderr"), [&] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
        RestartGuard guard;
        if (!beginGuard(guard, stop, start, 10s)) {
            return 120;
        }
        GuardedRun run;
        guard.stop(run, [] {});
        guard.start(run, [] {});
        test::writeFile(said, std::to_string(run.status) + " " + run.problem);
        return 0;
    });
    EXPECT_TRUE(exitedWith(toolStatus, 0)) << toolStatus;
    EXPECT_EQ(test::readFile(calls), "guard ended\n");
    EXPECT_EQ(test::readFile(said), std::to_string(kGuardEnded) +
                                        " the process that runs it ended by signal " +
                                        std::to_string(SIGTERM));
}

// A process the tool forked without exec keeps the tool's end of the guard's pipe open: the
// guard still sees the tool gone at once (by its process descriptor) and starts the service
// while that process still runs. That process waits, at most 20 s, for the start.
TEST(RestartGuard, ToolGoneWhileAForkOfItsHoldsThePipe) {
    test::TempDir dir;
    const std::string started = dir.file("started");
    const std::string holderId = dir.file("holder");
    PreparedProgram stop({"/bin/true"}, nullptr);
    PreparedProgram start({"/bin/sh", "-c",
                           runsCondition(holderId) + " && echo 'holder ran' >> '" + started +
                               "'; echo started >> '" + started + "'"},
                          nullptr);
    ASSERT_TRUE(stop.ready() && start.ready());
    const std::string errPath = dir.file("stderr");
    const int toolStatus = runAsTool(errPath, [&] {
        RestartGuard guard;
        if (!beginGuard(guard, stop, start, 10s)) {
            return 120;
        }
        GuardedRun run;
        guard.stop(run, [] {});
        const pid_t holder = ::fork();
        if (holder == 0) {
            for (int look = 0; look < 2000 && !test::fileExists(started); ++look) {
                ::usleep(10000);
            }
            std::_Exit(0);
        }
        test::writeFile(holderId, std::to_string(holder));
        std::_Exit(run.status == 0 ? 0 : 121);
    });
    EXPECT_TRUE(exitedWith(toolStatus, 0)) << toolStatus;
    EXPECT_EQ(test::readFile(started), "holder ran\nstarted\n");
    EXPECT_EQ(test::readFile(errPath), kStartedForAToolGone);
}

// Without /proc (a chroot, a small container): the guard still closes every descriptor it does
// not need, the caller's output among them (here also at a descriptor above 2, as a kit's
// connection would be), and after a stop ended past its limit waits until nothing of its group
// is left (kill(-group, 0), where a zombie not yet reaped counts) before the start. The test
// reaps the stop's sleeper only once the guard waits for the group (the stop reaped, the guard
// sleeping between two looks), so that a start that does not wait finds its zombie. The tool's
// standard output is a pipe the test reads: the start waits, at most 20 s, until the test has
// seen its end, and records whether the sleeper is still there.
TEST(RestartGuard, WithoutProcClosesTheCallersOutputAndWaitsForTheGroup) {
    test::TempDir dir;
    const std::string sleeper = dir.file("sleeper");
    const std::string stopId = dir.file("stop");
    const std::string guardId = dir.file("guard");
    const std::string started = dir.file("started");
    const std::string outputClosed = dir.file("output-closed");
    PreparedProgram stop({"/bin/sh", "-c",
                          "echo $$ > '" + stopId + "'; echo $PPID > '" + guardId +
                              "'; sleep 100 & echo $! > '" + sleeper + "'; wait"},
                         nullptr);
    PreparedProgram start(
        {"/bin/sh", "-c",
         "kill -0 \"$(cat '" + sleeper + "')\" 2>/dev/null && echo 'stop left running' >> '" +
             started + "'; " + waitUntil("[ -e '" + outputClosed + "' ]") + "[ -e '" +
             outputClosed + "' ] || echo 'output held' >> '" + started + "'; echo started >> '" +
             started + "'"},
        nullptr);
    ASSERT_TRUE(stop.ready() && start.ready());
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const std::string errPath = dir.file("stderr");
    bool ended = false;
    const auto idOf = [](const std::string& file) {
        return static_cast<pid_t>(std::atoi(test::readFile(file).c_str()));
    };
    // The guard in its wait for the group: the stop reaped, the guard in a sleep.
    const auto guardWaitsForTheGroup = [&] {
        const std::string call =
            test::readFile("/proc/" + std::to_string(idOf(guardId)) + "/syscall");
        const std::string number = call.substr(0, call.find(' '));
        return idOf(stopId) > 0 && !test::fileExists("/proc/" + std::to_string(idOf(stopId))) &&
               (number == std::to_string(SYS_nanosleep) ||
                number == std::to_string(SYS_clock_nanosleep));
    };
    bool released = false;
    const int toolStatus = runAsTool(
        errPath,
        [&] {
            if (::dup2(output[1], STDOUT_FILENO) < 0 || ::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                !test::hideProc()) {
                return 122;
            }
            ::close(output[0]);
            RestartGuard guard;
            if (!beginGuard(guard, stop, start, 1s)) {
                return 120;
            }
            GuardedRun run;
            guard.stop(run, [] { std::_Exit(0); });
            return 121;
        },
        [&] {
            if (output[1] >= 0) {
                ::close(output[1]);
                output[1] = -1;
            }
            pollfd watched{output[0], POLLIN, 0};
            char byte;
            if (!ended && ::poll(&watched, 1, 0) == 1 && ::read(output[0], &byte, 1) == 0) {
                ended = true;
                test::writeFile(outputClosed, "");
            }
        },
        [&](pid_t pid) {
            const pid_t guardProcess = idOf(guardId);
            released = released || (guardProcess > 0 &&
                                    (guardWaitsForTheGroup() || test::processEnded(guardProcess)));
            return pid == idOf(sleeper) && !released;
        });
    ::close(output[0]);
    EXPECT_TRUE(exitedWith(toolStatus, 0)) << toolStatus;
    EXPECT_EQ(test::readFile(started), "started\n");
    EXPECT_EQ(test::readFile(errPath), kStartedForAToolGone);
}

// The guard ended by SIGKILL while the tool runs, at each moment it may meet: during a stop past
// its limit, after the stop, just after it took the stop or the start, once the stop runs but
// before it told so (the seams). The tool,
// once it has collected that end, follows a stop seen to run to its end (its limit, then its
// group ended and waited for) and runs the start itself, once, where the guard had not taken it;
// a start taken and not seen to run is not run again.
TEST(RestartGuard, GuardEndedWhileTheToolRuns) {
    struct Case {
        const char* when;
        int seam;            // setRestartGuardSeams' guardEndsAfterTaking
        bool killInStop;     // the stop sends SIGKILL to the guard
        bool outlives;       // the stop leaves a process in its group and outlives its limit
        bool killAfterStop;  // the tool does, once the stop has ended
        int stopStatus;
        int startStatus;
        bool byTheTool;
        const char* started;  // what the start recorded
    };
    const Case cases[] = {
        {"during the stop", 0, true, true, false, kGuardEnded, 0, true, "started\n"},
        {"after the stop", 0, false, false, true, 0, 0, true, "started\n"},
        {"after taking the stop", 1, false, false, false, kGuardEnded, 0, true, "started\n"},
        {"once the stop runs, before saying so", 3, false, true, false, kGuardEnded, 0, true,
         "started\n"},
        {"after taking the start", 2, false, false, false, 0, kGuardEndedAtTheStart, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        test::TempDir dir;
        OutlivingStop programs(dir);
        std::string script = "echo $PPID > '" + dir.file("guard") + "'";
        if (c.killInStop) {
            script += "; kill -s KILL $PPID";
        }
        if (c.outlives) {
            script += "; sleep 100 & echo $! > '" + programs.sleeper + "'; wait";
        }
        PreparedProgram stop({"/bin/sh", "-c", script}, nullptr);
        ASSERT_TRUE(stop.ready() && programs.start.ready());
        const std::string said = dir.file("said");
        const int toolStatus = runAsTool(dir.file("stderr"), [&] {
            setRestartGuardSeams(0, 0, c.seam);
            RestartGuard guard;
            if (!beginGuard(guard, stop, programs.start, 1s)) {
                return 120;
            }
            GuardedRun run;
            int stopsSeen = 0;
            guard.stop(run, [&] { ++stopsSeen; });
            const int stopStatus = run.status;
            if (c.killAfterStop) {
                const pid_t id = std::atoi(test::readFile(dir.file("guard")).c_str());
                ::kill(id, SIGKILL);
                // Left for the tool to collect: it waits until the guard is a zombie.
                while (!test::processEnded(id)) {
                    ::usleep(1000);
                }
            }
            int startsSeen = 0;
            guard.start(run, [&] { ++startsSeen; });
            test::writeFile(said, std::to_string(stopStatus) + " " + std::to_string(stopsSeen) +
                                      " " + std::to_string(run.status) + " " +
                                      std::to_string(startsSeen) + " " +
                                      (run.byTheTool ? "tool " : "guard ") + guard.guardEnded());
            return 0;
        });
        EXPECT_TRUE(exitedWith(toolStatus, 0)) << toolStatus;
        EXPECT_EQ(test::readFile(said),
                  std::to_string(c.stopStatus) + " 1 " + std::to_string(c.startStatus) + " " +
                      (c.byTheTool ? "1 tool" : "0 guard") + " ended by signal 9");
        EXPECT_EQ(test::readFile(programs.started), c.started);
        EXPECT_EQ(test::readFile(dir.file("stderr")), "");
    }
}

}  // namespace
}  // namespace qx
