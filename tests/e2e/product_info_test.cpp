// End-to-end cases of --info: the report gathered from fourteen agent queries, each query
// failing or answering out of shape in turn, buildinfo.txt, the missing kit, and SIGTERM and
// SIGINT reaching the tool while the agent is slow to answer, also with kit threads that open
// their mask to them, take them alone or wait in a read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/tool_log.h"
#include "testsupport/proc_files.h"
#include "testsupport/temp_dir.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// The queries in the order the report makes them.
const std::vector<json> kRequests = {
    {{"CMD", "CMD_PRODUCT"}, {"OPT", 1}},          // 1 generic product information
    {{"CMD", "CMD_WHITEMARK"}, {"OPT", 0}},        // 2 white label
    {{"CMD", "CMD_PRODUCT"}, {"OPT", 5}},          // 3 custom identifier
    {{"CMD", "CMD_LICENSE"}, {"OPT", 5}},          // 4 customer identifier
    {{"CMD", "CMD_LICENSE"}, {"OPT", 9}},          // 5 device identifier
    {{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", 3}},   // 6 event agent on
    {{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", 5}},   // 7 EDR actuation mode
    {{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", 12}},  // 8 event-detection version
    {{"CMD", "CMD_ANTIVIRUS"}, {"OPT", 7}},        // 9 excluded paths
    {{"CMD", "CMD_ANTIVIRUS"}, {"OPT", 8}},        // 10 excluded extensions
    {{"CMD", "CMD_UPDATES"}, {"OPT", 0}},          // 11 last signature update
    {{"CMD", "CMD_GET_STATUS"}},                   // 12 status
    {{"CMD", "CMD_MODULES"}},                      // 13 modules
    {{"CMD", "CMD_NETWORK_INT"}, {"OPT", 5}},      // 14 isolation program exclusions
};

// The healthy agent's report, as printed (TZ=UTC, the tree's buildinfo.txt).
const std::string kHealthyReport = R"({
  "Country": "ES",
  "CustomID": "0",
  "CustomerID": "c0ffee00-1234-4abc-9def-000000000042",
  "DeviceID": "8d1f3a7e-55b2-4c9e-a0d4-6e2b9f13c7aa",
  "EDR Actuation Mode": "Audit",
  "EvtDet version": "2.7.1.0",
  "Lang": "eng",
  "LastUpdate": "2023-11-14T22:13:20",
  "Muid": "4F9A0C2E-7B51-4D0A-9E63-2C8D1B7F5A40",
  "ProductBuild": "7f3c2a91",
  "ProductID": "112",
  "ProductName": "Torvo Endpoint Protection",
  "ProductType": "3",
  "ProductVersion": "4.2.0.118",
  "Protections": {
    "AV": {
      "available": "true",
      "enabled": "true",
      "running": "true"
    },
    "ISOLATION": {
      "enabled": false,
      "running": false
    },
    "TV": {
      "available": "true",
      "enabled": "true",
      "running": "true"
    },
    "WEB_ACCESS_CONTROL": {
      "available": "false",
      "enabled": "false",
      "running": "false"
    },
    "WEB_PROTECTION": {
      "available": "true",
      "enabled": "true",
      "running": "true"
    }
  },
  "RESULT": "OK"
}
)";

const json kHealthy = json::parse(kHealthyReport);

// The positions (1-based) of kRequests sent, in order.
std::vector<int> firstRequests(int count) {
    std::vector<int> positions;
    for (int i = 1; i <= count; ++i) {
        positions.push_back(i);
    }
    return positions;
}
const std::vector<int> kAllRequests = firstRequests(14);
const std::vector<int> kWithoutEdrRequests = {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14};

// The rule that makes request `position` answer with `answers`.
json ruleFor(int position, const json& answers) {
    return answerRule(kRequests[position - 1], answers);
}

const json kFails = json::array({{{"rc", 17}, {"noResult", true}}});

// The healthy report with members left out (a path of keys each) and others replaced.
json healthyWith(const std::vector<std::vector<std::string>>& removed, const json& patch = {},
                 bool failed = true) {
    json report = kHealthy;
    for (const auto& path : removed) {
        json* parent = &report;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            parent = &(*parent)[path[i]];
        }
        parent->erase(path.back());
    }
    if (!patch.is_null()) {
        report.merge_patch(patch);
    }
    report["RESULT"] = failed ? "FAILED" : "OK";
    return report;
}

struct InfoCase {
    const char* name;
    std::vector<json> rules;  // ahead of the healthy table
    json expected;            // the report
    std::vector<int> requests;
};

RunResult runInfo(ProductTree& tree, const std::vector<json>& rules,
                  const std::vector<std::string>& args = {"--info"}) {
    tree.setEnv("TZ", "UTC");
    if (!rules.empty()) {
        tree.setScenario({{"useDefaults", true}, {"requests", rules}});
    }
    return tree.runTool(args);
}

std::vector<std::string> requestTexts(const std::vector<int>& positions) {
    std::vector<std::string> texts;
    for (int position : positions) {
        texts.push_back(requestText(kRequests[position - 1]));
    }
    return texts;
}

void expectInfoCases(const std::vector<InfoCase>& cases) {
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProductTree tree;
        const RunResult result = runInfo(tree, c.rules);
        EXPECT_EQ(result.out, printedText(c.expected));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(sentRequests(tree), requestTexts(c.requests));
    }
}

TEST(ProductInfoCommand, HealthyAgentByteForByte) {
    QX_E2E_REQUIRE_ROOT();
    // --info stands in the chain before --version, and neither asks the whitelist.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--info"}, {"--version", "--info"}}) {
        ProductTree tree;
        const RunResult result = runInfo(tree, {}, args);
        EXPECT_EQ(result.out, kHealthyReport);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(sentRequests(tree), requestTexts(kAllRequests));
        for (const json& record : tree.journalCalls("DoCommandEx")) {
            EXPECT_TRUE(record["container"].get<bool>()) << record["request"];
        }
    }
    ProductTree unrestricted;
    unrestricted.setEnv("TZ", "UTC");
    EXPECT_EQ(unrestricted.runUnrestricted({"--info"}).out, kHealthyReport);
}

TEST(ProductInfoCommand, EachQueryFailingInTurn) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<InfoCase> cases = {
        {"generic product information", {ruleFor(1, kFails)}, {{"RESULT", "FAILED"}}, {1}},
        {"white label", {ruleFor(2, kFails)}, healthyWith({{"ProductName"}}), kAllRequests},
        {"custom identifier", {ruleFor(3, kFails)}, healthyWith({{"CustomID"}}), kAllRequests},
        {"customer identifier", {ruleFor(4, kFails)}, healthyWith({{"CustomerID"}}), kAllRequests},
        {"device identifier", {ruleFor(5, kFails)}, healthyWith({{"DeviceID"}}), kAllRequests},
        // Read as off: the EDR values are empty and not asked for, and the result stays OK.
        {"event agent",
         {ruleFor(6, kFails)},
         healthyWith({}, {{"EDR Actuation Mode", ""}, {"EvtDet version", ""}}, false),
         kWithoutEdrRequests},
        {"EDR actuation mode",
         {ruleFor(7, kFails)},
         healthyWith({{"EDR Actuation Mode"}}),
         kAllRequests},
        {"event-detection version",
         {ruleFor(8, kFails)},
         healthyWith({{"EvtDet version"}}),
         kAllRequests},
        {"excluded paths", {ruleFor(9, kFails)}, healthyWith({}), kAllRequests},
        {"excluded extensions", {ruleFor(10, kFails)}, healthyWith({}), kAllRequests},
        {"last signature update",
         {ruleFor(11, kFails)},
         healthyWith({{"LastUpdate"}}),
         kAllRequests},
        {"status", {ruleFor(12, kFails)}, healthyWith({{"Protections"}}), firstRequests(12)},
        {"modules", {ruleFor(13, kFails)}, healthyWith({{"Protections"}}), firstRequests(13)},
        {"isolation exclusions", {ruleFor(14, kFails)}, kHealthy, kAllRequests},
    };
    expectInfoCases(cases);
}

TEST(ProductInfoCommand, AgentValuesAsReported) {
    QX_E2E_REQUIRE_ROOT();
    const json listed = answerText(R"({"VALUE": ["/opt/a", "/opt/b"]})");
    const std::vector<InfoCase> cases = {
        {"lists, mode beyond the named ones, isolation values and exclusions",
         {ruleFor(7, answerText(R"({"VALUE": 7})")), ruleFor(9, listed),
          ruleFor(10, answerText(R"({"VALUE": ["exe"]})")),
          ruleFor(12, answerText(R"({"AV": {"ACTIVATED": false, "RUNNING": true},
              "TALVERA": {"ACTIVATED": true, "RUNNING": true},
              "WEB_ACCES_CONTROL": {"ACTIVATED": false, "RUNNING": false},
              "WEB_PROTECTION": {"ACTIVATED": true, "RUNNING": false},
              "ISOLATION": {"ACTIVATED": "yes", "RUNNING": 1}})")),
          ruleFor(14, answerText(R"({"RESULT_VALUE": "backup.bin;sync.bin"})"))},
         healthyWith({},
                     {{"EDR Actuation Mode", "7"},
                      {"Excluded path list", {"/opt/a", "/opt/b"}},
                      {"Excluded extensions list", {"exe"}},
                      {"Protections",
                       {{"AV", {{"enabled", "false"}}},
                        {"WEB_PROTECTION", {{"running", "false"}}},
                        {"ISOLATION",
                         {{"enabled", "yes"},
                          {"running", 1},
                          {"Excluded processes", "backup.bin;sync.bin"}}}}}},
                     false),
         kAllRequests},
        {"mode 0",
         {ruleFor(7, answerText(R"({"VALUE": 0})"))},
         healthyWith({}, {{"EDR Actuation Mode", "No detect"}}, false),
         kAllRequests},
        {"mode 2",
         {ruleFor(7, answerText(R"({"VALUE": 2})"))},
         healthyWith({}, {{"EDR Actuation Mode", "Block"}}, false),
         kAllRequests},
        {"event agent off",
         {ruleFor(6, answerText(R"({"VALUE": false})"))},
         healthyWith({}, {{"EDR Actuation Mode", ""}, {"EvtDet version", ""}}, false),
         kWithoutEdrRequests},
        {"last update at the epoch",
         {ruleFor(11, answerText(R"({"DATE": 0})"))},
         healthyWith({}, {{"LastUpdate", "1970-01-01T00:00:00"}}, false),
         kAllRequests},
        {"null members of the generic information are left out",
         {ruleFor(1, answerText(R"({"ID": null, "VERSION": "5.0", "TYPE": 7, "MUID": null})"))},
         healthyWith({{"ProductID"}, {"Muid"}, {"Lang"}, {"Country"}},
                     {{"ProductVersion", "5.0"}, {"ProductType", "7"}}, false),
         kAllRequests},
        {"status without ISOLATION: off",
         {ruleFor(12, answerText(R"({"AV": {"ACTIVATED": true, "RUNNING": true},
              "TALVERA": {"ACTIVATED": true, "RUNNING": true},
              "WEB_ACCES_CONTROL": {"ACTIVATED": false, "RUNNING": false},
              "WEB_PROTECTION": {"ACTIVATED": true, "RUNNING": true}})"))},
         kHealthy,
         kAllRequests},
    };
    expectInfoCases(cases);
}

// Answers of the wrong shape: the value is never printed, and the report says FAILED.
TEST(ProductInfoCommand, MalformedAnswersLeaveTheirMembersOut) {
    QX_E2E_REQUIRE_ROOT();
    const json onlyFailed = {{"RESULT", "FAILED"}};
    const std::vector<InfoCase> cases = {
        {"generic information not an object", {ruleFor(1, answerText("[1, 2]"))}, onlyFailed, {1}},
        {"generic information empty", {ruleFor(1, answerText(""))}, onlyFailed, {1}},
        {"generic information not JSON", {ruleFor(1, answerText("{\"ID\": "))}, onlyFailed, {1}},
        {"generic members of the wrong type or range",
         {ruleFor(1, answerText(R"({"ID": -1, "VERSION": "4.2.0.118", "TYPE": "3",
              "MUID": "M", "LANG": 5, "COUNTRY": "ES"})"))},
         healthyWith({{"ProductID"}, {"ProductType"}, {"Lang"}}, {{"Muid", "M"}}),
         kAllRequests},
        {"white label without the long name",
         {ruleFor(2, answerText(R"({"LANGUAGES": {"spa": {}}})"))},
         healthyWith({{"ProductName"}}),
         kAllRequests},
        {"customer identifier not JSON",
         {ruleFor(4, answerText("not json"))},
         healthyWith({{"CustomerID"}}),
         kAllRequests},
        {"EDR actuation mode never given",
         {ruleFor(7, answerText(""))},
         healthyWith({{"EDR Actuation Mode"}}),
         kAllRequests},
        {"EDR actuation mode not a number",
         {ruleFor(7, answerText(R"({"VALUE": "1"})"))},
         healthyWith({{"EDR Actuation Mode"}}),
         kAllRequests},
        {"event-detection version never given",
         {ruleFor(8, answerText(""))},
         healthyWith({{"EvtDet version"}}),
         kAllRequests},
        {"event agent not a boolean: off",
         {ruleFor(6, answerText(R"({"VALUE": "on"})"))},
         healthyWith({}, {{"EDR Actuation Mode", ""}, {"EvtDet version", ""}}, false),
         kWithoutEdrRequests},
        {"excluded paths never given", {ruleFor(9, answerText(""))}, healthyWith({}), kAllRequests},
        {"excluded extensions not a list of strings",
         {ruleFor(10, answerText(R"({"VALUE": [1]})"))},
         healthyWith({}),
         kAllRequests},
        {"last update never given",
         {ruleFor(11, answerText("{}"))},
         healthyWith({{"LastUpdate"}}),
         kAllRequests},
        {"last update past any local time",
         {ruleFor(11, answerText(R"({"DATE": 4611686018427387904})"))},
         healthyWith({{"LastUpdate"}}),
         kAllRequests},
        {"status empty",
         {ruleFor(12, answerText(""))},
         healthyWith({{"Protections"}}),
         firstRequests(12)},
        {"modules not JSON",
         {ruleFor(13, answerText("{"))},
         healthyWith({{"Protections"}}),
         firstRequests(13)},
        {"protection values missing or not booleans",
         {ruleFor(12, answerText(R"({"AV": {"ACTIVATED": true},
              "TALVERA": {"ACTIVATED": "true", "RUNNING": true},
              "WEB_ACCES_CONTROL": {"ACTIVATED": false, "RUNNING": false},
              "WEB_PROTECTION": {"ACTIVATED": true, "RUNNING": true},
              "ISOLATION": true})")),
          ruleFor(13, answerText(R"({"MODAV_ENABLED": true, "TALVERA_ENABLED": true,
              "PARENTALCON_ENABLED": null, "URLFILTERING_ENABLED": true})"))},
         healthyWith({{"Protections", "AV", "running"},
                      {"Protections", "TV", "enabled"},
                      {"Protections", "WEB_ACCESS_CONTROL", "available"},
                      {"Protections", "ISOLATION", "enabled"},
                      {"Protections", "ISOLATION", "running"}}),
         kAllRequests},
        // Its outcome never affects the result.
        {"isolation exclusions not a string",
         {ruleFor(14, answerText(R"({"RESULT_VALUE": ["a"]})"))},
         kHealthy,
         kAllRequests},
    };
    expectInfoCases(cases);
}

TEST(ProductInfoCommand, BuildChangesetFromBuildInfo) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        const char* name;
        const char* buildInfo;  // null: no buildinfo.txt
        const char* changeset;
    } cases[] = {
        {"missing", nullptr, ""},
        {"without a changeset line", "Version: 4.2.0.118\n", ""},
        {"changeset line later", "Version: 4.2.0.118\nBranch: main\nChangeset: 1a2b\n", "1a2b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProductTree tree;
        if (c.buildInfo == nullptr) {
            std::remove((tree.installDir() + "/buildinfo.txt").c_str());
        } else {
            tree.writeBuildInfo(c.buildInfo);
        }
        EXPECT_EQ(runInfo(tree, {}).out,
                  printedText(healthyWith({}, {{"ProductBuild", c.changeset}}, false)));
    }
}

TEST(ProductInfoCommand, KitMissingOrNotInitialised) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree missing;
    missing.removeKit();
    EXPECT_EQ(runInfo(missing, {}).out, kitLoadErrorText(missing.installDir()) + kResultFailedText);
    EXPECT_TRUE(missing.journalCalls("DoCommandEx").empty());

    ProductTree uninitialised;
    uninitialised.setEnv("TZ", "UTC");
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runTool({"--info"}).out, kResultFailedText);
}

// How many times the journal's text holds `piece` (partial last lines are harmless here).
std::size_t countIn(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// The healthy status answer, given only after a pause: a window in which to signal the tool.
json slowStatusRule() {
    json slowStatus;
    const json healthyTable = json::parse(readFile(defaultScenarioPath()));
    for (const json& rule : healthyTable["requests"]) {
        if (rule["match"] == kRequests[11]) {
            slowStatus = rule;
        }
    }
    if (slowStatus.is_object()) {
        slowStatus["answers"][0]["delayMs"] = 3000;
    }
    return slowStatus;
}

// Waits until the tool is in the slow status query: the update query (11th) is journaled once
// answered, and the status query comes next. False when the tool ended first.
bool waitForTheStatusQuery(const ProductTree& tree, pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (countIn(tree.journalText(), "CMD_UPDATES") == 0) {
        const char state = processState(pid);
        if (state == 'Z' || state == '?' || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
}

// The run ended by itself with the whole healthy report, every query sent and the kit released.
void expectReportCompleted(const ProductTree& tree, const RunResult& result) {
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, kHealthyReport);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sentRequests(tree), requestTexts(kAllRequests));
    EXPECT_EQ(tree.journalCalls("DoUnitialize").size(), 1u) << tree.journalText();
}

// A signal that arrives while the main thread waits on the agent goes to the signal thread,
// which logs it; the report is then completed as usual and the kit released. Also with a kit
// that keeps a thread of its own from its initialisation on, as real kits do: the signal must
// not reach that thread, where it would end the tool.
TEST(ProductInfoCommand, EndingSignalWhileTheAgentIsSlowIsLoggedAndTheReportCompletes) {
    QX_E2E_REQUIRE_ROOT();
    const json slowStatus = slowStatusRule();
    ASSERT_TRUE(slowStatus.is_object());
    const struct {
        bool kitThread;
        int signalNumber;
    } cases[] = {{false, SIGTERM}, {true, SIGTERM}, {true, SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kitThread ? "kit thread, " : "") + ::strsignal(c.signalNumber));
        ProductTree tree;
        tree.setEnv("TZ", "UTC");
        tree.setScenario({{"initialize", {{"startThread", c.kitThread}}},
                          {"useDefaults", true},
                          {"requests", {slowStatus}}});
        bool signalled = false;
        tree.whileRunning([&tree, &signalled, &c](pid_t pid) {
            signalled = waitForTheStatusQuery(tree, pid) && ::kill(pid, c.signalNumber) == 0;
        });
        const RunResult result = tree.runTool({"--info", "--file_traces"});

        ASSERT_TRUE(signalled);
        expectReportCompleted(tree, result);
        const std::vector<std::string> records =
            linesWith(toolLog(tree), "Signal " + std::to_string(c.signalNumber) + " raised");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records[0].find("signalThread"), std::string::npos) << records[0];
        EXPECT_NE(records[0].find(" DEBUG "), std::string::npos) << records[0];
    }
}

// The thread the stand-in kit names "qxdk-kit" (its thread of its own), or -1.
pid_t kitThreadOf(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    for (const std::string& thread : folderEntries(tasks)) {
        if (readFile(tasks + thread + "/comm") == "qxdk-kit\n") {
            const pid_t id = processIdOf(thread.c_str());
            return id > 0 ? id : -1;
        }
    }
    return -1;
}

// Polls `done` until it holds (true) or the process has ended or 30 s have passed (false).
bool waitWhileRunning(pid_t pid, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const char state = processState(pid);
        if (state == 'Z' || state == '?') {
            return false;
        }
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Where a test sends a signal: to the process; to the process by the id of the kit's thread
// (kill(2), which the kernel then prefers to deliver there, as it would when the tool's own
// thread is busy); or to the kit's thread alone (tgkill(2)), which only that thread can take.
enum class SentTo { kProcess, kProcessByKitThread, kKitThread };

// Sends the signal and waits until it is no longer pending where it was sent (a thread took
// it); false when it could not be sent or the process ended first.
bool sendUntilTaken(pid_t pid, pid_t kitThread, SentTo to, int signalNumber) {
    const bool threadOnly = to == SentTo::kKitThread;
    const int sent = threadOnly ? ::tgkill(pid, kitThread, signalNumber)
                                : ::kill(to == SentTo::kProcess ? pid : kitThread, signalNumber);
    if (sent != 0) {
        return false;
    }
    // A signal sent to the process is pending for all its threads, one sent to a thread for it.
    const std::string status = "/proc/" + std::to_string(pid) + "/task/" +
                               std::to_string(threadOnly ? kitThread : pid) + "/status";
    const std::string field = threadOnly ? "SigPnd:\t" : "ShdPnd:\t";
    // On the companion's thread: the mask is parsed without exceptions, and a status read
    // empty (the process gone) has no field.
    return waitWhileRunning(pid, [&] {
        const std::string text = readFile(status);
        const std::size_t at = text.find(field);
        if (at == std::string::npos) {
            return false;
        }
        const char* digits = text.data() + at + field.size();
        unsigned long long pending = 0;
        const auto [end, error] = std::from_chars(digits, text.data() + text.size(), pending, 16);
        return error == std::errc() && end != digits &&
               (pending & (1ULL << (signalNumber - 1))) == 0;
    });
}

// Waits until the tool's log holds `text` (the waiting thread logged the signal).
bool waitUntilLogged(const ProductTree& tree, pid_t pid, const std::string& text) {
    return waitWhileRunning(pid, [&] { return toolLog(tree).find(text) != std::string::npos; });
}

// A kit whose thread opens its mask to SIGINT and SIGTERM (and sets no action of its own, or
// puts their default action back as it is loaded or initialised): two SIGTERMs and a SIGINT
// during the report are all held, those the kernel hands to the kit's thread too, and one
// sent to that thread alone, which it passes on to the tool's waiting thread. The first is
// logged (before the next is sent), the report completes and the kit is released.
TEST(ProductInfoCommand, SignalsAreHeldHoweverManyComeWhateverTheKitsThreadsDo) {
    QX_E2E_REQUIRE_ROOT();
    const json slowStatus = slowStatusRule();
    ASSERT_TRUE(slowStatus.is_object());
    const json defaultActions = {{"defaultSignals", {SIGINT, SIGTERM}}};
    using Sent = std::pair<SentTo, int>;
    const std::vector<Sent> toTheProcessFirst = {{SentTo::kProcess, SIGTERM},
                                                 {SentTo::kProcessByKitThread, SIGTERM},
                                                 {SentTo::kProcessByKitThread, SIGINT}};
    const std::vector<Sent> toTheKitsThreadFirst = {
        {SentTo::kKitThread, SIGTERM}, {SentTo::kProcess, SIGTERM}, {SentTo::kKitThread, SIGINT}};
    const struct {
        const char* kitChange;  // where the kit puts the default actions back; "" nowhere
        const std::vector<Sent>& sent;
    } cases[] = {
        {"", toTheProcessFirst},
        {"atLoad", toTheProcessFirst},
        {"initialize", toTheProcessFirst},
        {"", toTheKitsThreadFirst},
        {"initialize", toTheKitsThreadFirst},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(*c.kitChange
                                     ? std::string("default actions back at ") + c.kitChange
                                     : std::string("no action of the kit's")) +
                     (c.sent.front().first == SentTo::kKitThread ? ", first to the kit's thread"
                                                                 : ", first to the process"));
        ProductTree tree;
        tree.setEnv("TZ", "UTC");
        json scenario = {{"initialize", {{"startThread", true}}},
                         {"unblockInThreads", {SIGINT, SIGTERM}},
                         {"useDefaults", true},
                         {"requests", {slowStatus}}};
        if (*c.kitChange) {
            scenario[c.kitChange].update(defaultActions);
        }
        tree.setScenario(scenario);
        int taken = 0;
        tree.whileRunning([&tree, &taken, &c](pid_t pid) {
            const pid_t kitThread = waitForTheStatusQuery(tree, pid) ? kitThreadOf(pid) : -1;
            if (kitThread < 0) {
                return;
            }
            for (const auto& [to, signalNumber] : c.sent) {
                if (!sendUntilTaken(pid, kitThread, to, signalNumber) ||
                    (taken == 0 &&
                     !waitUntilLogged(tree, pid,
                                      "Signal " + std::to_string(signalNumber) + " raised"))) {
                    return;
                }
                ++taken;
            }
        });
        const RunResult result = tree.runTool({"--info", "--file_traces"});

        EXPECT_EQ(taken, 3);
        expectReportCompleted(tree, result);
        EXPECT_EQ(tree.journalCalls("ProcessChange").size(), *c.kitChange ? 1u : 0u);
        const std::string log = toolLog(tree);
        const std::vector<std::string> records = linesWith(log, "raised");
        EXPECT_EQ(records.size(), 1u) << log;
        if (!records.empty()) {
            EXPECT_NE(records[0].find("Signal 15 raised"), std::string::npos) << records[0];
            EXPECT_NE(records[0].find("signalThread"), std::string::npos) << records[0];
        }
    }
}

// Whether the thread waits in read(2) now.
bool inRead(pid_t pid, pid_t thread) {
    const std::string call =
        readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/syscall");
    return call.rfind(std::to_string(SYS_read) + " ", 0) == 0;
}

// A kit's thread waiting in read() on its connection (a pipe) when signals come to it alone,
// which it passes on: the read goes on and returns the byte written after them, never EINTR,
// as it would have with no signal.
TEST(ProductInfoCommand, AKitThreadsReadGoesOnAcrossTheSignalsItPassesOn) {
    QX_E2E_REQUIRE_ROOT();
    const json slowStatus = slowStatusRule();
    ASSERT_TRUE(slowStatus.is_object());
    ProductTree tree;
    tree.setEnv("TZ", "UTC");
    const std::string connection = tree.root() + "/kit-connection";
    ASSERT_EQ(::mkfifo(connection.c_str(), 0600), 0);
    // Open before the kit's thread opens it, so that its read waits for a byte, not the end.
    const int writer = ::open(connection.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    tree.setScenario({{"initialize", {{"startThread", true}, {"threadReadsFrom", connection}}},
                      {"unblockInThreads", {SIGINT, SIGTERM}},
                      {"useDefaults", true},
                      {"requests", {slowStatus}}});
    bool signalled = false;
    tree.whileRunning([&tree, &signalled, writer](pid_t pid) {
        const pid_t kitThread = waitForTheStatusQuery(tree, pid) ? kitThreadOf(pid) : -1;
        signalled = kitThread > 0 &&
                    waitWhileRunning(pid, [&] { return inRead(pid, kitThread); }) &&
                    sendUntilTaken(pid, kitThread, SentTo::kKitThread, SIGTERM) &&
                    waitUntilLogged(tree, pid, "Signal 15 raised") &&
                    sendUntilTaken(pid, kitThread, SentTo::kKitThread, SIGINT);
        // Also when something failed: the kit is released only once its read has returned.
        EXPECT_EQ(::write(writer, "x", 1), 1);
        ::close(writer);
    });
    const RunResult result = tree.runTool({"--info", "--file_traces"});

    EXPECT_TRUE(signalled);
    expectReportCompleted(tree, result);
    const std::vector<json> reads = tree.journalCalls("KitThreadRead");
    ASSERT_EQ(reads.size(), 1u) << tree.journalText();
    EXPECT_EQ(reads[0].value("read", ""), "x") << reads[0];
    EXPECT_EQ(linesWith(toolLog(tree), "raised").size(), 1u);
}

}  // namespace
}  // namespace qx::test::e2e
