// End-to-end cases of --protectionagent --debugtraces: the request each word sends, the
// refused words, the agent refusing or missing, and the trace records in the tool's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/tool_log.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// Builds the exact request text the tool writes: four-space indentation, CMD before OPT and no
// trailing newline. The journal entry is compared as a string, so any change in layout or member
// order fails every case.
std::string toolsUtilsRequest(int operation) {
    return "{\n    \"CMD\": \"TOOLS_UTILS\",\n    \"OPT\": " + std::to_string(operation) + "\n}";
}

// Only the exact spellings TRUE, true, FALSE and false are accepted, and the words may come in any
// order. TRUE sends operation 2 and FALSE sends 3. Mixed case such as True, a number such as 1, a
// missing --debugtraces and a missing value are all refused before any request is written. Every
// case exits 0, the refusals included.
TEST(ProtectionAgentCommand, WordsRequestsAndRefusals) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        std::vector<std::string> args;
        std::string expected;
        int operation;  // the TOOLS_UTILS operation sent; -1: nothing is sent
    } cases[] = {
        {{"--protectionagent", "--debugtraces", "TRUE"}, kResultOkText, 2},
        {{"--protectionagent", "--debugtraces", "true"}, kResultOkText, 2},
        {{"--debugtraces", "FALSE", "--protectionagent"}, kResultOkText, 3},
        {{"--protectionagent", "--debugtraces", "false"}, kResultOkText, 3},
        {{"--protectionagent", "--debugtraces", "True"},
         invalidParametersText("Invalid value for debugtraces params."),
         -1},
        {{"--protectionagent", "--debugtraces", "1"},
         invalidParametersText("Invalid value for debugtraces params."),
         -1},
        {{"--protectionagent"}, invalidParametersText("Invalid input params."), -1},
        {{"--protectionagent", "--debugtraces"},
         invalidParametersText("Invalid input params."),
         -1},
    };
    // A fresh tree for each case, so the journal read below holds only this run's calls.
    for (const auto& c : cases) {
        ProductTree tree;
        const RunResult result = tree.runTool(c.args);
        // The last argument labels a failing expectation, which tells the cases apart in the test
        // output.
        const std::string line = c.args.back();
        EXPECT_EQ(result.out, c.expected) << line;
        EXPECT_EQ(result.exitCode, 0) << line;
        const auto sent = tree.journalCalls("DoCommandEx");
        if (c.operation < 0) {
            EXPECT_TRUE(sent.empty()) << line;
        } else {
            // ASSERT returns from the whole test, so sent[0] is never read from an empty journal,
            // but the remaining cases are then not run.
            ASSERT_EQ(sent.size(), 1u) << line;
            EXPECT_EQ(sent[0]["request"], toolsUtilsRequest(c.operation)) << line;
        }
    }
}

// Three different failures end in the same failed text: the agent answering TOOLS_UTILS with an
// error rc, the initialize call returning 1, and the kit being absent.
TEST(ProtectionAgentCommand, AgentRefusingMissingOrUninitialisedPrintsFailed) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<std::string> args = {"--protectionagent", "--debugtraces", "TRUE"};

    ProductTree refusing;
    // Every request whose CMD is TOOLS_UTILS is answered with rc 17, whatever its OPT.
    refusing.answerRequests({{"CMD", "TOOLS_UTILS"}}, {{{"rc", 17}}});
    EXPECT_EQ(refusing.runTool(args).out, kResultFailedText);

    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runTool(args).out, kResultFailedText);

    ProductTree missing;
    missing.removeKit();
    const RunResult result = missing.runTool(args);
    // rfind with position 0 only matches at the start, so this checks the prefix. The text after
    // the first newline must then be exactly the failed text, so the load error takes a single
    // line.
    EXPECT_EQ(result.out.rfind("Error cargar qxdk: ", 0), 0u) << result.out;
    EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), kResultFailedText);
}

// Both outcomes are ERROR records, so a log that keeps only errors shows the success too.
TEST(ProtectionAgentCommand, OutcomeRecordsReachTheToolsLog) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    EXPECT_EQ(tree.runTool({"--protectionagent", "--debugtraces", "TRUE", "--file_traces"}).out,
              kResultOkText);
    // The same tree is reused, so the refusal rule only affects the second run, and the log holds
    // the records of both runs.
    tree.answerRequests({{"CMD", "TOOLS_UTILS"}}, {{{"rc", 4}}});
    EXPECT_EQ(tree.runTool({"--protectionagent", "--debugtraces", "FALSE", "--file_traces"}).out,
              kResultFailedText);
    // Each outcome message must be found in the tool's log as an ERROR record under the
    // PROTECTION_AGENT tag.
    for (const char* message : {"driver log level set ok.", "Error setting driver log level."}) {
        errorRecord(tree, message, "PROTECTION_AGENT");
    }
}

}  // namespace
}  // namespace qx::test::e2e
