// End-to-end cases of --isolation through qx-tools-unrestricted (the shipped tool counts the
// option as absent): which sub-command decides, the accepted and refused values, the exact
// requests, the printed documents, the agent refusing or missing, and the tool's log.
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
using Args = std::vector<std::string>;

// Builds the exact request the agent must receive: CMD_NETWORK_INT with an operation number and
// its value. The cases use 0 for isolating on or off, 2 for program exclusions and 3 for
// friend-process exclusions.
json isolationRequest(int operation, const json& value) {
    return {{"CMD", "CMD_NETWORK_INT"}, {"OPT", operation}, {"VALUE", value}};
}

// Lets each case list only the sub-command words; an empty list gives a bare "--isolation".
Args isolation(Args args) {
    args.insert(args.begin(), "--isolation");
    return args;
}

// The texts printed for a bad value of each sub-command; every refused case expects no request at
// all.
const std::string kIsolateRefused = invalidParametersText("Invalid value for isolate params.");
const std::string kProgramsRefused =
    invalidParametersText("Invalid value for programexclusions params.");
const std::string kFriendsRefused =
    invalidParametersText("Invalid value for friendprocessexclusions params.");

// Each case gives the arguments, the agent's answer rules, the exact printed text and the requests
// expected in order. Only "true", "TRUE", "false" and "FALSE" are accepted for --isolate. "True",
// "1", "yes" and a missing value are refused. Exclusion lists whose bytes are not valid UTF-8 are
// refused before anything is sent. An unknown or missing sub-command gives the general "Invalid
// input params." text.
std::vector<CommandCase> isolationCases() {
    return {
        {isolation({"--disableisolation"}), {}, kResultOkText, {isolationRequest(0, false)}},
        // --disableisolation is tried first, wherever it stands.
        {isolation({"--isolate", "true", "--disableisolation"}),
         {},
         kResultOkText,
         {isolationRequest(0, false)}},
        {isolation({"--isolate", "TRUE"}), {}, kResultOkText, {isolationRequest(0, true)}},
        {isolation({"--isolate", "true"}), {}, kResultOkText, {isolationRequest(0, true)}},
        {isolation({"--isolate", "FALSE"}), {}, kResultOkText, {isolationRequest(0, false)}},
        {isolation({"--isolate", "false"}), {}, kResultOkText, {isolationRequest(0, false)}},
        {isolation({"--isolate", "True"}), {}, kIsolateRefused, {}},
        {isolation({"--isolate", "1"}), {}, kIsolateRefused, {}},
        {isolation({"--isolate", "yes"}), {}, kIsolateRefused, {}},
        {isolation({"--isolate"}), {}, kIsolateRefused, {}},
        {isolation({"--programexclusions", "/usr/bin/a|/opt/b c"}),
         {},
         kResultOkText,
         {isolationRequest(2, "/usr/bin/a|/opt/b c")}},
        // Empty items are dropped; a lone "|" sends the empty text.
        {isolation({"--programexclusions", "a||b|"}),
         {},
         kResultOkText,
         {isolationRequest(2, "a|b")}},
        {isolation({"--programexclusions", "|"}), {}, kResultOkText, {isolationRequest(2, "")}},
        // The word after the option is its value, even another option word.
        {isolation({"--programexclusions", "--status"}),
         {},
         kResultOkText,
         {isolationRequest(2, "--status")}},
        {isolation({"--programexclusions"}), {}, kProgramsRefused, {}},
        {isolation({"--programexclusions", "a\xff|b"}), {}, kProgramsRefused, {}},
        {isolation({"--friendprocessexclusions", "sshd|vpnd"}),
         {},
         kResultOkText,
         {isolationRequest(3, "sshd|vpnd")}},
        {isolation({"--friendprocessexclusions"}), {}, kFriendsRefused, {}},
        {isolation({"--friendprocessexclusions", "\xc3("}), {}, kFriendsRefused, {}},
        {isolation({}), {}, invalidParametersText("Invalid input params."), {}},
        {isolation({"--isolatex", "true"}), {}, invalidParametersText("Invalid input params."), {}},
        // A refusing agent gives FAILED, never its code.
        {isolation({"--isolate", "true"}),
         {answerRule({{"CMD", "CMD_NETWORK_INT"}}, {{{"rc", 17}}})},
         kResultFailedText,
         {isolationRequest(0, true)}},
        {isolation({"--friendprocessexclusions", "|"}),
         {answerRule({{"CMD", "CMD_NETWORK_INT"}}, {{{"rc", 4}}})},
         kResultFailedText,
         {isolationRequest(3, "")}},
    };
}

// The cases are spread over the instances named by groups(). rowsOfGroup picks the rows that
// belong to the running instance, so no single test runs the whole table.
class IsolationRequests : public RowGroups<3> {};

// Runs against the unrestricted build, because the shipped tool ignores --isolation.
TEST_P(IsolationRequests, SubCommandsAndValues) {
    QX_E2E_REQUIRE_ROOT();
    expectCommandCases(rowsOfGroup(isolationCases()), Build::kUnrestricted);
}

INSTANTIATE_TEST_SUITE_P(Groups, IsolationRequests, IsolationRequests::groups());

// An unknown option's output is the reference. Every --isolation form must print exactly that help
// text and send no DoCommandEx call.
TEST(IsolationCommand, TheShippedToolCountsItAbsent) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string help = tree.runTool({"--nosuchoption"}).out;
    // Without this check, two empty outputs would compare equal and prove nothing.
    ASSERT_FALSE(help.empty());
    for (const Args& args :
         {isolation({}), isolation({"--isolate", "true"}), isolation({"--disableisolation"})}) {
        EXPECT_EQ(tree.runTool(args).out, help) << testing::PrintToString(args);
    }
    EXPECT_TRUE(tree.journalCalls("DoCommandEx").empty());
}

// A removed kit prints the load error for the install folder, then FAILED. A kit whose initialize
// returns 1 prints FAILED alone and never reaches DoCommandEx.
TEST(IsolationCommand, AMissingOrUninitialisedKitPrintsFailed) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree missing;
    missing.removeKit();
    EXPECT_EQ(missing.runUnrestricted(isolation({"--disableisolation"})).out,
              kitLoadErrorText(missing.installDir()) + kResultFailedText);

    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runUnrestricted(isolation({"--programexclusions", "a"})).out,
              kResultFailedText);
    EXPECT_TRUE(uninitialised.journalCalls("DoCommandEx").empty());
}

// The agent refuses with rc 17, and the tool is run with --file_traces. The log must show the raw
// value 'a||b' exactly once at DEBUG, before empty items are dropped. The error record in the
// network area must name setIsolationProgramExclusions.
TEST(IsolationCommand, TheToolLogNamesTheFailureAndTheValue) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.answerRequests({{"CMD", "CMD_NETWORK_INT"}}, {{{"rc", 17}}});
    EXPECT_EQ(tree.runUnrestricted(isolation({"--programexclusions", "a||b", "--file_traces"})).out,
              kResultFailedText);
    const std::string log = toolLog(tree);
    const std::vector<std::string> setting = linesWith(log, "Setting programexclusions: 'a||b'");
    ASSERT_EQ(setting.size(), 1u) << log;
    EXPECT_NE(setting[0].find("DEBUG [KVELQXTOOLS_AREA_QX_TOOLS]"), std::string::npos) << log;
    const std::string failure =
        errorRecord(tree, "Error changing isolation status", "KVELQXTOOLS_AREA_NETWORK");
    EXPECT_NE(failure.find("[setIsolationProgramExclusions]"), std::string::npos) << failure;
}

}  // namespace
}  // namespace qx::test::e2e
