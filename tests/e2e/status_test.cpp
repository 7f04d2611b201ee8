// End-to-end cases of --status and --statusfull: the tool runs in a PID namespace of its own
// beside real processes under the agent daemons' names (running and zombie), so the report
// depends on nothing else on the machine; documents are compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

enum class Kit { kHealthy, kMissing, kInitializeFails };

// One run of the tool: runCase reads every field but name and expected to build the tree and the
// sandbox's arguments, and the test loop compares the tool's standard output with expected, byte
// for byte.
struct StatusCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> daemons;  // running processes under these names
    std::vector<std::string> zombies;  // zombies under these names
    bool engineInstalled;              // install/zolvex/daemon/ZolvexDaemon exists
    Kit kit;
    // Only read when kit is kHealthy: runCase checks the other two kits first in an else-if chain,
    // so answers given with them are dropped.
    json statusAnswers;  // the stand-in's answers to CMD_GET_STATUS; null: the healthy one
    std::string expected;
};

// The three names the report lists; all three running, with the engine daemon installed and the
// default answers, give kEveryDaemonRunning.
const std::vector<std::string> kAllDaemons = {"kvelhostd", "kvelwatchdog", "ZolvexDaemon"};

// A healthy agent with the engine daemon installed.
const std::string kEveryDaemonRunning = R"({
  "FileResident": "RUNNING",
  "ZolvexDaemon": "RUNNING",
  "Zombies processes": "OK",
  "kvelhostd": "RUNNING",
  "kvelwatchdog": "RUNNING"
}
)";

// Expected where the engine daemon is installed and running but the agent's status can't be used:
// the kit answering rc 17, an answer lacking FILE_RESIDENT.RUNNING, initialize failing, or the
// library missing (after loadError's line).
const std::string kFailedEngineRunning =
    "{\n  \"Result\": \"FAILED\",\n  \"ZolvexDaemon\": \"RUNNING\"\n}\n";

// Built from this tree's installDir(), so the message matches the path of each test's own tree.
std::string loadError(const ProductTree& tree) {
    return "Error cargar qxdk: " + tree.installDir() +
           "/lib/libqxdk.so: cannot open shared object file: No such file or directory\n";
}

// `others`: more processes for the sandbox (--user-daemon NAME, --user-zombie NAME).
RunResult runCase(ProductTree& tree, const StatusCase& c,
                  const std::vector<std::string>& others = {}) {
    // An empty file is enough: its presence alone puts ZolvexDaemon in the report, as the "running
    // but not installed" case shows, where the process runs and the key is still absent.
    if (c.engineInstalled) {
        tree.write("install/zolvex/daemon/ZolvexDaemon", "");
    }
    if (c.kit == Kit::kMissing) {
        tree.removeKit();
    } else if (c.kit == Kit::kInitializeFails) {
        tree.setScenario({{"initialize", {{"rc", 1}}}});
    } else if (!c.statusAnswers.is_null()) {
        tree.answerRequests({{"CMD", "CMD_GET_STATUS"}}, c.statusAnswers);
    }
    // Sandbox arguments in a fixed order: the procs folder, a --daemon or --zombie pair per name,
    // the caller's extra options, then "--" and the tool with its own arguments. Example: daemons
    // {"kvelhostd"}, zombies {"kvelwatchdog"}, args {"--status"} gives procs, --daemon kvelhostd,
    // --zombie kvelwatchdog, --, program, --status.
    std::vector<std::string> args = {tree.root() + "/procs"};
    for (const auto& name : c.daemons) {
        args.insert(args.end(), {"--daemon", name});
    }
    for (const auto& name : c.zombies) {
        args.insert(args.end(), {"--zombie", name});
    }
    // Extra options go before "--" so the sandbox takes them, not the tool.
    args.insert(args.end(), others.begin(), others.end());
    args.push_back("--");
    args.push_back(tree.programToRun(toolPath()));
    args.insert(args.end(), c.args.begin(), c.args.end());
    return tree.run(QX_E2E_PROC_SANDBOX, args);
}

TEST(StatusCommand, DocumentsByteForByte) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<StatusCase> cases = {
        {"healthy agent, every daemon running",
         {"--status"},
         kAllDaemons,
         {},
         true,
         Kit::kHealthy,
         nullptr,
         kEveryDaemonRunning},
        {"daemons missing, file resident stopped",
         {"--status"},
         {},
         {},
         true,
         Kit::kHealthy,
         answerText(R"({"FILE_RESIDENT": {"ACTIVATED": true, "RUNNING": false}})"),
         R"({
  "FileResident": "STOPPED",
  "ZolvexDaemon": "STOPPED",
  "Zombies processes": "OK",
  "kvelhostd": "STOPPED",
  "kvelwatchdog": "STOPPED"
}
)"},
        {"watchdog only a zombie",
         {"--status"},
         {"kvelhostd"},
         {"kvelwatchdog"},
         false,
         Kit::kHealthy,
         nullptr,
         R"({
  "FileResident": "RUNNING",
  "Zombies processes": "ERROR",
  "kvelhostd": "RUNNING",
  "kvelwatchdog": "STOPPED"
}
)"},
        {"a zombie beside a running host daemon",
         {"--status"},
         {"kvelhostd", "kvelwatchdog"},
         {"kvelhostd"},
         false,
         Kit::kHealthy,
         nullptr,
         R"({
  "FileResident": "RUNNING",
  "Zombies processes": "ERROR",
  "kvelhostd": "RUNNING",
  "kvelwatchdog": "RUNNING"
}
)"},
        {"engine daemon running but not installed",
         {"--status"},
         kAllDaemons,
         {},
         false,
         Kit::kHealthy,
         nullptr,
         R"({
  "FileResident": "RUNNING",
  "Zombies processes": "OK",
  "kvelhostd": "RUNNING",
  "kvelwatchdog": "RUNNING"
}
)"},
        {"kit failing",
         {"--status"},
         kAllDaemons,
         {},
         true,
         Kit::kHealthy,
         json::array({{{"rc", 17}}}),
         kFailedEngineRunning},
        {"answer without FILE_RESIDENT.RUNNING",
         {"--status"},
         kAllDaemons,
         {},
         true,
         Kit::kHealthy,
         answerText(R"({"FILE_RESIDENT": {"ACTIVATED": true}})"),
         kFailedEngineRunning},
        {"answer not an object",
         {"--status"},
         kAllDaemons,
         {},
         false,
         Kit::kHealthy,
         answerText("[1, 2]"),
         kQueryFailedText},
        {"empty answer",
         {"--status"},
         kAllDaemons,
         {},
         false,
         Kit::kHealthy,
         answerText(""),
         kQueryFailedText},
        {"answer not JSON",
         {"--status"},
         kAllDaemons,
         {},
         true,
         Kit::kHealthy,
         answerText("{\"FILE_RESIDENT\": "),
         R"({
  "ErrorCode": "20",
  "ErrorCodeAsString": "ParsingError",
  "ErrorCodeDescription": "Invalid JSON data",
  "ErrorExtendCode": "0"
}
)"},
        {"initialisation failing",
         {"--status"},
         kAllDaemons,
         {},
         true,
         Kit::kInitializeFails,
         nullptr,
         kFailedEngineRunning},
        {"initialisation failing, engine not installed",
         {"--status"},
         kAllDaemons,
         {},
         false,
         Kit::kInitializeFails,
         nullptr,
         kQueryFailedText},
        {"full, healthy: the answer re-indented",
         {"--statusfull"},
         {},
         {},
         true,
         Kit::kHealthy,
         answerText(R"({"FILE_RESIDENT":{"RUNNING":true,"ACTIVATED":true},"AV":{"RUNNING":false},)"
                    R"("NAME":"caf\u00e9"})"),
         "{\n  \"AV\": {\n    \"RUNNING\": false\n  },\n  \"FILE_RESIDENT\": {\n"
         "    \"ACTIVATED\": true,\n    \"RUNNING\": true\n  },\n  \"NAME\": \"caf\xc3\xa9\"\n}\n"},
        {"full, a Latin-1 byte in the answer: replaced, the rest kept",
         {"--statusfull"},
         {},
         {},
         true,
         Kit::kHealthy,
         answerBytes("{\"AV\":{\"RUNNING\":true},\"NAME\":\"caf\xE9\"}"),
         "{\n  \"AV\": {\n    \"RUNNING\": true\n  },\n  \"NAME\": \"caf\xEF\xBF\xBD\"\n}\n"},
        {"full, kit failing",
         {"--statusfull"},
         kAllDaemons,
         {},
         true,
         Kit::kHealthy,
         json::array({{{"rc", 17}}}),
         kFailedEngineRunning},
        {"full, initialisation failing",
         {"--statusfull"},
         {},
         {},
         false,
         Kit::kInitializeFails,
         nullptr,
         kQueryFailedText},
    };
    // A fresh ProductTree for each case, so no file, scenario or answer carries over; the case's
    // name is added to every failure message.
    for (const StatusCase& c : cases) {
        ProductTree tree;
        const RunResult result = runCase(tree, c);
        EXPECT_EQ(result.out, c.expected) << c.name;
        // Even the failure documents are printed on standard output, with an empty standard error
        // and exit status 0.
        EXPECT_EQ(result.err, "") << c.name;
        EXPECT_EQ(result.exitCode, 0) << c.name;
    }
}

// Any local user can run a process under a daemon's name (exec -a kvelhostd sleep 30) or
// leave an unreaped child under it: neither makes a stopped agent look running, nor raises the
// zombie alarm. Only processes of root's are the agent's.
TEST(StatusCommand, AUsersProcessesUnderTheDaemonsNamesAreNotTheAgents) {
    QX_E2E_REQUIRE_ROOT();
    // Each of the three names gets both a --user-daemon and a --user-zombie pair, so a user's
    // process and a user's zombie stand under every daemon name.
    std::vector<std::string> usersDaemons;
    std::vector<std::string> usersZombies;
    for (const std::string& name : kAllDaemons) {
        usersDaemons.insert(usersDaemons.end(), {"--user-daemon", name});
        usersZombies.insert(usersZombies.end(), {"--user-zombie", name});
    }
    // The first case expects every daemon STOPPED and "Zombies processes" OK; FileResident stays
    // RUNNING because it follows the agent's answer, not the process list.
    const struct {
        const char* name;
        std::vector<std::string> rootsDaemons;
        std::vector<std::string> others;
        std::string expected;
    } cases[] = {
        {"a stopped agent beside a user's daemons and zombies",
         {},
         withArgs(usersDaemons, usersZombies),
         R"({
  "FileResident": "RUNNING",
  "ZolvexDaemon": "STOPPED",
  "Zombies processes": "OK",
  "kvelhostd": "STOPPED",
  "kvelwatchdog": "STOPPED"
}
)"},
        {"a running agent beside a user's zombies", kAllDaemons, usersZombies, kEveryDaemonRunning},
    };
    for (const auto& c : cases) {
        ProductTree tree;
        // Engine installed, healthy kit and default answers; expected is left empty because the
        // loop compares c.expected instead.
        const StatusCase status = {c.name, {"--status"},  c.rootsDaemons, {},
                                   true,   Kit::kHealthy, nullptr,        ""};
        // The user's processes are passed as others, so they reach the sandbox after root's.
        const RunResult result = runCase(tree, status, c.others);
        EXPECT_EQ(result.out, c.expected) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        EXPECT_EQ(result.exitCode, 0) << c.name;
    }
}

// Each option runs in its own tree. Both print the load error line followed by
// kFailedEngineRunning and exit 0, and the journal stays empty, so no kit call is recorded.
TEST(StatusCommand, MissingKitLibrary) {
    QX_E2E_REQUIRE_ROOT();
    for (const char* option : {"--status", "--statusfull"}) {
        ProductTree tree;
        const StatusCase c = {option, {option}, kAllDaemons, {}, true, Kit::kMissing, nullptr, ""};
        const RunResult result = runCase(tree, c);
        EXPECT_EQ(result.out, loadError(tree) + kFailedEngineRunning) << option;
        EXPECT_EQ(result.exitCode, 0) << option;
        EXPECT_EQ(tree.journalText(), "") << option;
    }
}

// The request the report sends, and nothing else: --status asks the agent once.
TEST(StatusCommand, AsksTheAgentOnce) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    // No daemons and no engine file: only the request sent is checked here, not the output.
    const StatusCase c = {"", {"--status"}, {}, {}, false, Kit::kHealthy, nullptr, ""};
    runCase(tree, c);
    // The journal's DoCommandEx entries; ASSERT_EQ stops the test before sent[0] is read if there
    // isn't exactly one.
    const auto sent = tree.journalCalls("DoCommandEx");
    ASSERT_EQ(sent.size(), 1u);
    // The request text is compared exactly, four-space indentation included.
    EXPECT_EQ(sent[0]["request"], "{\n    \"CMD\": \"CMD_GET_STATUS\"\n}");
    EXPECT_EQ(sent[0]["container"], true);
}

}  // namespace
}  // namespace qx::test::e2e
