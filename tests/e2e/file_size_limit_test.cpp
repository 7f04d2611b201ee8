// End-to-end cases of every file the tool writes under a file-size limit (ulimit -f), set by
// prlimit before the tool starts and with SIGXFSZ at its default action, as a shell leaves it:
// a limit of 0, where nothing of the file fits, and one the file crosses midway, where its
// first bytes do. A write past the limit fails as any failed write does, with EFBIG: the trace
// log keeps its whole records, goes off and is said, a rewrite fails whole and keeps the old
// file, the scan log and the memory-map dump are not written and are said, a document on
// standard output is told not written whole with status 1; the tool is never ended by SIGXFSZ,
// also when the command kit puts its default action back. (The restart around a save that
// fails so is in boot_traces_test.cpp.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/tool_log.h"
#include "e2e/ui_cipher.h"
#include "e2e/watchdog_file.h"
#include "testsupport/temp_dir.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

constexpr const char* kPrlimit = "/usr/bin/prlimit";

// The words that run `binary` with `args` under a file-size limit of `bytes`.
std::vector<std::string> underLimit(const ProductTree& tree, std::size_t bytes,
                                    const std::string& binary,
                                    const std::vector<std::string>& args) {
    return withArgs({"--fsize=" + std::to_string(bytes), tree.programToRun(binary)}, args);
}

RunResult runUnderLimit(const ProductTree& tree, std::size_t bytes, const std::string& binary,
                        const std::vector<std::string>& args) {
    return tree.run(kPrlimit, underLimit(tree, bytes, binary, args));
}

// The run ended by itself, never by SIGXFSZ, with `exitCode`.
void expectEndedByItself(const RunResult& result, int exitCode) {
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exitCode, exitCode) << result.err;
}

// The trace log's records (several hundred bytes at least) cross 200 bytes midway.
TEST(FileSizeLimit, TraceLogGoesOffAndIsSaid) {
    QX_E2E_REQUIRE_ROOT();
    for (const std::size_t room : {std::size_t{0}, std::size_t{200}}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--file_traces", "--version"},
              std::vector<std::string>{"--status", "--file_traces", "--verbose_traces"}}) {
            SCOPED_TRACE(args.front() + ", room " + std::to_string(room));
            ProductTree tree;
            const RunResult result = runUnderLimit(tree, room, toolPath(), args);
            expectEndedByItself(result, 0);
            if (args.front() == "--file_traces") {
                EXPECT_EQ(result.out, kVersionText);
            } else {
                EXPECT_TRUE(json::parse(result.out, nullptr, false).is_object()) << result.out;
            }
            const std::string logPath = tree.dataDir() + "/log/qx-tool-support.log";
            EXPECT_EQ(result.err, "qx-tools: file traces are off: " + logPath +
                                      " cannot be written: File too large\n");
            EXPECT_LE(toolLog(tree).size(), room);
        }
    }
}

// The lines of the trace log that are not one whole record each: a date stamp and the process
// at the start, the source file and line at the end, and no second date stamp between (the
// next record's, joined to a cut one).
std::vector<std::string> linesNotWholeRecords(const std::string& log) {
    static const std::regex stamp(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d{3} \(\d+\) )");
    static const std::regex record(
        R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d{3} \(\d+\) .* \([^ ]+:\d+\))");
    std::vector<std::string> broken;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end == std::string::npos ? end : end - start);
        const auto stamps = std::distance(std::sregex_iterator(line.begin(), line.end(), stamp),
                                          std::sregex_iterator());
        if (end == std::string::npos || stamps != 1 || !std::regex_match(line, record)) {
            broken.push_back(line);
        }
        start = end == std::string::npos ? log.size() : end + 1;
    }
    return broken;
}

const std::vector<std::string> kTracedStatus = {"--status", "--file_traces"};

// Wherever the limit cuts a record (the run's log is about 1500 bytes), the log keeps the whole
// records before it; a run without the limit then adds its records each on a line of its own.
TEST(FileSizeLimit, TraceLogKeepsWholeRecordsForTheNextRun) {
    QX_E2E_REQUIRE_ROOT();
    for (const std::size_t room : {56, 100, 250, 399, 1000}) {
        SCOPED_TRACE(room);
        ProductTree tree;
        const RunResult cut = runUnderLimit(tree, room, toolPath(), kTracedStatus);
        expectEndedByItself(cut, 0);
        EXPECT_EQ(cut.err, "qx-tools: file traces are off: " + tree.dataDir() +
                               "/log/qx-tool-support.log cannot be written: File too large\n");
        const std::string kept = toolLog(tree);
        EXPECT_LE(kept.size(), room);
        EXPECT_EQ(tree.runTool(kTracedStatus).err, "");
        const std::string log = toolLog(tree);
        EXPECT_GT(log.size(), kept.size());
        EXPECT_EQ(log.substr(0, kept.size()), kept);
        EXPECT_EQ(linesNotWholeRecords(log), std::vector<std::string>{}) << log;
    }
}

// A log that ends in a record never finished (a run killed while writing it, the command kit's
// own write cut by a limit): the next run's records begin on a line of their own.
TEST(FileSizeLimit, TraceLogLeftUnfinishedGoesOnOnANewLine) {
    QX_E2E_REQUIRE_ROOT();
    const std::string unfinished = "12/16/26 07:37:58:289 (4242) (4242 ) DEBUG [QX_";
    ProductTree tree;
    tree.writeData("log/qx-tool-support.log", unfinished);
    EXPECT_EQ(tree.runTool(kTracedStatus).err, "");
    const std::string log = toolLog(tree);
    ASSERT_EQ(log.substr(0, unfinished.size() + 1), unfinished + "\n");
    EXPECT_EQ(linesNotWholeRecords(log.substr(unfinished.size() + 1)), std::vector<std::string>{})
        << log;
}

// What is printed to standard output redirected to a file: the version line (written only at
// the last flush), the help text, a document and console traces. The file keeps what fitted.
TEST(FileSizeLimit, StandardOutputToAFileIsToldWithStatusOne) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        std::vector<std::string> args;
        std::size_t room;
    } cases[] = {
        {{"--version"}, 0},
        {{"--version"}, 20},
        {{"--help"}, 1000},
        {{"--status"}, 0},
        {{"--status"}, 50},
        {{"--version", "--console_traces"}, 0},
        {{"--version", "--console_traces"}, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back() + ", room " + std::to_string(c.room));
        ProductTree tree;
        const std::string whole = tree.runTool(c.args).out;
        ASSERT_GT(whole.size(), c.room);
        const std::string output = tree.write("output.txt", "");
        const RunResult result =
            tree.runWithOutputTo(kPrlimit, underLimit(tree, c.room, toolPath(), c.args), output);
        expectEndedByItself(result, 1);
        EXPECT_EQ(result.err, "qx-tools: output not written whole: File too large\n");
        const std::string written = readFile(output);
        EXPECT_EQ(written.size(), c.room);
        if (c.args == std::vector<std::string>{"--version"} ||
            c.args == std::vector<std::string>{"--help"}) {
            EXPECT_EQ(written, whole.substr(0, c.room));
        }
    }
}

// Padded, so that the rewrite (the file written at once) crosses a limit of half its size
// midway.
const std::string kWatchdogConfig = [] {
    json config = json::parse(R"({"ProtectionSettings": {"WatchdogService": {
        "Services": [{"Path": "/opt/ep/bin/kvelhostd",
                      "Enviroment": {"TORVO_TRACING_ENABLED": "FALSE"}}],
        "DebugTraces": true}}})");
    config["Padding"] = std::string(600, 'p');
    return config.dump(2) + "\n";
}();

const json kUiDocument = json::parse(
    R"({"Console":{"Tracing":{"Enabled":false,"Path":"/var/log/console.log","Areas":[]}},)"
    R"("Systray":{"Tracing":{"Enabled":false,"Path":"/var/log/systray.log","Areas":[]}}})");

// The rewrite of cfgFile.cfg and of ui.dat fails as a whole: the command's failure document,
// the file as it was, no temporary left beside it, and the file with the system's reason on
// standard error.
TEST(FileSizeLimit, RewriteFailsWholeAndKeepsTheOldFile) {
    QX_E2E_REQUIRE_ROOT();
    const std::string incomplete =
        errorObjectText(16, "InCompletedOperation", "Error enabling boot traces");
    const struct {
        std::vector<std::string> args;
        Build build;
        bool ui;  // the user-interface file, else the watchdog's
        std::string expected;
    } cases[] = {
        {{"--watchdog", "--debugtraces", "FALSE"}, Build::kShipped, false, kResultFailedText},
        {{"--setbootlogs", "TRUE"}, Build::kShipped, false, incomplete},
        {{"--enabledefaultlogs"}, Build::kShipped, false, incomplete},
        {{"--userinterface", "--debugtraces", "TRUE"},
         Build::kUnrestricted,
         true,
         printedText(
             {{"EXTEND_ERROR_INFO", "Error writing file. This command must be launched by admin"},
              {"RESULT", "FAILED"}})},
    };
    for (const auto& c : cases) {
        ProductTree tree;
        // The product's folders as an installation has them.
        for (const char* folder : {"catalogs", "catalogs/product", "log", "watchdog"}) {
            const std::string path = tree.dataDir() + "/" + folder;
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << folder;
            ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << folder;
        }
        const std::string relative = c.ui ? "catalogs/product/ui.dat" : kConfigRelative;
        const std::string stored =
            c.ui ? aesEcb(tree.uiConfigKey(), kUiDocument.dump(4), true) : kWatchdogConfig;
        for (const std::size_t room : {std::size_t{0}, stored.size() / 2}) {
            SCOPED_TRACE(c.args.front() + ", room " + std::to_string(room));
            const std::string path = tree.writeData(relative, stored);
            ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
            const RunResult result = runUnderLimit(
                tree, room, c.build == Build::kShipped ? toolPath() : unrestrictedToolPath(),
                c.args);
            expectEndedByItself(result, 0);
            EXPECT_EQ(result.out, c.expected);
            EXPECT_EQ(result.err, std::string("qx-tools: ") +
                                      (c.ui ? "user-interface" : "watchdog") +
                                      " configuration not written: " + path +
                                      " cannot be written: File too large\n");
            EXPECT_EQ(readFile(path), stored);
            const std::string folder = path.substr(0, path.rfind('/'));
            EXPECT_EQ(folderEntries(folder),
                      std::vector<std::string>{path.substr(folder.size() + 1)});
        }
    }
}

const json kScanStart = {{"CMD", "CMD_SCAN"}, {"OPT", 0}};

json running(int current) {
    return {{"CMD_NUMBER", 2}, {"COUNTER_CURRENT", current}, {"TOTAL_ELEMENTS", 3}};
}

// The notifications of a scan that runs and completes; `beforeReturn`: delivered while the
// start request is still in the kit.
json scanAnswer(bool beforeReturn) {
    json timeline = json::array();
    for (const json& note : {running(1), running(2), json{{"CMD_NUMBER", 1}}}) {
        timeline.push_back({{"notification", note}, {"beforeReturn", beforeReturn}});
    }
    return {{"rc", 0}, {"noResult", true}, {"timeline", timeline}};
}

// A record of the scan log as the tool writes it: indented by 4, nothing between records.
std::string logRecord(json note) {
    note["PATH"] = nullptr;
    return note.dump(4);
}

const std::vector<std::string> kScanArgs = {"--scan", "--name",       "N",       "--path",
                                            "/p",     "--outputfile", "scan.log"};
const std::string kScanOk = printedText({{"DURATION", 0}, {"PATH", "/p"}, {"RESULT", "OK"}});
const std::string kScanLogCut =
    "qx-tools: scan log not written whole: scan.log cannot be written: File too large\n";

// The scan goes on without its log, which keeps the whole records written before the limit.
TEST(FileSizeLimit, ScanLogKeepsItsWholeRecordsAndIsSaid) {
    QX_E2E_REQUIRE_ROOT();
    const std::string first = logRecord(running(1));
    for (const std::size_t room : {std::size_t{0}, first.size() + 20}) {
        SCOPED_TRACE(room);
        ProductTree tree;
        tree.write("scan.log", "an old log, emptied by the scan\n");
        tree.setScenario({{"requests", json::array({answerRule(
                                           kScanStart, json::array({scanAnswer(false)}))})}});
        const RunResult result = runUnderLimit(tree, room, unrestrictedToolPath(), kScanArgs);
        expectEndedByItself(result, 0);
        EXPECT_EQ(result.out, kScanOk);
        EXPECT_EQ(result.err, kScanLogCut);
        EXPECT_EQ(readFile(tree.root() + "/scan.log"), room == 0 ? "" : first);
    }
}

// A command kit that puts SIGXFSZ back to its default action, when it is loaded, initialised
// or asked for the scan, and whose threads open their masks to it: the scan log is written on
// such a thread. Its own journal stays under the limit where the tool ignores SIGXFSZ again
// after the kit's load and initialisation; during the request itself, only the tool's writes
// are the tool's to keep from ending it, so the journal goes to /dev/null there.
TEST(FileSizeLimit, KitThatPutsSigxfszBackEndsNothing) {
    QX_E2E_REQUIRE_ROOT();
    const json resetSigxfsz = {{"defaultSignals", json::array({SIGXFSZ})}};
    for (const std::string when : {"load", "initialize", "command"}) {
        SCOPED_TRACE(when);
        json answer = scanAnswer(when == "command");
        json scenario = {{"unblockInThreads", json::array({SIGXFSZ})}};
        if (when == "load") {
            scenario["atLoad"] = resetSigxfsz;
        } else if (when == "initialize") {
            scenario["initialize"] = resetSigxfsz;
        } else {
            answer.update(resetSigxfsz);
        }
        scenario["requests"] = json::array({answerRule(kScanStart, json::array({answer}))});
        ProductTree tree;
        tree.setScenario(scenario);
        if (when == "command") {
            tree.setEnv("QXDK_SIM_JOURNAL", "/dev/null");
        }
        const RunResult result = runUnderLimit(tree, 0, unrestrictedToolPath(), kScanArgs);
        expectEndedByItself(result, 0);
        EXPECT_EQ(result.out, kScanOk);
        EXPECT_EQ(result.err, kScanLogCut);
        EXPECT_EQ(readFile(tree.root() + "/scan.log"), "");
    }
}

// The dump (some KiB) is removed, never left to pass for the whole map, and said.
TEST(FileSizeLimit, MemoryMapDumpIsNotWrittenAndIsSaid) {
    QX_E2E_REQUIRE_ROOT();
    for (const std::size_t room : {std::size_t{0}, std::size_t{1000}}) {
        SCOPED_TRACE(room);
        ProductTree tree;
        tree.writeData("maps/.keep", "");
        const std::string folder = tree.dataDir() + "/maps/";
        const RunResult result =
            runUnderLimit(tree, room, toolPath(), {"--version", "--memory_mapping_output", folder});
        expectEndedByItself(result, 0);
        EXPECT_EQ(result.out, kVersionText);
        const std::string start =
            "qx-tools: memory map not written: " + folder + "qx-tool-support_";
        const std::string end = " was not written whole: File too large\n";
        EXPECT_EQ(result.err.compare(0, start.size(), start), 0) << result.err;
        EXPECT_TRUE(result.err.size() > end.size() &&
                    result.err.compare(result.err.size() - end.size(), end.size(), end) == 0)
            << result.err;
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{".keep"});
    }
}

}  // namespace
}  // namespace qx::test::e2e
