// End-to-end cases of the agent-log commands: the "CMD_LOGS" requests each command line sends
// (from the stand-in's journal), the documents printed byte for byte, refused and malformed
// input, the agent failing, answering nonsense or missing, and --enabledefaultlogs by root and
// by a real non-root user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/tool_log.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// {"CMD": "CMD_LOGS", "OPT": 1, "ACTION": action} with the members of `extra`.
json logsRequest(int action, const json& extra = json::object()) {
    // Builds the request as it is sent, with OPT always 1. The members of `extra` are added on
    // top, so areasRequest(x) yields {"CMD":"CMD_LOGS","OPT":1,"ACTION":3,"AREAS":x}.
    json request = {{"CMD", "CMD_LOGS"}, {"OPT", 1}, {"ACTION", action}};
    request.update(extra);
    return request;
}

// The pattern for answer rules and journal lookups holds only CMD and ACTION. OPT and the payload
// are left out, so a setter's request is matched whatever value it carries.
json logsMatch(int action) { return {{"CMD", "CMD_LOGS"}, {"ACTION", action}}; }

// Action 3 changes the tracing levels; the area-to-level map goes in the AREAS member.
json areasRequest(const json& areas) { return logsRequest(3, {{"AREAS", areas}}); }

// The InternalError object every failed change prints, with the areas text between the quotes.
std::string cannotSetText(const std::string& areas) {
    // Code 18 InternalError. The path reader and every setter print this on failure; the areas
    // text is empty when there is no map to show, as in cannotSetText("").
    return printedText(
        errorObjectJson(18, "InternalError", "Cannot set the tracing areas \"" + areas + "\""));
}

// Code 16 InCompletedOperation is what --enabledefaultlogs prints for whichever of its steps
// fails; only the description changes.
std::string incompleteText(const std::string& description) {
    return errorObjectText(16, "InCompletedOperation", description);
}

// The two maps --enabledefaultlogs sends, in order.
const json kAllAtTrace = {{"ALL", 0}};
// Level 6 is OFF, as the --setloglevel OFF case shows. So this second map turns these areas off
// after the first map set ALL to 0, TRACE.
const json kQuietAreas = {{"VRGP_*", 6},      {"ELASTIC_THREADPOOL_AREA", 6},
                          {"MIVOCRYPT_*", 6}, {"MIVOCFGSTORE_*", 6},
                          {"VRCFGMGR_*", 6},  {"VRNOTIFMGR_*", 6},
                          {"TYXXIPC_*", 6}};

// Not UTF-8 by its name. It shows that an area or module list carrying it is refused before
// sending, unless a module list makes the area list irrelevant.
const std::string kNotUtf8 = "A|\xC3\x28";

TEST(AgentLogsCommands, ReadersPrintWhatTheAgentReports) {
    QX_E2E_REQUIRE_ROOT();
    // The levels cover the printed names: 0 TRACE, 3 WARN, 6 OFF, 7 NOT_SET. The values 8, -1 and
    // 4294967298 print INVALID_TYPE rather than wrapping: the low 32 bits of 4294967298 are 2,
    // which would have read as INFO.
    const json areas = {{"VRGP_SYNC_AREA", 0},      {"VRGP_FUNC_INOUT_AREA", 6},
                        {"TYXXIPC_AREA_CLIENT", 3}, {"ALL", 7},
                        {"KVELHOST_AREA_MAIN", 8},  {"NEGATIVE_AREA", -1},
                        {"HUGE", 4294967298LL}};
    // The extra OTHER member shows that only AREAS is read from the answer.
    const json answerAreas = answerText(json{{"AREAS", areas}, {"OTHER", true}}.dump());
    // A nullptr answer keeps the default agent's table, as in the first and fourth rows.
    // --getlogmodules lists the part of each area name before its first underscore, sorted and
    // without repeats. ALL and HUGE have no underscore and are left out. NEGATIVE_AREA still
    // yields NEGATIVE although its level is invalid.
    const std::vector<SingleRequestCase> areasCases = {
        // The healthy agent's table.
        {{"--getloglevel"},
         nullptr,
         printedText({{"AREAS",
                       {{"KVELHOST_AREA_COMMS", "ERROR"},
                        {"KVELHOST_AREA_MAIN", "ERROR"},
                        {"ZOLVEX_AREA_ENGINE", "WARN"}}}}),
         logsRequest(2)},
        {{"--getloglevel"},
         answerAreas,
         printedText({{"AREAS",
                       {{"VRGP_SYNC_AREA", "TRACE"},
                        {"VRGP_FUNC_INOUT_AREA", "OFF"},
                        {"TYXXIPC_AREA_CLIENT", "WARN"},
                        {"ALL", "NOT_SET"},
                        {"KVELHOST_AREA_MAIN", "INVALID_TYPE"},
                        {"NEGATIVE_AREA", "INVALID_TYPE"},
                        {"HUGE", "INVALID_TYPE"}}}}),
         logsRequest(2)},
        {{"--getlogmodules"},
         answerAreas,
         printedText({{"MODULES", {"KVELHOST", "NEGATIVE", "TYXXIPC", "VRGP"}}}),
         logsRequest(2)},
        {{"--getlogmodules"},
         nullptr,
         printedText({{"MODULES", {"KVELHOST", "ZOLVEX"}}}),
         logsRequest(2)},
        // No area at all: the level document stays null, the module list is empty.
        {{"--getloglevel"}, answerText(R"({"AREAS": {}})"), "null\n", logsRequest(2)},
        {{"--getlogmodules"},
         answerText(R"({"AREAS": {}})"),
         printedText({{"MODULES", json::array()}}),
         logsRequest(2)},
    };
    // Each row is one run: the arguments, the scripted answers, the expected output and the one
    // request expected for action 2.
    expectSingleRequestCases(logsMatch(2), areasCases, Build::kShipped, Container::kPassed);

    // 4294967295, the largest 32-bit unsigned value, passes through unchanged.
    expectSingleRequestCases(
        logsMatch(6),
        {{{"--getlogsize"}, nullptr, printedText({{"SIZE", 10}}), logsRequest(6)},
         {{"--getlogsize"},
          answerText(R"({"SIZE": 4294967295})"),
          printedText({{"SIZE", 4294967295u}}),
          logsRequest(6)}},
        Build::kShipped, Container::kPassed);
    // The number of files is read from the agent's FILES member and printed as NUM_FILES. 12.7
    // prints as 12, with the fraction dropped.
    expectSingleRequestCases(
        logsMatch(8),
        {{{"--getlognumfiles"}, nullptr, printedText({{"NUM_FILES", 5}}), logsRequest(8)},
         {{"--getlognumfiles"},
          answerText(R"({"FILES": 12.7})"),
          printedText({{"NUM_FILES", 12}}),
          logsRequest(8)}},
        Build::kShipped, Container::kPassed);
    // The path is printed as the agent gave it, with the accented letter and the escaped quotes
    // kept.
    expectSingleRequestCases(logsMatch(4),
                             {{{"--getlogpath"},
                               nullptr,
                               printedText({{"PATH", "/var/opt/endpoint-security/endpoint/log/"}}),
                               logsRequest(4)},
                              {{"--getlogpath"},
                               answerText(R"({"PATH": "/l\u00f3gs \"x\""})"),
                               printedText({{"PATH", "/l\u00f3gs \"x\""}}),
                               logsRequest(4)}},
                             Build::kShipped, Container::kPassed);
}

// Every way a read can fail ends in the reader's own failure document: the agent failing, an
// empty answer, and answers without the member or of the wrong shape. Each answer is one run.
struct ReaderFailure {
    const char* option;
    int action;
    // Each entry is a separate run, and every run expects the same document.
    std::vector<json> answers;
    std::string expected;
};

// Expands each failure into one single-request run per answer, each expecting the plain
// logsRequest(action) to have been sent.
void expectReaderFailures(const std::vector<ReaderFailure>& cases) {
    for (const ReaderFailure& c : cases) {
        std::vector<SingleRequestCase> runs;
        for (const json& answers : c.answers) {
            runs.push_back({{c.option}, answers, c.expected, logsRequest(c.action)});
        }
        expectSingleRequestCases(logsMatch(c.action), runs, Build::kShipped, Container::kPassed);
    }
}

// rc 17 with no answer text: the agent refusing the call.
const json kRefused = json::array({json{{"rc", 17}}});

// An answer without an AREAS object fails the whole read, and so does any level that is not an
// integer, such as "2", 1.5 or null. --getlogmodules prints no levels, yet it still fails on a
// level of true.
TEST(AgentLogsCommands, AreaReadersReportFailuresWithTheirOwnDocument) {
    QX_E2E_REQUIRE_ROOT();
    expectReaderFailures({
        {"--getloglevel",
         2,
         {kRefused, answerText(""), answerText("not json"), answerText("[1]"), answerText("{}"),
          answerText(R"({"AREAS": [1]})"), answerText(R"({"AREAS": {"A_B": "2"}})"),
          answerText(R"({"AREAS": {"A_B": 1.5}})"), answerText(R"({"AREAS": {"A_B": null}})")},
         kResultFailedText},
        {"--getlogmodules",
         2,
         {kRefused, answerText(""), answerText(R"({"LEVELS": {}})"),
          answerText(R"({"AREAS": {"A_B": true}})")},
         kResultFailedText},
    });
}

// --getlogsize fails on 1e20 instead of truncating it, on the string "10" and on a cut-off answer.
// --getlognumfiles fails on a NUM_FILES member, because it reads FILES, and on a FILES array.
TEST(AgentLogsCommands, NumberReadersReportFailuresWithTheirOwnDocument) {
    QX_E2E_REQUIRE_ROOT();
    expectReaderFailures({
        {"--getlogsize",
         6,
         {kRefused, answerText(""), answerText("{}"), answerText(R"({"SIZE": "10"})"),
          answerText(R"({"SIZE": 1e20})"), answerText("[]"), answerText("{\"SIZE\": ")},
         kResultFailedText},
        {"--getlognumfiles",
         8,
         {kRefused, answerText(R"({"NUM_FILES": 5})"), answerText(R"({"FILES": [5]})")},
         kResultFailedText},
    });
}

// Unlike the other readers, the path reader fails with the setters' InternalError object with an
// empty areas text, not with the result failure document.
TEST(AgentLogsCommands, PathReaderReportsFailuresWithTheInternalErrorObject) {
    QX_E2E_REQUIRE_ROOT();
    expectReaderFailures({
        {"--getlogpath",
         4,
         {kRefused, answerText(""), answerText("{}"), answerText(R"({"PATH": 5})"),
          answerText("not json")},
         cannotSetText("")},
    });
}

// The value is read as strtol would and then cut to its low 32 bits. "abc" gives 0, "-1" gives
// 4294967295, and 4294967296 (2^32) gives 0. A missing value, or twenty nines past the range of
// long, is refused before any request.
TEST(AgentLogsCommands, SizeAndCountSettersSendTheStrtolReading) {
    QX_E2E_REQUIRE_ROOT();
    // rc 0 with noResult is an accepted call that returns no answer text; the setter then prints
    // the OK document.
    const json accepted = json::array({json{{"rc", 0}, {"noResult", true}}});
    const json refused = json::array({json{{"rc", 17}}});
    const std::string invalidInput = invalidParametersText("Invalid input params.");
    expectSingleRequestCases(
        logsMatch(7),
        {
            {{"--setlogsize", "20"}, nullptr, kResultOkText, logsRequest(7, {{"SIZE", 20}})},
            {{"--setlogsize", "abc"}, accepted, kResultOkText, logsRequest(7, {{"SIZE", 0}})},
            {{"--setlogsize", "-1"},
             accepted,
             kResultOkText,
             logsRequest(7, {{"SIZE", 4294967295u}})},
            {{"--setlogsize", "4294967296"},
             accepted,
             kResultOkText,
             logsRequest(7, {{"SIZE", 0}})},
            {{"--setlogsize", "20"}, refused, cannotSetText(""), logsRequest(7, {{"SIZE", 20}})},
            {{"--setlogsize"}, nullptr, invalidInput, nullptr},
            {{"--setlogsize", "99999999999999999999"}, nullptr, invalidInput, nullptr},
        },
        Build::kShipped, Container::kNone);
    // The same reading applies to the number of files: the digits before the blank in "7 files"
    // give 7.
    expectSingleRequestCases(
        logsMatch(9),
        {
            {{"--setlognumfiles", "3"}, nullptr, kResultOkText, logsRequest(9, {{"NUM_FILES", 3}})},
            {{"--setlognumfiles", "7 files"},
             accepted,
             kResultOkText,
             logsRequest(9, {{"NUM_FILES", 7}})},
            {{"--setlognumfiles", "3"},
             refused,
             cannotSetText(""),
             logsRequest(9, {{"NUM_FILES", 3}})},
            {{"--setlognumfiles"}, nullptr, invalidInput, nullptr},
        },
        Build::kShipped, Container::kNone);
}

// Levels map to numbers as OFF 6, FATAL 5, ERROR 4, WARN 3, INFO 2, DEBUG 1 and TRACE 0. A module
// M becomes the area M_*, and --module wins over --area. --area may stand before the setter. An
// --area without a value, like no area list at all, sets ALL. A refused change names the map as
// area:level pairs joined by '|'.
TEST(AgentLogsCommands, LevelSettersSendTheAreaMap) {
    QX_E2E_REQUIRE_ROOT();
    const json refused = json::array({json{{"rc", 17}}});
    expectSingleRequestCases(
        logsMatch(3),
        {
            {{"--disablelogs"}, nullptr, kResultOkText, areasRequest({{"ALL", 6}})},
            {{"--disablelogs"}, refused, cannotSetText("ALL:6"), areasRequest({{"ALL", 6}})},
            {{"--setloglevel", "--level", "INFO"},
             nullptr,
             kResultOkText,
             areasRequest({{"ALL", 2}})},
            {{"--setloglevel", "--level", "DEBUG", "--module", "VRGP|TYXXIPC"},
             nullptr,
             kResultOkText,
             areasRequest({{"TYXXIPC_*", 1}, {"VRGP_*", 1}})},
            {{"--setloglevel", "--area", "A|B", "--module", "M", "--level", "WARN"},
             nullptr,
             kResultOkText,
             areasRequest({{"M_*", 3}})},
            {{"--area", "A|B", "--setloglevel", "--level", "ERROR"},
             nullptr,
             kResultOkText,
             areasRequest({{"A", 4}, {"B", 4}})},
            {{"--setloglevel", "--level", "TRACE", "--area"},
             nullptr,
             kResultOkText,
             areasRequest({{"ALL", 0}})},
            {{"--setloglevel", "--level", "OFF", "--area", "TYXXIPC_*|VRGP_*"},
             refused,
             cannotSetText("TYXXIPC_*:6|VRGP_*:6"),
             areasRequest({{"TYXXIPC_*", 6}, {"VRGP_*", 6}})},
            // The module list wins, so a bad area list is never looked at.
            {{"--setloglevel", "--level", "FATAL", "--area", kNotUtf8, "--module", "M"},
             nullptr,
             kResultOkText,
             areasRequest({{"M_*", 5}})},
        },
        Build::kShipped, Container::kNone);
}

// Level names are accepted in upper case only. NOT_SET is refused though the reader prints it. A
// missing level, --level without a value, and an area or module list holding kNotUtf8 all give the
// --level/--area message. No case sends a request.
TEST(AgentLogsCommands, LevelSettersRefuseBadInputBeforeSending) {
    QX_E2E_REQUIRE_ROOT();
    const std::string missingLevel =
        invalidParametersText("Invalid param. It must be include the --level and --area params");
    const std::string badLevel = invalidParametersText(
        "Invalid log level. Must be one of: (OFF,FATAL,ERROR,WARN,INFO,DEBUG,TRACE)");
    expectSingleRequestCases(
        logsMatch(3),
        {
            {{"--setloglevel", "--level", "info", "--area", "A"}, nullptr, badLevel, nullptr},
            {{"--setloglevel", "--level", "NOT_SET"}, nullptr, badLevel, nullptr},
            {{"--setloglevel", "--area", "A"}, nullptr, missingLevel, nullptr},
            {{"--setloglevel", "--area", "A", "--level"}, nullptr, missingLevel, nullptr},
            {{"--setloglevel", "--level", "INFO", "--area", kNotUtf8},
             nullptr,
             missingLevel,
             nullptr},
            {{"--setloglevel", "--level", "INFO", "--module", kNotUtf8},
             nullptr,
             missingLevel,
             nullptr},
        },
        Build::kShipped, Container::kNone);
}

// The whitelist has no row for --setlogpath: the shipped tool treats it as absent and goes on
// down the chain; the test build runs it.
TEST(AgentLogsCommands, LogPathIsSetOnlyWhereTheWhitelistGrantsIt) {
    // The shipped build skips --setlogpath, so the next option, --getlogsize, is the one that
    // runs.
    QX_E2E_REQUIRE_ROOT();
    expectSingleRequestCases(logsMatch(6),
                             {{{"--setlogpath", "/var/log/x", "--getlogsize"},
                               nullptr,
                               printedText({{"SIZE", 10}}),
                               logsRequest(6)}},
                             Build::kShipped, Container::kPassed);
    const std::string invalidPath =
        invalidParametersText("Invalid param. After --setlogpath must be a valid path");
    // In the unrestricted build a path with a blank is sent whole. --setlogpath comes before
    // --getlogpath in the chain, so only it runs. A missing path and a non-UTF-8 path are refused
    // before sending.
    expectSingleRequestCases(logsMatch(5),
                             {
                                 {{"--setlogpath", "/var/log/agent logs"},
                                  nullptr,
                                  kResultOkText,
                                  logsRequest(5, {{"PATH", "/var/log/agent logs"}})},
                                 {{"--setlogpath", "/x", "--getlogpath"},
                                  nullptr,
                                  kResultOkText,
                                  logsRequest(5, {{"PATH", "/x"}})},
                                 {{"--setlogpath", "/x"},
                                  json::array({json{{"rc", 17}}}),
                                  cannotSetText(""),
                                  logsRequest(5, {{"PATH", "/x"}})},
                                 // An empty path is reported as done and nothing is sent.
                                 {{"--setlogpath", ""}, nullptr, kResultOkText, nullptr},
                                 {{"--setlogpath"}, nullptr, invalidPath, nullptr},
                                 {{"--setlogpath", "/\xFF"}, nullptr, invalidPath, nullptr},
                             },
                             Build::kUnrestricted, Container::kNone);
}

// The earliest option of the chain decides, wherever it stands on the command line.
TEST(AgentLogsCommands, ChainOrderDecidesBetweenLogOptions) {
    QX_E2E_REQUIRE_ROOT();
    // --getlogpath wins over --getloglevel, --disablelogs over --setloglevel and --getlogsize, and
    // --setlognumfiles over --enabledefaultlogs. Each run sends only the one request of the
    // winner.
    expectCommandCases(
        {
            {{"--getloglevel", "--getlogpath"},
             {},
             printedText({{"PATH", "/var/opt/endpoint-security/endpoint/log/"}}),
             {logsRequest(4)}},
            {{"--setloglevel", "--level", "INFO", "--getlogsize", "--disablelogs"},
             {},
             kResultOkText,
             {areasRequest({{"ALL", 6}})}},
            {{"--enabledefaultlogs", "--setlognumfiles", "4"},
             {},
             kResultOkText,
             {logsRequest(9, {{"NUM_FILES", 4}})}},
        },
        Build::kShipped);
}

// One command line and the output it must print in both kitless setups.
struct KitlessCase {
    std::vector<std::string> args;
    std::string expected;
};

// Each command line with the kit library missing, then with a kit that refused initialisation.
void expectKitlessCases(const std::vector<KitlessCase>& cases) {
    for (const KitlessCase& c : cases) {
        SCOPED_TRACE(c.args.front());
        ProductTree missing;
        missing.removeKit();
        // The removed library adds the loader's error line ahead of the command's own failure
        // document.
        EXPECT_EQ(missing.runTool(c.args).out, kitLoadErrorText(missing.installDir()) + c.expected);

        ProductTree uninitialised;
        uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
        EXPECT_EQ(uninitialised.runTool(c.args).out, c.expected);
        // A kit that refused initialisation leads to no request at all.
        EXPECT_TRUE(uninitialised.journalCalls("DoCommandEx").empty());
    }
}

// The path reader prints the InternalError object here too, as it does when the agent refuses.
TEST(AgentLogsCommands, ReadersWithoutAKitPrintTheirFailureDocuments) {
    QX_E2E_REQUIRE_ROOT();
    expectKitlessCases({
        {{"--getloglevel"}, kResultFailedText},
        {{"--getlogmodules"}, kResultFailedText},
        {{"--getlogsize"}, kResultFailedText},
        {{"--getlognumfiles"}, kResultFailedText},
        {{"--getlogpath"}, cannotSetText("")},
    });
}

// Each setter's failure names the map it would have sent, such as ALL:6 or VRGP_*:2. The size and
// count setters show an empty text, and --enabledefaultlogs fails at its first step.
TEST(AgentLogsCommands, ChangesWithoutAKitPrintTheirFailureDocuments) {
    QX_E2E_REQUIRE_ROOT();
    expectKitlessCases({
        {{"--setlogsize", "1"}, cannotSetText("")},
        {{"--setlognumfiles", "1"}, cannotSetText("")},
        {{"--disablelogs"}, cannotSetText("ALL:6")},
        {{"--setloglevel", "--level", "INFO", "--module", "VRGP"}, cannotSetText("VRGP_*:2")},
        {{"--enabledefaultlogs"}, incompleteText("Error setting log levels")},
    });
}

// A refusal of the first map sends nothing more. In the second case the two action-3 requests are
// answered in turn, rc 0 and then rc 4, so both maps go out and the second is the one that fails.
TEST(AgentLogsCommands, DefaultLogsStopAtTheFirstRefusedMap) {
    QX_E2E_REQUIRE_ROOT();
    const std::string failed = incompleteText("Error setting log levels");
    expectCommandCases(
        {
            {{"--enabledefaultlogs"},
             {answerRule(logsMatch(3), {{{"rc", 17}}})},
             failed,
             {areasRequest(kAllAtTrace)}},
            {{"--enabledefaultlogs"},
             {answerRule(logsMatch(3), {{{"rc", 0}, {"noResult", true}}, {{"rc", 4}}})},
             failed,
             {areasRequest(kAllAtTrace), areasRequest(kQuietAreas)}},
        },
        Build::kShipped, Container::kNone);
}

// As root with no watchdog configuration, the boot traces cannot be switched: both maps stay
// applied and the last step reports the failure.
TEST(AgentLogsCommands, DefaultLogsAsRootWithoutWatchdogConfigurationFailAtBootTraces) {
    // With no watchdog configuration file, both maps are still sent and stay applied; only the
    // boot-traces step reports failure.
    QX_E2E_REQUIRE_ROOT();
    expectCommandCases({{{"--enabledefaultlogs"},
                         {},
                         incompleteText("Error enabling boot traces"),
                         {areasRequest(kAllAtTrace), areasRequest(kQuietAreas)}}},
                       Build::kShipped, Container::kNone);
}

// Run under a non-root user and group id, with the tree shared so that user can reach it. Both
// maps are sent, and only then is the admin check reported.
TEST(AgentLogsCommands, DefaultLogsByANonRootUserAreRefusedAfterBothMaps) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.runAsUser(65534, 65534);
    tree.shareWithRunUser();
    const RunResult result = tree.runTool({"--enabledefaultlogs"});
    EXPECT_EQ(result.out, incompleteText("This command must be launched as admin")) << result.err;
    std::vector<std::string> sent;
    // Collects the request texts in journal order, so the check covers both maps and their order.
    for (const json& record : tree.journalCalls("DoCommandEx")) {
        sent.push_back(record["request"].get<std::string>());
    }
    EXPECT_EQ(sent, (std::vector<std::string>{requestText(areasRequest(kAllAtTrace)),
                                              requestText(areasRequest(kQuietAreas))}));
}

// As root the command ends by switching boot traces on: the host daemon's environment in the
// watchdog configuration gets the variable, the rest of it is kept.
TEST(AgentLogsCommands, EnableDefaultLogsAsRootSwitchesBootTracesOn) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    // "Enviroment" is the member name the configuration uses. Only the second service, whose Path
    // is the host daemon, has its tracing variable changed, from FALSE to TRUE.
    const json config = {
        {"ProtectionSettings",
         {{"WatchdogService",
           {{"Services",
             {{{"Name", "watchdog"},
               {"Path", "/opt/endpoint-security/endpoint/bin/kvelwatchdog"},
               {"Enviroment", json::object()}},
              {{"Name", "host"},
               {"Path", "/opt/endpoint-security/endpoint/bin/kvelhostd"},
               {"Enviroment", {{"LANG", "C"}, {"TORVO_TRACING_ENABLED", "FALSE"}}}}}}}}}}};
    // The test reads the result back by parsing it, so indentation does not matter here.
    tree.writeData("watchdog/cfgFile.cfg", config.dump(4));
    EXPECT_EQ(tree.runTool({"--enabledefaultlogs"}).out, kResultOkText);
    // Both maps are sent before the configuration is written.
    EXPECT_EQ(tree.journalCalls("DoCommandEx").size(), 2u);
    const json written = json::parse(readFile(tree.dataDir() + "/watchdog/cfgFile.cfg"));
    const json& environment =
        written["ProtectionSettings"]["WatchdogService"]["Services"][1]["Enviroment"];
    EXPECT_EQ(environment["TORVO_TRACING_ENABLED"], "TRUE");
    // Other members of that environment, like LANG, are kept.
    EXPECT_EQ(environment["LANG"], "C");
}

// The boot traces step says what it left alone, after both maps: a value neither TRUE nor FALSE
// (OK, nothing written) and services of a shape the watchdog never writes (the step fails).
TEST(AgentLogsCommands, DefaultLogsSayWhatTheBootTracesStepLeftAlone) {
    // A value other than TRUE or FALSE leaves the file alone and still prints OK. A service that
    // is not an object fails the step. In both cases a message goes to standard error with the
    // qx-tools prefix.
    QX_E2E_REQUIRE_ROOT();
    const json host = {{"Path", "/opt/endpoint-security/endpoint/bin/kvelhostd"},
                       {"Enviroment", {{"TORVO_TRACING_ENABLED", "MAYBE"}}}};
    const struct {
        const char* what;
        json services;
        std::string expected;
        std::string said;  // "{}" stands for the file
    } cases[] = {
        {"a value neither TRUE nor FALSE", json::array({host}), kResultOkText,
         "boot traces are MAYBE, neither TRUE nor FALSE: nothing written"},
        {"a service that is no object", json::array({5, host}),
         incompleteText("Error enabling boot traces"),
         "watchdog configuration not read: {} has values of unexpected JSON types"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        const std::string text =
            json{{"ProtectionSettings", {{"WatchdogService", {{"Services", c.services}}}}}}.dump(4);
        const std::string path = tree.writeData("watchdog/cfgFile.cfg", text);
        const RunResult result = tree.runTool({"--enabledefaultlogs"});
        EXPECT_EQ(result.out, c.expected);
        std::string said = c.said;
        // The message names the real file, so the {} in the expected text becomes the path
        // writeData returned.
        if (said.find("{}") != std::string::npos) {
            said.replace(said.find("{}"), 2, path);
        }
        EXPECT_EQ(result.err, "qx-tools: " + said + "\n");
        EXPECT_EQ(tree.journalCalls("DoCommandEx").size(), 2u);
        // The file must be byte-for-byte what was written, in both cases.
        EXPECT_EQ(readFile(path), text);
    }
}

// The failures of these commands reach the tool's own log at ERROR.
TEST(AgentLogsCommands, FailuresReachTheToolsLog) {
    // useDefaults keeps the default answers for other requests, while the two rules refuse actions
    // 2 and 4. The runs use --file_traces, and errorRecord then checks that each message reached
    // the tool's log at ERROR under LOGGINGS.
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario(
        {{"useDefaults", true},
         {"requests",
          {answerRule(logsMatch(2), {{{"rc", 17}}}), answerRule(logsMatch(4), {{{"rc", 17}}})}}});
    EXPECT_EQ(tree.runTool({"--getloglevel", "--file_traces"}).out, kResultFailedText);
    EXPECT_EQ(tree.runTool({"--getlogpath", "--file_traces"}).out, cannotSetText(""));
    // This runs unrestricted because the shipped build skips --setlogpath. The empty path prints
    // OK, yet "The path is empty" is still logged as an error.
    EXPECT_EQ(tree.runUnrestricted({"--setlogpath", "", "--file_traces"}).out, kResultOkText);
    errorRecord(tree, "Error getting areas", "LOGGINGS");
    errorRecord(tree, "Error 18 getting path", "LOGGINGS");
    errorRecord(tree, "The path is empty", "LOGGINGS");
}

}  // namespace
}  // namespace qx::test::e2e
