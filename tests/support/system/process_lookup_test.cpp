// Process look-ups by name: over a fake /proc tree for the exact rules, and over the real
// /proc with child processes that bear the agent daemons' names.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/system/process_memory.h"
#include "support/system/process_scan.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using test::ChildProcess;
using test::listHasId;
using test::sortedIds;

// Builds one line in the layout of a kernel stat file: the id, the name in parentheses, the
// one-letter state, then the parent id, the group and session ids and further figures. The
// look-ups here read the name and the state from it.
std::string statLine(const std::string& pid, const std::string& name, char state) {
    return pid + " (" + name + ") " + state + " 1 " + pid + " " + pid + " 0 -1 4194560\n";
}

// A fake /proc: one folder per process with the files a look-up reads.
class FakeProcTest : public ::testing::Test {
  protected:
    // Each string with embedded NULs is built with an explicit length, because the plain
    // character-pointer constructor would stop at the first NUL. For example,
    // "/usr/sbin/kvelhostd" is 19 characters, plus a NUL, plus "-d", plus a NUL, which makes 23.
    void SetUp() override {
        // A live process whose first argument is a full path followed by an option. The exact
        // matches below find it as "kvelhostd", so the path and any later arguments do not stop a
        // match.
        process("100", statLine("100", "kvelhostd", 'S'),
                std::string("/usr/sbin/kvelhostd\0-d\0", 23));
        // A distinct name that contains "kvelhostd". Exact look-ups for "kvelhostd" reject it, and
        // substring look-ups accept it.
        process("101", statLine("101", "kvelhostd2", 'S'), std::string("kvelhostd2\0", 11));
        // A zombie with an empty command line. Only its stat name can identify it.
        process("102", statLine("102", "kvelhostd", 'Z'), "");
        // A kernel thread: live, with an empty command line, so only an empty name matches it
        // exactly.
        process("103", statLine("103", "kthreadd", 'S'), "");
        // The stat file is unreadable: the command line alone decides, whatever the mode.
        m_dir.write("104/cmdline", std::string("/opt/a/kvelhostd\0", 17));
        // No command-line file: never matches a live process.
        m_dir.write("106/stat", statLine("106", "kvelhostd", 'S'));
        // Two live processes share one name in different states, R and S, and both count as live.
        process("107", statLine("107", "twin", 'R'), std::string("/bin/twin\0", 10));
        process("108", statLine("108", "twin", 'S'), std::string("twin\0", 5));
        // Not process folders.
        m_dir.write("self/cmdline", std::string("kvelhostd\0", 10));
        // A plain file with a numeric name, not a folder, so the listing must skip it.
        m_dir.write("105", "kvelhostd");
        // Memory figures in pages. At 4096 bytes a page, the first two figures give 2500 * 4 =
        // 10000 KiB and 300 * 4 = 1200 KiB.
        m_dir.write("101/statm", "2500 300 120 4 0 180 0\n");
        m_dir.write("107/statm", "1 1 1 1 0 1 0\n");
    }

    // Writes the two files an ordinary process folder carries; tests add further files with
    // m_dir.write.
    void process(const std::string& pid, const std::string& statText, const std::string& cmdline) {
        m_dir.write(pid + "/stat", statText);
        m_dir.write(pid + "/cmdline", cmdline);
    }

    // Passed with a trailing slash, in the same form as the other roots this file hands to the
    // look-ups.
    std::string root() const { return m_dir.path() + "/"; }

    test::TempDir m_dir;
};

// "self" and the plain file 105 are left out. 104, which has no stat, and 106, which has no
// command line, are still listed, because the listing goes by folder names alone.
TEST_F(FakeProcTest, ListsOnlyDigitFolders) {
    std::string list;
    for (const std::string& id : listProcessIds(root())) {
        // Joins the ids with blanks so that sortedIds can read them like the output of a look-up.
        list += (list.empty() ? "" : " ") + id;
    }
    EXPECT_EQ(sortedIds(list), (std::vector<long>{100, 101, 102, 103, 104, 106, 107, 108}));
}

// Mode 0 selects live processes and zombies alike. 104 has no stat file, so it matches in every
// mode. An empty name with the substring flag matches every live process that has a command-line
// file, which leaves out 106 and, when skipping, the zombie 102.
TEST_F(FakeProcTest, SelectsByNameModeAndMatchKind) {
    struct Case {
        const char* name;
        int mode;
        bool substring;
        std::vector<long> ids;
    };
    const Case cases[] = {
        {"kvelhostd", kSkipZombies, false, {100, 104}},
        {"kvelhostd", kZombiesOnly, false, {102, 104}},
        {"kvelhostd", 0, false, {100, 102, 104}},
        {"kvelhostd2", kSkipZombies, false, {101}},
        {"hostd", kSkipZombies, false, {}},
        {"hostd", kSkipZombies, true, {100, 101, 104}},
        // A zombie matches by its stat name even with the substring flag.
        {"hostd", 0, true, {100, 101, 104}},
        {"kvelhostd", 0, true, {100, 101, 102, 104}},
        // Kernel threads have an empty command line.
        {"", kSkipZombies, false, {103}},
        {"", kSkipZombies, true, {100, 101, 103, 104, 107, 108}},
        {"twin", kSkipZombies, false, {107, 108}},
        {"nothing", 0, true, {}},
    };
    for (const Case& c : cases) {
        // Tags any failure with the case's name, mode and match kind.
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode) +
                     (c.substring ? " substring" : " exact"));
        // Both sides are sorted, so the directory order cannot make a case fail.
        EXPECT_EQ(sortedIds(getProcessPidsIn(root(), c.name, c.mode, c.substring)), c.ids);
    }
}

// The single walk of the status report gives exactly what the separate look-ups give: the
// same ids in the same order per name, and every matching zombie by name in listing order.
TEST_F(FakeProcTest, OneScanEqualsTheSeparateLookUps) {
    // A second zombie, so that zombies of two names are reported.
    process("109", statLine("109", "twin", 'Z'), "");
    // A stat file that does not parse: the command line decides, and it is no zombie.
    process("110", "garbage Z\n", std::string("/sbin/twin\0", 11));
    // Includes the empty name and a name nothing bears, so every slot of the result is checked,
    // including empty ones.
    const std::vector<std::string> names = {"kvelhostd", "kvelhostd2", "twin", "", "nothing"};
    // "kthreadd" belongs only to a live process, so it must not appear among the zombies.
    const std::vector<std::string> zombieNames = {"kvelhostd", "twin", "kthreadd"};

    // livePids holds one id list for each entry of names, at the same index. zombies holds the
    // name of each zombie that matched, once per process.
    const ProcessScan scan = scanProcesses(root(), names, zombieNames);
    ASSERT_EQ(scan.livePids.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Compares whole strings rather than sorted ids, so the order of the ids must also agree.
        EXPECT_EQ(scan.livePids[i], getProcessPidsIn(root(), names[i], kSkipZombies, false))
            << '"' << names[i] << '"';
    }
    std::vector<std::string> zombies;
    // The expected zombies are gathered in listing order, because the scan reports them in that
    // order.
    for (const std::string& pid : listProcessIds(root())) {
        if (pid == "102") {
            zombies.push_back("kvelhostd");
        } else if (pid == "109") {
            zombies.push_back("twin");
        }
    }
    EXPECT_EQ(scan.zombies, zombies);
    // 110 counts as a live "twin": its stat text does not parse, so its command line alone
    // decides, even though the text ends in Z.
    EXPECT_EQ(sortedIds(scan.livePids[2]), (std::vector<long>{107, 108, 110}));

    // Zombies only, no live names: no command line needed.
    EXPECT_EQ(scanProcesses(root(), {}, {"twin"}).zombies, std::vector<std::string>{"twin"});
    // A root that does not exist gives no zombies instead of failing.
    EXPECT_TRUE(scanProcesses(m_dir.file("missing/"), names, zombieNames).zombies.empty());
}

// Kept to root's processes, a scan reads the real and effective user ids of each process that
// matched a name, live or zombie; a process without readable ids is nobody's.
TEST_F(FakeProcTest, RootOnlyScanCountsRealAndEffectiveRoot) {
    // Writes a status file whose Uid line holds the real, effective, saved and filesystem user
    // ids, in that order.
    const auto owner = [this](const std::string& pid, const std::string& ids) {
        m_dir.write(pid + "/status", "Name:\tx\nState:\tS\nUid:\t" + ids + "\nGid:\t0\t0\t0\t0\n");
    };
    owner("100", "0\t0\t0\t0");
    owner("102", "0\t0\t0\t0");     // root's zombie
    // Effective root but a real user id of 1000, so a root-only scan must reject it.
    owner("104", "1000\t0\t0\t0");  // a set-user-id program a user ran
    // Real root but effective 65534, so both of the first two ids must be zero for a process to
    // count.
    owner("107", "0\t65534\t65534\t65534");
    owner("108", "0 0 0 0");  // blanks read as well as tabs
    process("109", statLine("109", "twin", 'Z'), "");
    owner("109", "65534\t65534\t65534\t65534");  // a user's zombie
    process("110", statLine("110", "twin", 'S'), std::string("twin\0", 5));
    // An empty Uid line gives no readable ids, so the process counts as nobody's.
    m_dir.write("110/status", "Name:\ttwin\nUid:\n");
    // 101 and 106 have no status file.

    const std::vector<std::string> names = {"kvelhostd", "kvelhostd2", "twin"};
    const ProcessScan scan =
        scanProcesses(root(), names, {"kvelhostd", "twin"}, ProcessOwner::kRoot);
    // kvelhostd keeps only 100, because 104 fails the real-id check. kvelhostd2's only process,
    // 101, has no status file. twin keeps 108 alone.
    EXPECT_EQ(scan.livePids, (std::vector<std::string>{"100", "", "108"}));
    // The user's zombie 109 is dropped; root's zombie 102 stays.
    EXPECT_EQ(scan.zombies, std::vector<std::string>{"kvelhostd"});
    for (const std::string& name : names) {
        // The single-name root look-up must give exactly what a one-name root scan gives.
        EXPECT_EQ(getRootProcessPidsIn(root(), name),
                  scanProcesses(root(), {name}, {}, ProcessOwner::kRoot).livePids.front());
    }
    // Anyone's: the user ids are not looked at.
    EXPECT_EQ(sortedIds(scanProcesses(root(), {"twin"}, {}).livePids.front()),
              (std::vector<long>{107, 108, 110}));
}

// The output is written into the JSON reference. Starting from "stale" shows that a result or null
// always replaces the old value.
TEST_F(FakeProcTest, MemoryOfASingleProcessInKiB) {
    nlohmann::json memory = "stale";
    // kvelhostd2 matches only 101, whose statm file gives 10000 virtual and 1200 reserved KiB.
    getProcessMemoryIn(root(), 4096, memory, "kvelhostd2");
    EXPECT_EQ(memory, nlohmann::json({{"virtual", 10000}, {"reserved", 1200}}));

    // A result needs exactly one match that has a readable statm file. The empty name matches only
    // the kernel thread 103, which has no statm file.
    for (const char* name : {"twin", "nothing", ""}) {
        SCOPED_TRACE(name);  // two matches, none, and one without a statm file
        memory = "stale";
        getProcessMemoryIn(root(), 4096, memory, name);
        EXPECT_TRUE(memory.is_null());
    }
}

// A missing proc folder gives an empty list and an empty string, with no error.
TEST(ProcessLookup, MissingProcFolderGivesNothing) {
    EXPECT_EQ(getProcessPidsIn("/nonexistent-proc/", "", 0, true), "");
    EXPECT_TRUE(listProcessIds("/nonexistent-proc/").empty());
}

// Each figure is taken as pages and converted to KiB with the given page size; for example, 3
// pages of 1024 bytes is 3 KiB. Fewer than two figures, letters, trailing junk or a sign all give
// null.
TEST(ProcessLookup, ParsesStatmFigures) {
    struct Case {
        const char* text;
        long pageSize;
        nlohmann::json expected;
    };
    const Case cases[] = {
        {"2500 300 120 4 0 180 0\n", 4096, {{"virtual", 10000}, {"reserved", 1200}}},
        {"3 1", 1024, {{"virtual", 3}, {"reserved", 1}}},
        {"2500", 4096, nullptr},
        {"", 4096, nullptr},
        {"x 3", 4096, nullptr},
        {"12a 3", 4096, nullptr},
        {"-1 3", 4096, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseStatmMemory(c.text, c.pageSize), c.expected);
    }
}

// Reads the leading id of a blank-separated list and gives 0 when the list is empty.
TEST(ProcessLookup, FirstIdOfAList) {
    EXPECT_EQ(firstProcessId("812 1040"), 812);
    EXPECT_EQ(firstProcessId("77"), 77);
    EXPECT_EQ(firstProcessId(""), 0);
}

// Real children run under the daemons' names. The child started with a full path must still be
// found by the base name.
TEST(ProcessLookup, FindsLiveDaemonsByProgramName) {
    test::TempDir dir;
    const ChildProcess host = ChildProcess::startCopy(dir, "kvelhostd");
    const ChildProcess host2 = ChildProcess::startCopy(dir, "kvelhostd2");
    const ChildProcess installed = ChildProcess::startCopy(dir, "kvelhostd", "/usr/sbin/kvelhostd");
    const ChildProcess watchdog = ChildProcess::startCopy(dir, "kvelwatchdog");
    const ChildProcess engine = ChildProcess::startCopy(dir, "ZolvexDaemon");

    const std::string hosts = getProcessPids("kvelhostd", kSkipZombies, false);
    EXPECT_TRUE(listHasId(hosts, host.pid()));
    EXPECT_TRUE(listHasId(hosts, installed.pid()));
    EXPECT_FALSE(listHasId(hosts, host2.pid()));
    // A live process is never returned when only zombies are selected.
    EXPECT_FALSE(listHasId(getProcessPids("kvelhostd", kZombiesOnly, false), host.pid()));
    EXPECT_TRUE(listHasId(getProcessPids("kvelhostd", 0, false), host.pid()));

    const std::string substring = getProcessPids("hostd", kSkipZombies, true);
    EXPECT_TRUE(listHasId(substring, host.pid()));
    EXPECT_TRUE(listHasId(substring, host2.pid()));
    // The exact match needs the whole name, so the fragment "hostd" finds nothing.
    EXPECT_FALSE(listHasId(getProcessPids("hostd", kSkipZombies, false), host.pid()));

    EXPECT_TRUE(listHasId(getProcessPids("kvelwatchdog", kSkipZombies, false), watchdog.pid()));
    EXPECT_TRUE(listHasId(getProcessPids("ZolvexDaemon", kSkipZombies, false), engine.pid()));
}

TEST(ProcessLookup, TwoProcessesOfOneNameAreJoinedByABlank) {
    // A name no other process on the machine bears, so the list is exactly ours.
    const std::string name = "qxlookup" + std::to_string(::getpid());
    test::TempDir dir;
    const ChildProcess first = ChildProcess::startCopy(dir, name);
    const ChildProcess second = ChildProcess::startCopy(dir, name);

    const std::string list = getProcessPids(name, kSkipZombies, false);
    EXPECT_EQ(sortedIds(list), (std::vector<long>{std::min(first.pid(), second.pid()),
                                                  std::max(first.pid(), second.pid())}));
    // No doubled blank: the ids are joined by exactly one blank each.
    EXPECT_EQ(list.find("  "), std::string::npos);
    EXPECT_EQ(getProcessPid(name, false), firstProcessId(list));
    // The exact match rejects a name longer than the process's name.
    EXPECT_EQ(getProcessPids(name + "x", 0, false), "");
    EXPECT_EQ(getProcessPid(name + "x", false), 0);

    nlohmann::json memory = "stale";
    // Two processes bear the name, so no single memory figure exists and the result is null.
    getProcessMemory(memory, name);
    EXPECT_TRUE(memory.is_null());
}

TEST(ProcessLookup, MemoryOfARealProcess) {
    const std::string name = "qxmemory" + std::to_string(::getpid());
    test::TempDir dir;
    const ChildProcess child = ChildProcess::startCopy(dir, name);
    nlohmann::json memory;
    getProcessMemory(memory, name);
    ASSERT_TRUE(memory.is_object());
    EXPECT_GT(memory["virtual"].get<uint64_t>(), 0u);
    // Resident memory cannot exceed virtual memory.
    EXPECT_GE(memory["virtual"].get<uint64_t>(), memory["reserved"].get<uint64_t>());
}

TEST(ProcessLookup, ZombieIsFoundByItsStatNameOnlyWhenZombiesAreSelected) {
    // This child is left unreaped, so its stat state is 'Z'.
    const ChildProcess zombie = ChildProcess::forkNamed("kvelwatchdog", true);
    const std::optional<ProcStat> stat = readProcStat(zombie.pidText());
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->state, 'Z');
    EXPECT_EQ(stat->name, "kvelwatchdog");

    EXPECT_TRUE(listHasId(getProcessPids("kvelwatchdog", kZombiesOnly, false), zombie.pid()));
    EXPECT_TRUE(listHasId(getProcessPids("kvelwatchdog", 0, false), zombie.pid()));
    // A zombie is invisible to a look-up that skips zombies.
    EXPECT_FALSE(listHasId(getProcessPids("kvelwatchdog", kSkipZombies, false), zombie.pid()));
}

TEST(ProcessLookup, OneScanOfTheLiveTableFindsWhatTheSeparateLookUpsFind) {
    // Names no other process bears, so the lists are exactly our children.
    const std::string live = "qxscan" + std::to_string(::getpid());
    const std::string other = "qxscan2" + std::to_string(::getpid());
    test::TempDir dir;
    const ChildProcess first = ChildProcess::startCopy(dir, live);
    const ChildProcess second = ChildProcess::startCopy(dir, other);
    const ChildProcess third = ChildProcess::startCopy(dir, live, "/opt/x/" + live);
    const ChildProcess zombie = ChildProcess::forkNamed("qxscanz", true);

    // The live name also appears among the zombie names, but its processes are live, so only
    // "qxscanz" is reported.
    const ProcessScan scan = scanProcesses(kProcRoot, {live, other}, {"qxscanz", live});
    EXPECT_EQ(scan.livePids[0], getProcessPids(live, kSkipZombies, false));
    EXPECT_EQ(scan.livePids[1], getProcessPids(other, kSkipZombies, false));
    EXPECT_EQ(sortedIds(scan.livePids[0]), (std::vector<long>{std::min(first.pid(), third.pid()),
                                                              std::max(first.pid(), third.pid())}));
    EXPECT_EQ(scan.zombies, std::vector<std::string>{"qxscanz"});
}

// The name holds a blank followed by Z, so the parser must read the state after the closing
// parenthesis rather than split the line at blanks.
TEST(ProcessLookup, LiveProcessNamedLikeAZombieLineIsNotAZombie) {
    const ChildProcess live = ChildProcess::forkNamed("x Z", false);
    const std::optional<ProcStat> stat = readProcStat(live.pidText());
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->name, "x Z");
    EXPECT_NE(stat->state, 'Z');
    EXPECT_FALSE(listHasId(getProcessPids("x Z", kZombiesOnly, false), live.pid()));
    EXPECT_FALSE(listHasId(getProcessPids("x", kZombiesOnly, false), live.pid()));
}

TEST(ProcessLookup, ReadsOwnStat) {
    const std::optional<ProcStat> stat = readProcStat(std::to_string(::getpid()));
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->pid, ::getpid());
    // No process folder exists for id 0, so nothing is read.
    EXPECT_FALSE(readProcStat("0").has_value());
}

}  // namespace
}  // namespace qx
