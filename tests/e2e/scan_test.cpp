// End-to-end cases of --scan and --cancelscan through the unrestricted build (the shipped
// whitelist refuses both): the exact start and stop requests, the stand-in's notification
// timelines (before and after the start request returns, late, malformed), the progress lines
// and result documents byte for byte, the scan log, the refusals, and the terminal's settings.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/tool_log.h"
#include "testsupport/temp_dir.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

const json kStart = {{"CMD", "CMD_SCAN"}, {"OPT", 0}};
const json kStop = {{"CMD", "CMD_SCAN"}, {"OPT", 3}};
const json kStopped = {{"CMD_NUMBER", 1}};
const json kFailed = {{"CMD_NUMBER", 3}};

json running(int current, int total) {
    return {{"CMD_NUMBER", 2}, {"COUNTER_CURRENT", current}, {"TOTAL_ELEMENTS", total}};
}

// Timeline steps of the stand-in: after the start request has returned (with a pause first),
// before it returns, or once a stop request has come.
json after(const json& note, int delayMs = 0) {
    return {{"notification", note}, {"delayMs", delayMs}};
}
json before(const json& note) { return {{"notification", note}, {"beforeReturn", true}}; }
json afterStop(const json& note) { return {{"notification", note}, {"afterRequest", kStop}}; }

// The start request answered 0 with no result text and the given timeline. Vectors, not
// braced json lists: a braced list of one json value would be that value itself.
json scanRule(const std::vector<json>& timeline) {
    return answerRule(kStart, {{{"rc", 0}, {"noResult", true}, {"timeline", timeline}}});
}
// A scenario of these rules alone.
json scenarioOf(const std::vector<json>& rules) { return {{"requests", rules}}; }

json startRequest(int type, const std::string& name, const json& extra = json::object()) {
    json request = extra;
    request.update(json{{"CMD", "CMD_SCAN"}, {"OPT", 0}, {"TYPE", type}, {"NAME", name}});
    return request;
}
json customRequest(const std::string& name, const std::string& path) {
    return startRequest(2, name, {{"LIST_PATH", {path}}});
}
json stopRequest(const std::string& name) {
    return {{"CMD", "CMD_SCAN"}, {"OPT", 3}, {"NAME", name}};
}

std::string okText(const std::string& path, int duration = 0) {
    return printedText({{"DURATION", duration}, {"PATH", path}, {"RESULT", "OK"}});
}
json failedDocument(unsigned code, const std::string& name, const std::string& path,
                    int duration = 0) {
    json document = errorObjectJson(code, name, "Error scanning");
    document["PATH"] = path;
    document["DURATION"] = duration;
    return document;
}
std::string failedText(unsigned code, const std::string& name, const std::string& path) {
    return printedText(failedDocument(code, name, path));
}

// The state texts as the progress line shows them: bold and coloured.
const std::string kNotStartedText = "\033[1m\033[31mNOT_STARTED\033[0;39m\033[0;39m";
const std::string kRunningText = "\033[1m\033[32mRUNNING\033[0;39m\033[0;39m";  // 30 bytes
const std::string kErrorText = "\033[1m\033[31mERROR\033[0;39m\033[0;39m";      // 28 bytes

std::vector<std::string> scanArgs(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--scan", "--name", "N", "--path", "/p"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A document whose "DURATION" depends on real waiting: within [low, high], the rest exact.
void expectDocumentWithDuration(const std::string& out, json expected, int low, int high) {
    const json printed = json::parse(out);
    const int duration = printed.value("DURATION", -1);
    EXPECT_GE(duration, low);
    EXPECT_LE(duration, high);
    expected["DURATION"] = duration;
    EXPECT_EQ(out, printedText(expected));
}

size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ScanCommand, EachTypeSendsEveryOptionItWasGiven) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<json> stopsAtOnce = {scanRule({before(kStopped)})};
    const std::vector<CommandCase> cases = {
        {{"--scan", "--type", "critical", "--name", "Nightly", "--path", "/home", "--profile", "19",
          "--scancompressedfiles", "true", "--scanvirus", "FALSE", "--scanhackingtools", "TRUE",
          "--scansuspicious", "false", "--scanpuis", "true"},
         stopsAtOnce,
         okText("/home"),
         {startRequest(0, "Nightly",
                       {{"PROFILE", 19},
                        {"SCAN_COMPRESSED_FILES", true},
                        {"DETECT_VIRUS", false},
                        {"DETECT_HACKING_TOOLS", true},
                        {"DETECT_SUSPICIOUS_FILES", false},
                        {"DETECT_PUIS", true}})}},
        {{"--name", "Full scan", "--scan", "--type", "full", "--path", "/", "--profile", "1",
          "--scanvirus", "true"},
         stopsAtOnce,
         okText("/"),
         {startRequest(1, "Full scan", {{"PROFILE", 1}, {"DETECT_VIRUS", true}})}},
        {{"--scan", "--type", "custom", "--name", "N", "--path", "/srv/data dir", "--scanpuis",
          "FALSE", "--scansuspicious", "TRUE"},
         stopsAtOnce,
         okText("/srv/data dir"),
         {startRequest(2, "N",
                       {{"LIST_PATH", {"/srv/data dir"}},
                        {"DETECT_PUIS", false},
                        {"DETECT_SUSPICIOUS_FILES", true}})}},
        // custom by default; a --maxtime without a number sets no limit
        {scanArgs({"--maxtime", "abc"}),
         {scanRule({after(kStopped, 100)})},
         okText("/p"),
         {customRequest("N", "/p")}},
        // the healthy agent reports progress, then stops
        {scanArgs({"--type", "full"}), {}, okText("/p"), {startRequest(1, "N")}},
    };
    expectCommandCases(cases, Build::kUnrestricted);
}

TEST(ScanCommand, RefusalsSendNothing) {
    QX_E2E_REQUIRE_ROOT();
    const std::string nameOrType =
        invalidParametersText("Invalid param. Name or scan type is not correctly defined");
    const std::string pathRequired =
        invalidParametersText("Invalid param. path parameter is required");
    const std::string badProfile =
        invalidParametersText("Invalid input params. The index in --profile is invalid");
    const auto pathAndName = [](const std::string& path, const std::string& name) {
        return printedText(errorObjectJson(
            4, "InvalidParameters",
            "Invalid input params. Path: \"" + path + "\" ScanID: \"" + name + "\""));
    };
    const std::vector<CommandCase> cases = {
        {{"--scan", "--name", "N", "--type", "custom"}, {}, pathRequired, {}},
        {{"--scan", "--name", "N"}, {}, pathRequired, {}},
        {{"--scan", "--name", "N", "--path", "/p", "--type", "FULL"}, {}, nameOrType, {}},
        {{"--scan", "--path", "/p", "--type", "full"}, {}, nameOrType, {}},
        {{"--scan", "--path", "/p", "--name"}, {}, nameOrType, {}},
        {scanArgs({"--type"}), {}, nameOrType, {}},
        {scanArgs({"--profile", "20"}), {}, badProfile, {}},
        {scanArgs({"--profile", "0"}), {}, badProfile, {}},
        {scanArgs({"--profile"}), {}, badProfile, {}},
        {scanArgs({"--profile", "abc"}),
         {},
         errorObjectText(18, "InternalError", "Error getting profile data"),
         {}},
        {scanArgs({"--scanvirus", "yes"}),
         {},
         invalidParametersText("Invalid input params in --scanvirus"),
         {}},
        {scanArgs({"--scanhackingtools", "True"}),
         {},
         invalidParametersText("Invalid input params in --scanhackingtools"),
         {}},
        {scanArgs({"--scanvirus", "true", "--scancompressedfiles"}),
         {},
         errorObjectText(5, "ElementNotFound", "Invalid input params in --scancompressedfiles"),
         {}},
        // past the command line's checks, refused before the request
        {{"--scan", "--name", "", "--path", "/p"}, {}, pathAndName("/p", ""), {}},
        {{"--scan", "--type", "critical", "--name", "N"}, {}, pathAndName("", "N"), {}},
        {{"--scan", "--name", "N", "--path", "/p\xFF"}, {}, pathAndName("/p\xEF\xBF\xBD", "N"), {}},
        {{"--scan", "--name", "\xC3", "--path", "/p"}, {}, pathAndName("/p", "\xEF\xBF\xBD"), {}},
    };
    expectCommandCases(cases, Build::kUnrestricted);
}

// A refused scan sends nothing, so its log keeps what it held, and a missing one is not made.
TEST(ScanCommand, RefusedScanLeavesItsLogAsItWas) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<std::vector<std::string>> refused = {
        {"--scan", "--name", "", "--path", "/x"},
        {"--scan", "--type", "full", "--name", "N"},
        {"--scan", "--name", "N", "--path", "/p\xFF"},
        {"--scan", "--name", "N"},
        scanArgs({"--profile", "20"}),
    };
    ProductTree tree;
    for (const std::vector<std::string>& args : refused) {
        SCOPED_TRACE(testing::PrintToString(args));
        const std::string kept = tree.write("kept.log", "previous scan\n");
        const std::string missing = tree.root() + "/missing.log";
        for (const char* log : {"kept.log", "missing.log"}) {
            std::vector<std::string> withLog = args;
            withLog.insert(withLog.end(), {"--outputfile", log});
            const RunResult result = tree.runUnrestricted(withLog);
            EXPECT_NE(result.out.find("\"InvalidParameters\""), std::string::npos) << result.out;
            EXPECT_EQ(result.err, "");
        }
        EXPECT_EQ(readFile(kept), "previous scan\n");
        EXPECT_FALSE(fileExists(missing));
    }
    EXPECT_TRUE(tree.journalCalls("DoCommandEx").empty());
}

TEST(ScanCommand, ShippedWhitelistRefusesBothCommands) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string help = tree.runTool({}).out;
    EXPECT_EQ(tree.runTool(scanArgs({})).out, help);
    EXPECT_EQ(tree.runTool({"--cancelscan", "--name", "N"}).out, help);
    EXPECT_TRUE(tree.journalCalls("DoCommandEx").empty());
}

// Ending notifications before and after the start request returns; with --showprogress one
// line per RUNNING notification (an ERROR line followed by two newlines), none for STOPPED.
TEST(ScanCommand, NotificationTimelines) {
    QX_E2E_REQUIRE_ROOT();
    const std::string line25 = "\rScan N: 000001 of 000004 (25%) " + kRunningText + " \n";
    const std::vector<CommandCase> cases = {
        {scanArgs({"--showprogress"}),
         {scanRule({before(running(0, 4)), after(running(1, 4), 150),
                    after({{"CMD_NUMBER", 2}}, 20), after(running(2, 0), 20),
                    after(running(4, 4), 20), after(kStopped, 20)})},
         "\rScan N: 000000 of 000004 ( 0%) " + kNotStartedText + " \n" + line25 + line25 +
             "\rScan N: 000002 of 000000 ( 0%) " + kRunningText + " \n" +
             "\rScan N: 000004 of 000004 (100%) " + kRunningText + " \n" + okText("/p"),
         {customRequest("N", "/p")}},
        {scanArgs({"--showprogress"}),
         {scanRule({after(running(3, 4), 100), after(kFailed, 20)})},
         "\rScan N: 000003 of 000004 (75%) " + kRunningText + " \n" +
             "\rScan N: 000003 of 000004 (75%)   " + kErrorText + " \n\n" +
             failedText(1, "UnknownError", "/p"),
         {customRequest("N", "/p")}},
        {scanArgs({}),
         {scanRule({before(kFailed)})},
         failedText(1, "UnknownError", "/p"),
         {customRequest("N", "/p")}},
        // without --showprogress no line
        {scanArgs({}),
         {scanRule({after(running(1, 2), 50), after(kStopped, 20)})},
         okText("/p"),
         {customRequest("N", "/p")}},
    };
    expectCommandCases(cases, Build::kUnrestricted);
}

TEST(ScanCommand, StoppedBeforeTheStartRequestReturnsNeedsNoWait) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario(scenarioOf({scanRule({before(kStopped)})}));
    EXPECT_EQ(tree.runUnrestricted(scanArgs({"--maxtime", "1"})).out, okText("/p"));
    std::vector<std::string> calls;
    for (const json& record : tree.journal()) {
        calls.push_back(record["call"]);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"DoInitialize", "Callback", "DoCommandEx",
                                               "DoUnitialize"}));
}

// The user's limit: the stop request goes out, and the STOPPED that answers it comes too
// late to turn the timeout into a success, whatever the stop request's own answer.
TEST(ScanCommand, MaxTimeExpiringSendsTheStopRequest) {
    QX_E2E_REQUIRE_ROOT();
    for (const int stopRc : {0, 17}) {
        SCOPED_TRACE(stopRc);
        ProductTree tree;
        tree.setScenario(scenarioOf({scanRule({after(running(1, 2)), afterStop(kStopped)}),
                                     answerRule(kStop, {{{"rc", stopRc}}})}));
        const RunResult result = tree.runUnrestricted(scanArgs({"--maxtime", "1"}));
        expectDocumentWithDuration(result.out, failedDocument(25, "TimeoutError", "/p"), 1, 3);
        std::vector<std::string> sent;
        for (const json& record : tree.journalCalls("DoCommandEx")) {
            sent.push_back(record["request"]);
        }
        EXPECT_EQ(sent, (std::vector<std::string>{requestText(customRequest("N", "/p")),
                                                  requestText(stopRequest("N"))}));
        EXPECT_EQ(tree.journalCalls("Callback").size(), 2u);
    }

    // A negative limit ends the wait at its first look.
    ProductTree negative;
    negative.setScenario(scenarioOf({scanRule({})}));
    EXPECT_EQ(negative.runUnrestricted(scanArgs({"--maxtime", "-5"})).out,
              failedText(25, "TimeoutError", "/p"));
    EXPECT_EQ(negative.journalCalls("DoCommandEx").size(), 2u);
}

// Every parsed notification in arrival order, indented by 4 with nothing between them, with
// "PATH_AS_UTF8" beside a path and a null "PATH" where there was none.
TEST(ScanCommand, ScanLogHoldsEveryNotification) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.write("scan.log", "old content\n");
    const json withPath = {
        {"CMD_NUMBER", 2}, {"COUNTER_CURRENT", 1}, {"PATH", "/a/caf\xC3\xA9"}, {"X", {1}}};
    tree.setScenario(
        scenarioOf({scanRule({after(withPath), after(running(2, 2), 20), after(kStopped, 20)})}));
    EXPECT_EQ(tree.runUnrestricted(scanArgs({"--outputfile", "scan.log"})).out, okText("/p"));
    json first = withPath;
    first["PATH_AS_UTF8"] = "/a/caf\xC3\xA9";
    json second = running(2, 2);
    second["PATH"] = nullptr;
    const json third = {{"CMD_NUMBER", 1}, {"PATH", nullptr}};
    EXPECT_EQ(readFile(tree.root() + "/scan.log"), first.dump(4) + second.dump(4) + third.dump(4));

    // A log that cannot be opened leaves the scan running without one.
    EXPECT_EQ(tree.runUnrestricted(scanArgs({"--outputfile", "missing/scan.log"})).out,
              okText("/p"));
}

// After the wait has ended, notifications are dropped: no line after the document.
TEST(ScanCommand, LateNotificationsAreDropped) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario(scenarioOf({scanRule({after(kStopped, 50), after(running(1, 1), 300)})}));
    const RunResult result = tree.runUnrestricted(
        scanArgs({"--showprogress", "--file_traces", "--outputfile", "s.log"}));
    EXPECT_EQ(result.out, okText("/p"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(tree.journalCalls("Callback").size(), 2u);
    EXPECT_EQ(countOf(toolLog(tree), "Scan notification after the end of the wait, dropped"), 1u);
    EXPECT_EQ(readFile(tree.root() + "/s.log"),
              json({{"CMD_NUMBER", 1}, {"PATH", nullptr}}).dump(4));
}

// Nothing the agent sends to the callback can crash the tool or change the scan: each bad
// notification is logged and the scan goes on to its real end.
TEST(ScanCommand, MalformedNotificationsAreLoggedAndIgnored) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const json nullContext = {{"notification", kFailed}, {"nullContext", true}};
    tree.setScenario(scenarioOf({scanRule(
        {after("not json", 50), after(nullptr), nullContext, after({{"CMD_NUMBER", "3"}}),
         after({3}), after({{"CMD_NUMBER", 1}, {"PATH", 5}}),
         after({{"CMD_NUMBER", 2}, {"COUNTER_CURRENT", 1e12}}),
         after({{"CMD_NUMBER", 2}, {"TOTAL_ELEMENTS", "9"}}), after(std::string(600, '[')),
         after(running(1, 2)), after({{"CMD_NUMBER", 7}}), after(kStopped, 20)})}));
    const RunResult result = tree.runUnrestricted(
        scanArgs({"--showprogress", "--file_traces", "--outputfile", "s.log"}));
    EXPECT_EQ(result.out,
              "\rScan N: 000001 of 000002 (50%) " + kRunningText + " \n" + okText("/p"));
    EXPECT_EQ(result.exitCode, 0);
    const std::string log = toolLog(tree);
    EXPECT_EQ(countOf(log, "Error receiving callback data"), 2u);
    EXPECT_EQ(countOf(log, "Invalid scan notification ignored"), 7u);
    EXPECT_EQ(countOf(log, "NOTICE: Unknown command: 7"), 1u);
    json first = running(1, 2);
    first["PATH"] = nullptr;
    EXPECT_EQ(readFile(tree.root() + "/s.log"),
              first.dump(4) + json({{"CMD_NUMBER", 7}, {"PATH", nullptr}}).dump(4) +
                  json({{"CMD_NUMBER", 1}, {"PATH", nullptr}}).dump(4));
}

TEST(ScanCommand, KitFailingMissingOrNotInitialised) {
    QX_E2E_REQUIRE_ROOT();
    const std::string internalError = failedText(18, "InternalError", "/p");
    ProductTree failing;
    failing.setScenario(scenarioOf({answerRule(kStart, {{{"rc", 17}}})}));
    EXPECT_EQ(failing.runUnrestricted(scanArgs({})).out, internalError);
    EXPECT_EQ(failing.journalCalls("DoCommandEx").size(), 1u);

    ProductTree missing;
    missing.removeKit();
    EXPECT_EQ(missing.runUnrestricted(scanArgs({})).out,
              kitLoadErrorText(missing.installDir()) + internalError);

    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runUnrestricted(scanArgs({})).out, internalError);
    EXPECT_TRUE(uninitialised.journalCalls("DoCommandEx").empty());
}

TEST(CancelScanCommand, StopsByNameAndPrintsOnlyFailures) {
    QX_E2E_REQUIRE_ROOT();
    const std::string failed = invalidParametersText("Error cancelling scan");
    const std::vector<CommandCase> cases = {
        {{"--cancelscan", "--name", "Nightly"}, {}, "", {stopRequest("Nightly")}},
        {{"--cancelscan", "--name", "Nightly"},
         {answerRule(kStop, {{{"rc", 5}}})},
         failed,
         {stopRequest("Nightly")}},
        {{"--cancelscan", "--name", ""},
         {answerRule(kStop, {{{"rc", 17}}})},
         failed,
         {stopRequest("")}},
        // tested before --scan
        {{"--scan", "--cancelscan", "--name", "N", "--path", "/p"}, {}, "", {stopRequest("N")}},
        {{"--cancelscan"}, {}, "", {}},
        {{"--cancelscan", "--name", "\xFFN"}, {}, failed, {}},
    };
    expectCommandCases(cases, Build::kUnrestricted);

    ProductTree missing;
    missing.removeKit();
    EXPECT_EQ(missing.runUnrestricted({"--cancelscan", "--name", "N"}).out,
              kitLoadErrorText(missing.installDir()) + failed);
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal, closed at the end.
struct PseudoTerminal {
    PseudoTerminal() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~PseudoTerminal() {
        ::close(slave);
        ::close(master);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    termios settings() const {
        termios now{};
        EXPECT_EQ(::tcgetattr(slave, &now), 0);
        return now;
    }
    int master = -1;
    int slave = -1;
};

// Standard input on a pseudo-terminal whose settings are not the usual ones. While the scan
// runs, echo, line mode and the signal keys are off, and afterwards every setting is back;
// so on a terminal that is not the tool's controlling one, and in the foreground of the one
// that is. Started in the background of its controlling terminal (`qx-tools --scan ... &` at
// a shell's prompt), the scan leaves the terminal to the shell, and is not stopped by SIGTTOU
// for trying, but scans.
TEST(ScanCommand, TerminalIsRawInTheForegroundAndRestoredExactly) {
    QX_E2E_REQUIRE_ROOT();
    struct Case {
        const char* what;
        bool controlling;                   // setsid -w -c first, for a session of its own
        std::vector<std::string> launcher;  // then these words, then the tool
        bool raw;
    };
    const Case cases[] = {
        {"not the controlling terminal", false, {}, true},
        {"foreground", true, {}, true},
        {"background", true, backgroundJobShell(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal terminal;
        termios settings = terminal.settings();
        settings.c_lflag &=
            ~static_cast<tcflag_t>(IEXTEN);  // putting the five flags back would differ
        settings.c_lflag |= ECHO | ICANON;
        ASSERT_EQ(::tcsetattr(terminal.slave, TCSANOW, &settings), 0);
        const termios before = terminal.settings();

        ProductTree tree;
        tree.setStdin(terminal.slave);
        tree.setScenario(scenarioOf({scanRule({after(running(1, 2), 100), after(kStopped, 400)})}));
        std::vector<std::string> command = c.launcher;
        command.push_back(tree.programToRun(unrestrictedToolPath()));
        std::atomic<bool> done{false};
        bool sawRaw = false;
        bool otherFlagsKept = true;
        // Ended and joined however the run returns, an exception among the ways: a thread
        // destroyed unjoined would end the test process.
        struct StopWatching {
            std::atomic<bool>& done;
            std::thread& watcher;
            ~StopWatching() {
                done = true;
                if (watcher.joinable()) {
                    watcher.join();
                }
            }
        };
        std::thread watcher;
        const StopWatching stop{done, watcher};
        watcher = std::thread([&] {
            while (!done) {
                termios now{};
                if (::tcgetattr(terminal.slave, &now) == 0 &&
                    (now.c_lflag & (ECHO | ICANON | ISIG | ECHONL | IEXTEN)) == 0) {
                    sawRaw = true;
                    otherFlagsKept = otherFlagsKept && now.c_iflag == before.c_iflag &&
                                     now.c_oflag == before.c_oflag && now.c_cflag == before.c_cflag;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const RunResult result =
            c.controlling ? tree.run("/usr/bin/setsid",
                                     withArgs(withArgs({"-w", "-c"}, command), scanArgs({})))
                          : tree.runUnrestricted(scanArgs({}));
        done = true;
        watcher.join();
        EXPECT_NE(result.exitCode, kStoppedJob) << "the tool was stopped";
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, okText("/p"));
        EXPECT_EQ(sawRaw, c.raw);
        EXPECT_TRUE(otherFlagsKept);
        EXPECT_TRUE(sameSettings(before, terminal.settings()));
    }
}

// A signal that ends the tool (sent with kill, or a hang-up: the terminal's keys send none
// while it is raw) does so only once the terminal has its settings back.
TEST(ScanCommand, EndingSignalRestoresTheTerminal) {
    QX_E2E_REQUIRE_ROOT();
    ASSERT_TRUE(disableCoreDumps());
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR2}) {
        SCOPED_TRACE(signalNumber);
        PseudoTerminal terminal;
        const int slave = terminal.slave;
        const termios before = terminal.settings();
        ProductTree tree;
        tree.setStdin(slave);
        // A scan that reports once and then goes on far longer than the test.
        tree.setScenario(scenarioOf({scanRule({after(running(1, 2)), after(kStopped, 60000)})}));
        tree.whileRunning([&](pid_t pid) {
            // Once the terminal is raw, the scan is running.
            for (;;) {
                termios now{};
                if (::tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) == 0) {
                    break;
                }
                const char state = processState(pid);
                if (state == '?' || state == 'Z') {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ::kill(pid, signalNumber);
        });
        const RunResult result = tree.runUnrestricted(scanArgs({}));
        EXPECT_EQ(result.signal, signalNumber);
        EXPECT_TRUE(sameSettings(before, terminal.settings()));
    }
}

}  // namespace
}  // namespace qx::test::e2e
