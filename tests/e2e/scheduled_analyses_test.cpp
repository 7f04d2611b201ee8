// End-to-end cases of --scheduledanalysis, which runs in the shipped build without asking the
// whitelist: add (daily, weekly, monthly), change, remove and list with good and bad values,
// each required option missing in turn, element lists, the exact "CMD_SCHEDULED_SCAN"
// requests, and the kit failing, missing, uninitialised or answering empty or malformed text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/tool_log.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

json scheduledMatch(int action) { return {{"CMD", "CMD_SCHEDULED_SCAN"}, {"ACTION", action}}; }

json scheduledRequest(int action, json members = json::object()) {
    members.update(scheduledMatch(action));
    return members;
}

// The add request of kAddArgs, with `changes` merged in (a null member is removed).
json addRequest(const json& changes = json::object()) {
    json request = scheduledRequest(0, {{"ID", ""},
                                        {"NAME", "Night"},
                                        {"ACTIVE", true},
                                        {"SCAN_COMPRESSED_FILES", false},
                                        {"SCAN_VIRUS", false},
                                        {"SCAN_SPYWARE", false},
                                        {"SCAN_HACKING_TOOLS", false},
                                        {"SCAN_SUSPICIOUS", false},
                                        {"SCAN_PUPS", false},
                                        {"ANALYSIS_ELEMENTS_LIST", {{{"ANALYSIS_TYPE", "1002"}}}},
                                        {"TRIGGER_PERIOD", 3},
                                        {"TRIGGER_HOUR", "02:30"},
                                        {"TRIGGER_DAY", 0},
                                        {"TRIGGER_MONTH", 0}});
    request.merge_patch(changes);
    return request;
}

const Args kAddArgs = {"--scheduledanalysis",
                       "--actiontype",
                       "--add",
                       "--scanname",
                       "Night",
                       "--scanactive",
                       "true",
                       "--scanperiodicity",
                       "daily",
                       "--scanhour",
                       "02:30",
                       "--analysiselementlist",
                       "a:quick"};

// The arguments with the value of one option replaced, or with the option and its value
// removed when `remove` is set.
Args replaced(Args args, const std::string& option, const std::string& value, bool remove = false) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) {
            if (remove) {
                args.erase(args.begin() + static_cast<long>(i),
                           args.begin() + static_cast<long>(i) + 2);
            } else {
                args[i + 1] = value;
            }
            break;
        }
    }
    return args;
}

Args without(const Args& args, const std::string& option) {
    return replaced(args, option, "", true);
}

const json kAddAnswer = {{"ID", "new-1"}};

TEST(ScheduledAnalysisCommand, AddBuildsTheRequestFromTheCommandLine) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<json> answered = {answerRule(scheduledMatch(0), {{{"json", kAddAnswer}}})};
    const std::string added = printedText(kAddAnswer);
    const std::vector<CommandCase> cases = {
        {kAddArgs, answered, added, {addRequest()}},
        // an identifier given to an add is not sent: the agent makes one
        {withArgs(kAddArgs, {"--scanid", "7"}), answered, added, {addRequest()}},
        {withArgs(replaced(kAddArgs, "--scanperiodicity", "weekly"), {"--scandayofweek", "2"}),
         answered,
         added,
         {addRequest({{"TRIGGER_PERIOD", 4}, {"TRIGGER_DAY", 2}})}},
        // the day is read as a leading decimal number: blanks before it, text after it
        {withArgs(replaced(kAddArgs, "--scanperiodicity", "monthly"),
                  {"--scandayofmonth", " 31st", "--scandayofweek", "x"}),
         answered,
         added,
         {addRequest({{"TRIGGER_PERIOD", 5}, {"TRIGGER_DAY", 31}})}},
        {withArgs(replaced(kAddArgs, "--scanperiodicity", "weekly"), {"--scandayofweek", "-1"}),
         answered,
         added,
         {addRequest({{"TRIGGER_PERIOD", 4}, {"TRIGGER_DAY", -1}})}},
        // an unknown periodicity goes out without a period, the day is not read
        {withArgs(replaced(kAddArgs, "--scanperiodicity", "hourly"), {"--scandayofweek", "x"}),
         answered,
         added,
         {addRequest({{"TRIGGER_PERIOD", 0}})}},
        // only "TRUE" and "true" switch a setting on; the lists are cut at ';'
        {withArgs(replaced(kAddArgs, "--scanactive", "True"),
                  {"--scancompressedfiles", "TRUE", "--scanvirus", "true", "--scanspyware", "True",
                   "--scanhackingtools", "false", "--scansuspicious", "1", "--scanpups", "TRUE",
                   "--excludedextensions", "exe;dll", "--excludedpaths", "/tmp;;/var/tmp"}),
         answered,
         added,
         {addRequest({{"ACTIVE", false},
                      {"SCAN_COMPRESSED_FILES", true},
                      {"SCAN_VIRUS", true},
                      {"SCAN_PUPS", true},
                      {"EXCLUDED_EXT", {"exe", "dll"}},
                      {"EXCLUDED_PATHS", {"/tmp", "", "/var/tmp"}}})}},
        // the hour is passed on as written; empty values are values
        {replaced(replaced(kAddArgs, "--scanhour", "late"), "--scanname", ""),
         answered,
         added,
         {addRequest({{"TRIGGER_HOUR", "late"}, {"NAME", ""}})}},
        // one object per recognised element, in order; the others are skipped
        {replaced(kAddArgs, "--analysiselementlist",
                  "a:complete|junk|b:custom=/srv/data|c:other|d:quick"),
         answered,
         added,
         {addRequest({{"ANALYSIS_ELEMENTS_LIST",
                       {{{"ANALYSIS_TYPE", "1001"}},
                        {{"ANALYSIS_PATH", "/srv/data"}, {"ANALYSIS_TYPE", "10"}},
                        {{"ANALYSIS_TYPE", "1002"}}}}})}},
        // nothing recognised: no element list at all
        {replaced(kAddArgs, "--analysiselementlist", "quick|x:y"),
         answered,
         added,
         {addRequest({{"ANALYSIS_ELEMENTS_LIST", nullptr}})}},
        // the options may stand in any order
        {{"--scanhour", "02:30", "--analysiselementlist", "a:quick", "--scanperiodicity", "daily",
          "--actiontype", "--add", "--scanactive", "true", "--scanname", "Night",
          "--scheduledanalysis"},
         answered,
         added,
         {addRequest()}},
    };
    expectCommandCases(cases, Build::kShipped);
}

TEST(ScheduledAnalysisCommand, AddPrintsWhatTheAgentAnswered) {
    QX_E2E_REQUIRE_ROOT();
    const auto answering = [](const json& answer) {
        return std::vector<json>{answerRule(scheduledMatch(0), json::array({answer}))};
    };
    const std::vector<CommandCase> cases = {
        {kAddArgs, answering({{"answer", ""}}), "null\n", {addRequest()}},
        {kAddArgs, answering({{"answer", "[]"}}), "[]\n", {addRequest()}},
        {kAddArgs, answering({{"rc", 0}, {"noResult", true}}), "null\n", {addRequest()}},
        {kAddArgs,
         answering({{"rc", 17}, {"json", kAddAnswer}}),
         kResultFailedText,
         {addRequest()}},
        {kAddArgs, answering({{"answer", "{\"ID\": "}}), kResultFailedText, {addRequest()}},
    };
    expectCommandCases(cases, Build::kShipped);
}

std::vector<CommandCase> addRefusalCases() {
    const struct {
        const char* option;
        const char* missingText;
    } required[] = {
        {"--scanname", "Scan name must be specified."},
        {"--scanactive", "Scan active or not  must be specified."},
        {"--scanperiodicity", "Scan periodicity must be specified."},
        {"--scanhour", "Scan hour must be specified."},
        {"--analysiselementlist", "Scan type must be specified."},
    };
    std::vector<CommandCase> cases;
    for (const auto& r : required) {
        cases.push_back(
            {without(kAddArgs, r.option), {}, invalidParametersText(r.missingText), {}});
        // the last word has no value
        cases.push_back({withArgs(without(kAddArgs, r.option), {r.option}),
                         {},
                         invalidParametersText(r.missingText),
                         {}});
        // text that is not UTF-8 cannot be sent
        cases.push_back({replaced(kAddArgs, r.option, "bad\xff"), {}, kValueInvalid, {}});
    }
    const Args weekly = replaced(kAddArgs, "--scanperiodicity", "weekly");
    const Args monthly = replaced(kAddArgs, "--scanperiodicity", "monthly");
    const std::vector<CommandCase> more = {
        // refusals come in the order the options are read: name before hour
        {without(without(kAddArgs, "--scanhour"), "--scanname"),
         {},
         invalidParametersText("Scan name must be specified."),
         {}},
        {withArgs(weekly, {"--scandayofmonth", "3"}),
         {},
         invalidParametersText("Scan day of week must be specified."),
         {}},
        {withArgs(monthly, {"--scandayofweek", "3"}),
         {},
         invalidParametersText("Scan day of month must be specified."),
         {}},
        {withArgs(weekly, {"--scandayofweek", "Monday"}), {}, kValueInvalid, {}},
        {withArgs(monthly, {"--scandayofmonth", ""}), {}, kValueInvalid, {}},
        {withArgs(monthly, {"--scandayofmonth", "2147483648"}), {}, kValueInvalid, {}},
        {withArgs(weekly, {"--scandayofweek", "99999999999999999999"}), {}, kValueInvalid, {}},
        {withArgs(kAddArgs, {"--excludedpaths",
                             "/tmp;/m\xe9"
                             "dia"}),
         {},
         kValueInvalid,
         {}},
        {withArgs(kAddArgs, {"--scanvirus", "\xc3"}), {}, kValueInvalid, {}},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

class ScheduledAddRefusals : public RowGroups<3> {};

TEST_P(ScheduledAddRefusals, MissingAndBadValuesBeforeSendingAnything) {
    QX_E2E_REQUIRE_ROOT();
    expectCommandCases(rowsOfGroup(addRefusalCases()), Build::kShipped);
}

INSTANTIATE_TEST_SUITE_P(Groups, ScheduledAddRefusals, ScheduledAddRefusals::groups());

TEST(ScheduledAnalysisCommand, ChangeSendsTheIdentifierAndPrintsOnlyTheOutcome) {
    QX_E2E_REQUIRE_ROOT();
    const Args change =
        withArgs(replaced(kAddArgs, "--actiontype", "--change"), {"--scanid", "sa-7"});
    json changed = addRequest({{"ID", "sa-7"}});
    changed["ACTION"] = 1;
    const std::vector<CommandCase> cases = {
        {change,
         {answerRule(scheduledMatch(1), {{{"json", {{"ID", "sa-7"}, {"X", 1}}}}})},
         kResultOkText,
         {changed}},
        {change, {answerRule(scheduledMatch(1), {{{"answer", ""}}})}, kResultOkText, {changed}},
        {change, {answerRule(scheduledMatch(1), {{{"rc", 5}}})}, kResultFailedText, {changed}},
        {change,
         {answerRule(scheduledMatch(1), {{{"answer", "not json"}}})},
         kResultFailedText,
         {changed}},
        // the identifier is asked for before any other value
        {{"--scheduledanalysis", "--actiontype", "--change"},
         {},
         invalidParametersText("Scan ID must be specified to change a scheduled analysis."),
         {}},
        {replaced(change, "--scanid", "\xff"), {}, kValueInvalid, {}},
        {without(change, "--scanhour"),
         {},
         invalidParametersText("Scan hour must be specified."),
         {}},
    };
    expectCommandCases(cases, Build::kShipped);
}

TEST(ScheduledAnalysisCommand, RemoveAndList) {
    QX_E2E_REQUIRE_ROOT();
    const Args remove = {"--scheduledanalysis", "--actiontype", "--remove", "--scanid", "sa-7"};
    const Args list = {"--scheduledanalysis", "--actiontype", "--get"};
    const json removal = scheduledRequest(2, {{"ID", "sa-7"}});
    const json listing = scheduledRequest(3);
    const json analyses = json::array({{{"ID", "sa-7"}, {"NAME", "Night"}}});
    const auto listAnswer = [](const json& answer) {
        return std::vector<json>{answerRule(scheduledMatch(3), json::array({answer}))};
    };
    const std::vector<CommandCase> cases = {
        // the answer to a removal is not read
        {remove, {answerRule(scheduledMatch(2), answerText("not json"))}, kResultOkText, {removal}},
        {remove, {answerRule(scheduledMatch(2), {{{"rc", 5}}})}, kResultFailedText, {removal}},
        {{"--scanid", "sa-7", "--actiontype", "--remove", "--scheduledanalysis"},
         {},
         kResultOkText,
         {removal}},
        {{"--scheduledanalysis", "--actiontype", "--remove"},
         {},
         invalidParametersText("Invalid param. After --scanid must be a valid scan ID"),
         {}},
        {replaced(remove, "--scanid", "sa-\xff"), {}, kValueInvalid, {}},
        {list, listAnswer({{"json", analyses}}), printedText(analyses), {listing}},
        {list, listAnswer({{"answer", ""}}), "null\n", {listing}},
        {list, listAnswer({{"answer", "{}"}}), "{}\n", {listing}},
        {list, listAnswer({{"rc", 17}, {"json", analyses}}), kResultFailedText, {listing}},
        {list, listAnswer({{"answer", "[{"}}), kResultFailedText, {listing}},
    };
    expectCommandCases(cases, Build::kShipped);
}

TEST(ScheduledAnalysisCommand, ActionTypeWords) {
    QX_E2E_REQUIRE_ROOT();
    const std::string noAction =
        invalidParametersText("Invalid param. After --actiontype must be a valid action");
    const std::string unknown = invalidParametersText("Invalid action type");
    const std::vector<CommandCase> cases = {
        {{"--scheduledanalysis"}, {}, noAction, {}},
        {{"--scheduledanalysis", "--actiontype"}, {}, noAction, {}},
        {{"--scheduledanalysis", "--actiontype", "add"}, {}, unknown, {}},
        {{"--scheduledanalysis", "--actiontype", "--GET"}, {}, unknown, {}},
        {{"--scheduledanalysis", "--actiontype", "--list"}, {}, unknown, {}},
    };
    expectCommandCases(cases, Build::kShipped);
}

// Not asked of the whitelist: the shipped and the unrestricted build run it alike, and it
// stands in the chain before --info and --version.
TEST(ScheduledAnalysisCommand, RunsInBothBuildsAheadOfLaterCommands) {
    QX_E2E_REQUIRE_ROOT();
    const Args list = {"--version", "--info", "--scheduledanalysis", "--actiontype", "--get"};
    const std::string healthyList = printedText(json::parse(R"([
      {"ID": "0b8e2f4a-3c71-4d95-a6e0-1f9c5d2b7e34", "NAME": "Nightly quick scan", "ACTIVE": true,
       "SCAN_COMPRESSED_FILES": false, "SCAN_VIRUS": true, "SCAN_SPYWARE": true,
       "SCAN_HACKING_TOOLS": false, "SCAN_SUSPICIOUS": true, "SCAN_PUPS": false,
       "ANALYSIS_ELEMENTS_LIST": [{"ANALYSIS_TYPE": "1002"}],
       "TRIGGER_PERIOD": 3, "TRIGGER_HOUR": "02:00", "TRIGGER_DAY": 0, "TRIGGER_MONTH": 0}])"));
    const std::vector<CommandCase> cases = {{list, {}, healthyList, {scheduledRequest(3)}}};
    expectCommandCases(cases, Build::kShipped);
    expectCommandCases(cases, Build::kUnrestricted);
}

TEST(ScheduledAnalysisCommand, KitMissingOrNotInitialisedPrintsFailed) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<Args> commands = {
        kAddArgs,
        withArgs(replaced(kAddArgs, "--actiontype", "--change"), {"--scanid", "1"}),
        {"--scheduledanalysis", "--actiontype", "--remove", "--scanid", "1"},
        {"--scheduledanalysis", "--actiontype", "--get"},
    };
    ProductTree missing;
    missing.removeKit();
    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    for (const Args& args : commands) {
        SCOPED_TRACE(args[2]);
        EXPECT_EQ(missing.runTool(args).out,
                  kitLoadErrorText(missing.installDir()) + kResultFailedText);
        EXPECT_EQ(uninitialised.runTool(args).out, kResultFailedText);
    }
    EXPECT_TRUE(uninitialised.journalCalls("DoCommandEx").empty());
}

// Every outcome is an ERROR record under the protection agent's area, so a log that keeps
// only errors shows the successes too; each names the agent operation.
TEST(ScheduledAnalysisCommand, OutcomeRecordsReachTheToolsLog) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario({{"useDefaults", true},
                      {"requests", json::array({answerRule(scheduledMatch(2), {{{"rc", 5}}})})}});
    tree.runTool(withArgs(kAddArgs, {"--file_traces"}));
    tree.runTool(
        {"--scheduledanalysis", "--actiontype", "--remove", "--scanid", "1", "--file_traces"});
    tree.runTool({"--scheduledanalysis", "--actiontype", "--get", "--file_traces"});
    const struct {
        const char* message;
        const char* function;
    } records[] = {
        {"Scheduled analysis added ok.", "[AddChangeScheduledAnalysis]"},
        {"Error removing scheduled analysis.", "[RemoveScheduledAnalysis]"},
        {"Scheduled analysis get ok.", "[GetScheduledAnalysisList]"},
    };
    for (const auto& r : records) {
        EXPECT_NE(errorRecord(tree, r.message, "PROTECTION_AGENT").find(r.function),
                  std::string::npos)
            << r.message;
    }
}

}  // namespace
}  // namespace qx::test::e2e
