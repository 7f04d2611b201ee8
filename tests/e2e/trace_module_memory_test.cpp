// The trace options under a memory limit (ulimit -v, ulimit -d) and a task limit (ulimit -u):
// log4cplus starts threads while its module loads, and one that could not start ended the tool
// by an abort, by an InternalError document with status 0, or by a hang only SIGKILL could
// end. The traces either run, or are said to be off for want of memory or threads while the
// command runs without them; memory that runs out for the command itself is told as any such
// failure.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/tool_log.h"
#include "testsupport/sanitizers.h"

namespace qx::test::e2e {
namespace {

// Far longer than any run takes: only a hung tool meets it, and SIGKILL is the one signal a
// tool that blocked every other still takes.
constexpr const char* kHangSeconds = "60";

// Standard output without the trace records of --console_traces.
std::string withoutTraceRecords(const std::string& out) {
    static const std::regex record(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d{3} \(\d+\) .*$)");
    std::string rest;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        end = end == std::string::npos ? out.size() : end + 1;
        const std::string line = out.substr(start, end - start);
        if (!std::regex_match(line.substr(0, line.find('\n')), record)) {
            rest += line;
        }
        start = end;
    }
    return rest;
}

// The version text whole, after the kit's load error when the system's loader could not map
// the kit for want of memory (the command goes on without a kit, as for any load error).
bool isVersionTextWhole(const std::string& printed) {
    if (printed.rfind("Error cargar qxdk: ", 0) == 0) {
        const std::size_t lineEnd = printed.find('\n');
        return lineEnd != std::string::npos && printed.substr(lineEnd + 1) == kVersionText;
    }
    return printed == kVersionText;
}

enum class Outcome {
    kNotStarted,  // the system's loader could not map the tool's own libraries
    kTraced,
    kTracesOff,
    kTracesOffByLoader,
    kCommandOutOfMemory,
    kWrong
};

// The system's loader, in its own words, before any code of the tool ran.
bool isToolNotStarted(const RunResult& result) {
    static const std::regex refusal("[^\n]*: error while loading shared libraries: [^\n]*\n");
    return result.signal == 0 && result.exitCode == 127 && result.out.empty() &&
           std::regex_match(result.err, refusal);
}

// The traces said to be off because the system's loader could not map the module or a
// library it needs (log4cplus pulls in several) for want of address space, in its own words.
// The tool's room check counts the threads the module starts, not the size of every library
// the loader maps, which differs from system to system and build to build; the command runs
// without traces all the same.
bool isLoaderMappingRefusal(const std::string& err) {
    static const std::regex refusal(
        "qx-tools: traces are off: [^\n]*: (failed to map segment from shared object|"
        "cannot map zero-fill pages|[^\n]*[Cc]annot allocate memory)\n");
    return std::regex_match(err, refusal);
}

// For a run that printed its document whole with status 0: traced (nothing on standard error,
// the records where the option sends them), or the traces said to be off (that line alone, no
// record anywhere); kWrong otherwise.
Outcome tracedOrToldOff(const RunResult& result, const std::string& printed,
                        const std::string& option, const char* toldOff, const ProductTree& tree) {
    const bool recordsOnConsole = printed.size() != result.out.size();
    const bool recordsInLog = !toolLog(tree).empty();
    if (result.err.empty()) {
        EXPECT_EQ(recordsOnConsole, option == "--console_traces") << result.out;
        EXPECT_EQ(recordsInLog, option == "--file_traces") << toolLog(tree);
        return Outcome::kTraced;
    }
    if (result.err == toldOff) {
        EXPECT_FALSE(recordsOnConsole) << result.out;
        EXPECT_FALSE(recordsInLog) << toolLog(tree);
        return Outcome::kTracesOff;
    }
    return Outcome::kWrong;
}

void expectKnownOutcome(Outcome outcome, const RunResult& result) {
    EXPECT_NE(outcome, Outcome::kWrong)
        << "status " << result.exitCode << ", signal " << result.signal << "\nstandard output:\n"
        << result.out << "\nstandard error:\n"
        << result.err;
}

struct LimitCase {
    const char* option;
    const char* limit;    // prlimit's option: the address space, or the data segment
    long from;            // the lowest limit in MiB, where the tool may not even start
    const char* toldOff;  // the line that says the traces are off
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.option << " " << c.limit; }

class TraceModuleUnderLimit : public testing::TestWithParam<LimitCase> {};

// `--version` (the kit loaded, initialised and released as for every command) under limits up
// to 50 MiB, each MiB a row, from limits too low for the system's loader to start the tool
// (the lowest rows only, which differ from system to system). Each row must end as one of the
// outcomes (the traces off also where the room check passed but the loader could not map a
// library the module needs), and each case must meet both the module started and the module
// refused by the room check, so that the table reaches the refusal and not only commands that
// fit or fail whole. Traces that ran under one limit run under every higher one: raising the
// limit never turns them off (the tool's 16 MiB reserve for unwinding, granted only from some
// limit on, must not take the module's room there). The data limit counts private writable
// mappings only (the threads' stacks among them), not the address space reserved without
// access.
TEST_P(TraceModuleUnderLimit, NeverAbortsHangsOrFailsInternally) {
    QX_E2E_REQUIRE_ROOT();
    if (kAddressSanitizer) {
        GTEST_SKIP() << "a memory limit leaves AddressSanitizer no room to start";
    }
    const LimitCase& c = GetParam();
    ProductTree tree;
    std::map<Outcome, int> seen;
    long tracedFrom = 0;  // the lowest limit the traces ran under
    for (long mebibytes = c.from; mebibytes <= 50; ++mebibytes) {
        SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
        tree.clearJournal();
        std::remove((tree.dataDir() + "/log/qx-tool-support.log").c_str());
        const RunResult result =
            tree.run("/usr/bin/timeout",
                     {"-s", "KILL", kHangSeconds, "/usr/bin/prlimit",
                      std::string(c.limit) + "=" + std::to_string(mebibytes * 1024 * 1024), "--",
                      tree.programToRun(toolPath()), "--version", c.option});
        const std::string printed = withoutTraceRecords(result.out);
        Outcome outcome = Outcome::kWrong;
        if (isToolNotStarted(result)) {
            // Only below every limit the tool started under.
            outcome = seen.size() == seen.count(Outcome::kNotStarted) ? Outcome::kNotStarted
                                                                      : Outcome::kWrong;
        } else if (result.signal == 0 && result.exitCode == 1 &&
                   result.err == "qx-tools: output not written whole: not enough memory\n") {
            outcome = Outcome::kCommandOutOfMemory;
        } else if (result.signal == 0 && result.exitCode == 0 && isVersionTextWhole(printed) &&
                   isLoaderMappingRefusal(result.err)) {
            EXPECT_EQ(printed.size(), result.out.size()) << "trace records on standard output";
            EXPECT_EQ(toolLog(tree), "");
            outcome = Outcome::kTracesOffByLoader;
        } else if (result.signal == 0 && result.exitCode == 0 && isVersionTextWhole(printed)) {
            outcome = tracedOrToldOff(result, printed, c.option, c.toldOff, tree);
            // The kit is uninitialised only when its initialisation succeeded (0, or 28 for
            // one already initialised): the stand-in's own may run out of memory too.
            if (printed == kVersionText) {
                const std::vector<nlohmann::json> starts = tree.journalCalls("DoInitialize");
                ASSERT_EQ(starts.size(), 1u) << tree.journalText();
                const int rc = starts[0].value("rc", -1);
                EXPECT_EQ(tree.journalCalls("DoUnitialize").size(), rc == 0 || rc == 28 ? 1u : 0u)
                    << tree.journalText();
            }
        }
        expectKnownOutcome(outcome, result);
        ++seen[outcome];
        if (outcome == Outcome::kTraced && tracedFrom == 0) {
            tracedFrom = mebibytes;
        }
        EXPECT_FALSE(tracedFrom != 0 &&
                     (outcome == Outcome::kTracesOff || outcome == Outcome::kTracesOffByLoader))
            << "traces on from " << tracedFrom << " MiB, off again\n"
            << result.err;
    }
    EXPECT_GT(seen[Outcome::kTraced], 0);
    EXPECT_GT(seen[Outcome::kTracesOff], 0);
}

const char kTracesOff[] = "qx-tools: traces are off: not enough memory\n";
const char kFileTracesOff[] = "qx-tools: file traces are off: not enough memory\n";

INSTANTIATE_TEST_SUITE_P(Limits, TraceModuleUnderLimit,
                         testing::Values(LimitCase{"--console_traces", "--as", 6, kTracesOff},
                                         LimitCase{"--file_traces", "--as", 6, kFileTracesOff},
                                         LimitCase{"--verbose_traces", "--as", 6, kTracesOff},
                                         LimitCase{"--file_traces", "--data", 1, kFileTracesOff}),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.option + 2) + "_" +
                                    (info.param.limit + 2);
                         });

// Whether any process or thread of the user runs now.
bool userHasTasks(uid_t uid) {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(processes)) {
        struct stat info {};
        const std::string path = std::string("/proc/") + entry->d_name;
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' &&
            ::stat(path.c_str(), &info) == 0 && info.st_uid == uid) {
            found = true;
        }
    }
    ::closedir(processes);
    return found;
}

struct TaskLimitCase {
    std::vector<std::string> command;
    const char* option;
    const char* toldOff;  // the line that says the traces are off
    uid_t user;           // one of its own, which nothing else runs as, for each row
};

// The document the run printed is the one a run without limits printed. --status reports the
// machine's processes as they are at that moment (other tests' daemons and zombies among them),
// so there only its members are compared.
bool sameDocument(const std::vector<std::string>& command, const std::string& expected,
                  const std::string& printed) {
    if (command[0] != "--status") {
        return printed == expected;
    }
    const nlohmann::json want = nlohmann::json::parse(expected, nullptr, false);
    const nlohmann::json got = nlohmann::json::parse(printed, nullptr, false);
    if (!want.is_object() || !got.is_object() || want.size() != got.size()) {
        return false;
    }
    for (const auto& member : want.items()) {
        if (!got.contains(member.key())) {
            return false;
        }
    }
    return true;
}

void PrintTo(const TaskLimitCase& c, std::ostream* out) { *out << c.command[0] << " " << c.option; }

class TraceModuleUnderTaskLimit : public testing::TestWithParam<TaskLimitCase> {};

// The command as a user with no other process, under each limit on the user's tasks from 1 to
// 8 (the tool's launcher counts as one, the tool's own thread as another; log4cplus starts
// four, and --info a thread of its own besides): the command's document whole with status 0,
// and the traces either run or are said to be off, never an abort, a hang or an InternalError
// in place of the document. Each case meets both.
TEST_P(TraceModuleUnderTaskLimit, NeverAbortsHangsOrFailsInternally) {
    QX_E2E_REQUIRE_ROOT();
    const TaskLimitCase& c = GetParam();
    ASSERT_FALSE(userHasTasks(c.user)) << "user " << c.user << " runs something already";
    ProductTree tree;
    tree.runAsUser(c.user, c.user);
    tree.shareWithRunUser();
    // A log folder the user may write in.
    const std::string logFolder = tree.dataDir() + "/log";
    ASSERT_EQ(::mkdir(logFolder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(logFolder.c_str(), c.user, c.user), 0);
    if (kAddressSanitizer) {
        // The leak check at exit starts a thread of its own, which the limit may refuse.
        const char* options = std::getenv("ASAN_OPTIONS");
        tree.setEnv("ASAN_OPTIONS",
                    std::string(options != nullptr ? options : "") + ":detect_leaks=0");
    }
    const std::string expected = tree.runTool(c.command).out;
    ASSERT_FALSE(expected.empty());
    std::map<Outcome, int> seen;
    for (int tasks = 1; tasks <= 8; ++tasks) {
        SCOPED_TRACE(std::to_string(tasks) + " tasks");
        tree.clearJournal();
        tree.shareWithRunUser();
        std::remove((logFolder + "/qx-tool-support.log").c_str());
        std::vector<std::string> args = {"-s",
                                         "KILL",
                                         kHangSeconds,
                                         "/usr/bin/prlimit",
                                         "--nproc=" + std::to_string(tasks),
                                         "--",
                                         tree.programToRun(toolPath())};
        args.insert(args.end(), c.command.begin(), c.command.end());
        args.push_back(c.option);
        const RunResult result = tree.run("/usr/bin/timeout", args);
        const std::string printed = withoutTraceRecords(result.out);
        const Outcome outcome =
            result.signal == 0 && result.exitCode == 0 && sameDocument(c.command, expected, printed)
                ? tracedOrToldOff(result, printed, c.option, c.toldOff, tree)
                : Outcome::kWrong;
        expectKnownOutcome(outcome, result);
        ++seen[outcome];
    }
    EXPECT_GT(seen[Outcome::kTraced], 0);
    EXPECT_GT(seen[Outcome::kTracesOff], 0);
}

const char kTracesOffForThreads[] = "qx-tools: traces are off: threads cannot start\n";
const char kFileTracesOffForThreads[] = "qx-tools: file traces are off: threads cannot start\n";

INSTANTIATE_TEST_SUITE_P(
    Limits, TraceModuleUnderTaskLimit,
    testing::Values(TaskLimitCase{{"--version"}, "--console_traces", kTracesOffForThreads, 63101},
                    TaskLimitCase{{"--version"}, "--file_traces", kFileTracesOffForThreads, 63102},
                    TaskLimitCase{{"--version"}, "--verbose_traces", kTracesOffForThreads, 63103},
                    TaskLimitCase{{"--status"}, "--console_traces", kTracesOffForThreads, 63104},
                    TaskLimitCase{{"--status"}, "--file_traces", kFileTracesOffForThreads, 63105},
                    TaskLimitCase{{"--info"}, "--console_traces", kTracesOffForThreads, 63106}),
    [](const testing::TestParamInfo<TaskLimitCase>& info) {
        return std::string(info.param.command[0].substr(2)) + "_" + (info.param.option + 2);
    });

}  // namespace
}  // namespace qx::test::e2e
