// The harness itself: the namespace shows the tree as the product's /etc folder without
// touching the host, output and status are captured apart, and the probe reaches the
// installed stand-in through deploy.conf exactly as the tool will.

#include "e2e/harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "testsupport/kept_process.h"
#include "testsupport/proc_files.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

TEST(Harness, NamespaceShowsTheTreeAndLeavesTheHostAlone) {
    QX_E2E_REQUIRE_ROOT();
    const bool hostHadFolder = fileExists("/etc/endpoint-security");
    ProductTree tree;
    const RunResult result =
        tree.run("/bin/sh", {"-c",
                             "cat /etc/endpoint-security/endpoint/deploy.conf; "
                             "stat -c %a /etc/endpoint-security/endpoint/qx-tools.conf; "
                             "echo oops >&2; touch /etc/qx-e2e-marker; exit 3"});
    EXPECT_EQ(result.out,
              "INSTALL_DIR=" + tree.installDir() + "\nDATA_DIR=" + tree.dataDir() + "\n600\n");
    EXPECT_EQ(result.err, "oops\n");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(fileExists("/etc/qx-e2e-marker"));
    EXPECT_EQ(fileExists("/etc/endpoint-security"), hostHadFolder);
}

TEST(Harness, RunsCanDropRootForAnotherUser) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.runAsUser(65534, 65534);
    const RunResult result = tree.run("/bin/sh", {"-c", "id -u; id -G; cat /etc/shadow"});
    EXPECT_EQ(result.out, "65534\n65534\n");
    EXPECT_NE(result.exitCode, 0);
}

// A checkout in a folder the run's user cannot enter: that user still starts the checkout's
// programs, and the tool still loads the trace module from beside itself.
TEST(Harness, RunsAsAnotherUserNeedNoAccessToTheCheckout) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    // Empty folders over the checkout hide it inside the runs. The build folder goes first: it
    // usually lies in the source folder, whose binding then hides it as well.
    const std::vector<std::string> checkout = checkoutFolders();
    for (auto folder = checkout.rbegin(); folder != checkout.rend(); ++folder) {
        tree.bindDirectory("hidden-" + std::to_string(folder - checkout.rbegin()), *folder);
    }
    tree.runAsUser(65534, 65534);
    tree.shareWithRunUser();
    for (const std::string& tool : {toolPath(), unrestrictedToolPath()}) {
        const RunResult result = tree.run(tool, {"--version", "--verbose_traces"});
        EXPECT_EQ(result.out, kVersionText) << tool << ": " << result.err;
        EXPECT_EQ(result.err.find("traces are off"), std::string::npos) << result.err;
    }
}

// A folder at a fixed path outside /etc: visible and writable (or read-only) inside the run,
// its missing parents created in the namespace only.
TEST(Harness, BoundFoldersAppearOnlyInsideTheRun) {
    QX_E2E_REQUIRE_ROOT();
    const std::string top = "/usr/local/qx-e2e-harness-" + randomHexKey();
    ASSERT_TRUE(fileExists("/usr/local"));
    ProductTree tree;
    tree.write("bound/rw/seen.txt", "seen\n");
    tree.write("bound/ro/kept.txt", "kept\n");
    tree.bindDirectory("bound/rw", top + "/deep/etc");
    tree.bindDirectory("bound/ro", top + "/other", ProductTree::Access::ReadOnly);
    tree.bindDirectory("bound/in-etc", "/etc/qx-e2e-bound/x");
    const RunResult result = tree.run(
        "/bin/sh", {"-c", "cat " + top + "/deep/etc/seen.txt && echo new > " + top +
                              "/deep/etc/new.txt && touch /etc/qx-e2e-bound/x/made && rm " + top +
                              "/other/kept.txt; echo $?"});
    EXPECT_EQ(result.out, "seen\n1\n") << result.err;
    EXPECT_NE(result.err.find("Read-only file system"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(tree.root() + "/bound/rw/new.txt"), "new\n");
    EXPECT_TRUE(fileExists(tree.root() + "/bound/in-etc/made"));
    EXPECT_TRUE(fileExists(tree.root() + "/bound/ro/kept.txt"));
    EXPECT_FALSE(fileExists(top));
    EXPECT_FALSE(fileExists("/etc/qx-e2e-bound"));
}

TEST(Harness, ProbeTalksToTheHealthyStandIn) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string request = "{\n    \"CMD\": \"CMD_GET_STATUS\"\n}";
    const RunResult result = tree.runProbe({request, "{\"CMD\": \"NO_SUCH_CMD\"}"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "probe done\n");
    const json report = json::parse(result.out);
    EXPECT_EQ(report["installDir"], tree.installDir());
    EXPECT_EQ(report["init"], 0);
    EXPECT_EQ(report["uninit"], 0);
    EXPECT_EQ(report["results"][0]["rc"], 0);
    EXPECT_EQ(
        json::parse(report["results"][0]["answer"].get<std::string>())["FILE_RESIDENT"]["RUNNING"],
        true);
    EXPECT_EQ(report["results"][1]["rc"], 19);

    const auto lines = tree.journal();
    ASSERT_EQ(lines.size(), 5u) << tree.journalText();
    EXPECT_EQ(lines[0]["call"], "DoInitialize");
    EXPECT_EQ(lines[0]["tokenValid"], true);
    EXPECT_EQ(lines[0]["params"]["CLIENT"], "qx-probe");
    EXPECT_EQ(lines[0]["params"]["SECRET"], "<redacted>");
    EXPECT_EQ(lines[1]["request"], request);
    EXPECT_EQ(lines[2]["unmatched"], true);
    EXPECT_EQ(lines[3]["call"], "DoTraceEx");
    EXPECT_EQ(lines[3]["message"], "ERROR: 19\n");
    EXPECT_EQ(lines[4]["call"], "DoUnitialize");
    EXPECT_EQ(tree.journalText().find(tree.callerKey()), std::string::npos);
}

TEST(Harness, ScenarioAndKeysComeFromTheTree) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario({{"useDefaults", true},
                      {"requests",
                       {{{"match", {{"CMD", "CMD_GET_STATUS"}}},
                         {"answers", {{{"rc", 0}, {"answer", "not json"}}}}}}}});
    const json report = json::parse(
        tree.runProbe({"{\"CMD\": \"CMD_GET_STATUS\"}", "{\"CMD\": \"CMD_MODULES\"}"}).out);
    EXPECT_EQ(report["results"][0]["answer"], "not json");
    EXPECT_TRUE(json::accept(report["results"][1]["answer"].get<std::string>()));

    tree.clearJournal();
    const json refused = json::parse(tree.runProbe({"--key", randomHexKey(), "{}"}).out);
    EXPECT_EQ(refused["init"], 8);
    EXPECT_EQ(refused["results"][0]["rc"], 6);
    EXPECT_EQ(tree.journalCalls("DoInitialize").at(0)["tokenValid"], false);
}

TEST(Harness, KitInstallationCanBeMissingOrIncomplete) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.removeKit();
    json report = json::parse(tree.runProbe({}).out);
    EXPECT_EQ(report["loaded"], false);
    EXPECT_NE(report["error"].get<std::string>().find("libqxdk.so"), std::string::npos);
    EXPECT_FALSE(fileExists(tree.journalPath()));

    tree.installKit(simLibraryPath("DoCommandEx"));
    report = json::parse(tree.runProbe({"{}"}).out);
    EXPECT_EQ(report["loaded"], true);
    EXPECT_EQ(report["missing"], json({"DoCommandEx"}));
    EXPECT_EQ(report["init"], 0);
}

// A run that does not end is killed at its limit, with the processes it started (one in a
// session of its own holding the output pipe, one left behind holding it after the run
// ended, or none while the run itself waits with its output closed), and fails the test by
// its name and command line.
TEST(Harness, ARunPastItsKillLimitIsKilledWithWhatItStartedAndFailsByName) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        const char* name;
        const char* script;
        bool printsStarted;  // the id of the program it started
    } cases[] = {
        {"a program it started keeps the output open", "setsid sleep 300 & echo $!; sleep 300",
         true},
        {"its output closed, it waits", "exec >/dev/null 2>&1; sleep 300", false},
        // Its parent gone, the program belongs to no tree of the run's; only the output it
        // holds ties it to the run.
        {"it ended, a program it left behind keeps the output open", "sleep 100000 & echo $!",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProductTree tree;
        tree.setKillLimit(std::chrono::seconds(5));
        ::testing::TestPartResultArray failures;
        RunResult result;
        {
            const ::testing::ScopedFakeTestPartResultReporter intercepted(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
            result = tree.run("/bin/sh", {"-c", c.script});
        }
        ASSERT_EQ(failures.size(), 1);
        const std::string message = failures.GetTestPartResult(0).message();
        EXPECT_NE(
            message.find("Harness.ARunPastItsKillLimitIsKilledWithWhatItStartedAndFailsByName"),
            std::string::npos)
            << message;
        EXPECT_NE(message.find(std::string("/bin/sh -c ") + c.script), std::string::npos)
            << message;
        EXPECT_TRUE(result.killed);
        if (c.printsStarted) {
            ASSERT_FALSE(result.out.empty());
            const pid_t started = static_cast<pid_t>(std::stol(result.out));
            // Killed, it has closed the output before it is done: a moment more to be gone.
            char state = processState(started);
            for (int tries = 0; tries < 500 && state != '?' && state != 'Z'; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                state = processState(started);
            }
            EXPECT_TRUE(state == '?' || state == 'Z') << state;
        }
    }
}

// Whether a thread of the process runs the program at `path`. Each thread's executable is read:
// a process whose first thread has ended has none in its own folder.
bool runsProgram(const std::string& process, const std::string& path) {
    for (const std::string& task : folderEntries(process + "/task")) {
        char target[4096];
        const ssize_t length =
            ::readlink((process + "/task/" + task + "/exe").c_str(), target, sizeof target);
        if (length > 0) {
            return std::string(target, static_cast<std::size_t>(length)) == path;
        }
    }
    return false;
}

// The processes running the program at `path` (their executable), found by /proc.
std::vector<pid_t> processesRunning(const std::string& path) {
    std::vector<pid_t> found;
    for (const std::string& name : folderEntries("/proc")) {
        const pid_t pid = processIdOf(name.c_str());
        if (pid > 0 && runsProgram("/proc/" + name, path) && !processEnded(pid)) {
            found.push_back(pid);
        }
    }
    return found;
}

// Whether every process running `path` has ended within ten seconds (a process killed takes a
// moment to be gone); those still running then are killed, so that a failing case leaves none.
bool noneLeftRunning(const std::string& path) {
    for (int tries = 0; tries < 1000 && !processesRunning(path).empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<pid_t> left = processesRunning(path);
    for (const pid_t pid : left) {
        ::kill(pid, SIGKILL);
    }
    return left.empty();
}

// Every process a run started ends with it, whatever it did meanwhile: one that left the run's
// tree with its output closed (a daemon) once the run has ended, and those a shell forks
// without pause while the kill limit strikes, also after the last look at the tree; also a
// process whose first thread has ended, which /proc shows a zombie while another thread runs.
TEST(Harness, EveryProcessARunStartedEndsWithIt) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        const char* name;
        const char* script;  // $0 is the program whose copies are looked for
        const char* program;
        std::chrono::milliseconds limit;
        int runs;
        bool killed;
    } cases[] = {
        {"a daemon, its output closed, its parent gone",
         "setsid \"$0\" 300 </dev/null >/dev/null 2>&1 &", "/bin/sleep", kDefaultKillLimit, 1,
         false},
        {"a shell forking while it is killed", "while :; do \"$0\" 100000 & done", "/bin/sleep",
         std::chrono::milliseconds(100), 10, true},
        {"a shell forking daemons while it is killed",
         "while :; do setsid \"$0\" 100000 </dev/null >/dev/null 2>&1 & done", "/bin/sleep",
         std::chrono::milliseconds(300), 3, true},
        {"a daemon whose first thread ended", "setsid \"$0\" </dev/null >/dev/null 2>&1 &",
         QX_E2E_LEADERLESS_PROGRAM, kDefaultKillLimit, 1, false},
        {"a program whose first thread ended, holding the output",
         "\"$0\"; :", QX_E2E_LEADERLESS_PROGRAM, std::chrono::seconds(2), 1, true},
        {"a program whose first thread ended, holding the output, its parent gone",
         "\"$0\" & echo started", QX_E2E_LEADERLESS_PROGRAM, std::chrono::seconds(2), 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProductTree tree;
        const std::string program = tree.root() + "/tagged-program";
        std::filesystem::copy_file(c.program, program);
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        tree.setKillLimit(c.limit);
        for (int run = 0; run < c.runs; ++run) {
            ::testing::TestPartResultArray failures;
            RunResult result;
            {
                const ::testing::ScopedFakeTestPartResultReporter intercepted(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                    &failures);
                result = tree.run("/bin/sh", {"-c", c.script, program});
            }
            EXPECT_EQ(result.killed, c.killed);
            EXPECT_EQ(failures.size(), c.killed ? 1 : 0);
        }
        EXPECT_TRUE(noneLeftRunning(program));
    }
}

// A process a run leaves that would not die fails the test by its name and command line, and
// still ends with the run. The keeper pretends: no process can be made undying at will.
TEST(Harness, ARunLeavingAProcessThatWouldNotDieFailsByName) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string program = tree.root() + "/tagged-program";
    std::filesystem::copy_file("/bin/sleep", program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    tree.setKeeperEnd(KeeperEnd::kPretendUndying);
    const char* script = "\"$0\" 100000 </dev/null >/dev/null 2>&1 &";
    ::testing::TestPartResultArray failures;
    RunResult result;
    {
        const ::testing::ScopedFakeTestPartResultReporter intercepted(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        result = tree.run("/bin/sh", {"-c", script, program});
    }
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.killed);
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(
        message.find("Harness.ARunLeavingAProcessThatWouldNotDieFailsByName: `/bin/sh -c " +
                     std::string(script) + " " + program + "` left a process that would not die"),
        std::string::npos)
        << message;
    EXPECT_TRUE(noneLeftRunning(program));
}

// A test that dies (an abort, a crash, the runner's timeout) cannot end what it started: the
// keeper then ends it, its own end being the sign. Also when the test's whole process group is
// killed, as a runner may end a test: what left that group (a daemon) ends too.
TEST(Harness, WhatADyingTestStartedEndsWithIt) {
    for (const bool wholeGroup : {false, true}) {
        SCOPED_TRACE(wholeGroup ? "its process group killed" : "the test killed");
        TempDir dir;
        const std::string program = dir.file("tagged-sleep");
        std::filesystem::copy_file("/bin/sleep", program);
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        int started[2];
        ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
        const pid_t test = ::fork();
        ASSERT_GE(test, 0);
        if (test == 0) {
            // A test, leading a process group of its own, that started a program, which started
            // a daemon, and then died.
            ::setpgid(0, 0);
            char* const argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                                  const_cast<char*>("setsid \"$0\" 100000 </dev/null >/dev/null "
                                                    "2>&1 & exec \"$0\" 100000"),
                                  const_cast<char*>(program.c_str()), nullptr};
            KeptProcess sleeper([&argv] {
                ::execv(argv[0], argv);
                ::_exit(127);
            });
            const pid_t pid = sleeper.pid();
            (void)!::write(started[1], &pid, sizeof pid);
            ::pause();
            ::_exit(0);
        }
        ::close(started[1]);
        pid_t sleeper = -1;
        const bool told =
            ::read(started[0], &sleeper, sizeof sleeper) == static_cast<ssize_t>(sizeof sleeper);
        ::close(started[0]);
        // The program and its daemon, both started.
        std::vector<pid_t> running = processesRunning(program);
        for (int tries = 0; told && sleeper > 0 && tries < 1000 && running.size() < 2; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            running = processesRunning(program);
        }
        ::kill(wholeGroup ? -test : test, SIGKILL);
        EXPECT_EQ(::waitpid(test, nullptr, 0), test);
        EXPECT_TRUE(told);
        EXPECT_EQ(running.size(), 2u);
        EXPECT_NE(std::find(running.begin(), running.end(), sleeper), running.end());
        EXPECT_TRUE(noneLeftRunning(program));
    }
}

// A /proc file of a process reaped between the open and the read reads as the process gone:
// the read fails with ESRCH, which a stream turns into an exception.
TEST(Harness, AProcFileOfAProcessReapedAfterItsOpenReadsAsGone) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string stat = "/proc/" + std::to_string(child) + "/stat";
    const int fd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
    const bool endedAtTheOpen = processEnded(child);
    // Ended and reaped before a check can return: paused, the child would outlive the test.
    ::kill(child, SIGKILL);
    const bool reaped = ::waitpid(child, nullptr, 0) == child;
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(endedAtTheOpen);
    char text[256];
    const ssize_t got = readToEnd(fd, text, sizeof text);
    ::close(fd);
    ASSERT_TRUE(reaped);
    EXPECT_EQ(got, -1);
    EXPECT_TRUE(processEnded(child));
    EXPECT_EQ(readFile(stat), "");
}

TEST(Harness, FakeDaemonsAndZombiesAreRealProcesses) {
    TempDir dir;
    FakeDaemon daemon(dir.path(), "kvelhostd");
    Zombie zombie(dir.path(), "kvelwatchdog");
    EXPECT_EQ(processName(daemon.pid()), "kvelhostd");
    EXPECT_NE(processState(daemon.pid()), 'Z');
    EXPECT_EQ(processName(zombie.pid()), "kvelwatchdog");
    EXPECT_EQ(processState(zombie.pid()), 'Z');
}

}  // namespace
}  // namespace qx::test::e2e
