// End-to-end cases of --whitemark --change through the test build: the request sent without a
// result container, the values taken from the command line, and the agent refusing or missing.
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

// Builds the request the change is expected to send: OPT 1 with ID and FILEPATH copied as typed,
// so a run without --file is expected to send an empty FILEPATH (the third case gives ID "7" and
// FILEPATH "").
json changeRequest(const std::string& id, const std::string& filePath) {
    return {{"CMD", "CMD_WHITEMARK"}, {"OPT", 1}, {"ID", id}, {"FILEPATH", filePath}};
}

// Each case lists the words, a nullptr container, the printed text and the request the case
// expects, with nullptr as the request for the refusals; the second case shows that the order of
// the words does not matter.
TEST(WhitemarkCommand, ValuesRequestsAndRefusals) {
    QX_E2E_REQUIRE_ROOT();
    // The text for refused values; the last case, without --change, expects the other message,
    // "Invalid input params.".
    const std::string invalidParam = invalidParametersText("Invalid param.");
    // The change passes no result container.
    expectSingleRequestCases(
        {{"CMD", "CMD_WHITEMARK"}},
        {
            {{"--whitemark", "--change", "--id", "7", "--file", "/tmp/wm dir/m\xc3\xa1rk.dat"},
             nullptr,
             kResultOkText,
             changeRequest("7", "/tmp/wm dir/m\xc3\xa1rk.dat")},
            {{"--file", "/x", "--id", "", "--whitemark", "--change"},
             nullptr,
             kResultOkText,
             changeRequest("", "/x")},
            {{"--whitemark", "--change", "--id", "7"},
             nullptr,
             kResultOkText,
             changeRequest("7", "")},
            // The word after --id is the id, whatever it is; --file as the last word has no
            // value.
            {{"--whitemark", "--change", "--id", "--file"},
             nullptr,
             kResultOkText,
             changeRequest("--file", "")},
            {{"--whitemark", "--change", "--id"}, nullptr, invalidParam, nullptr},
            {{"--whitemark", "--change", "--file", "/x"}, nullptr, invalidParam, nullptr},
            {{"--whitemark", "--change", "--id", "\xff"}, nullptr, invalidParam, nullptr},
            {{"--whitemark", "--change", "--id", "7", "--file", "/x\xc3"},
             nullptr,
             invalidParam,
             nullptr},
            {{"--whitemark", "--id", "7", "--file", "/x"},
             nullptr,
             invalidParametersText("Invalid input params."),
             nullptr},
        },
        Build::kUnrestricted, Container::kNone);
}

// Three separate trees fail in three ways (the agent answers rc 31, the kit is removed,
// initialisation returns rc 1), and each run must end with the failed result text.
TEST(WhitemarkCommand, AnyFailurePrintsFailed) {
    QX_E2E_REQUIRE_ROOT();
    // --file_traces makes the run keep a tool log, which the first tree's checks search for the
    // error record.
    const std::vector<std::string> args = {"--whitemark", "--change", "--id", "7", "--file_traces"};

    ProductTree refusing;
    refusing.answerRequests({{"CMD", "CMD_WHITEMARK"}}, {{{"rc", 31}, {"answer", "not read"}}});
    EXPECT_EQ(refusing.runUnrestricted(args).out, kResultFailedText);
    const std::vector<std::string> records =
        linesWith(toolLog(refusing), "Error changing whitemark status");
    // Exactly one record, at ERROR level and tagged with the whitemark area, so a repeated or
    // silent report fails here.
    ASSERT_EQ(records.size(), 1u) << toolLog(refusing);
    EXPECT_NE(records[0].find("ERROR"), std::string::npos) << records[0];
    EXPECT_NE(records[0].find("KVELQXTOOLS_AREA_WHITEMARK"), std::string::npos) << records[0];

    ProductTree missing;
    // Without the kit the load error for the install folder comes first, then the failed result.
    missing.removeKit();
    EXPECT_EQ(missing.runUnrestricted(args).out,
              kitLoadErrorText(missing.installDir()) + kResultFailedText);

    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runUnrestricted(args).out, kResultFailedText);
    // A failed initialisation must stop the run before any command reaches the agent.
    EXPECT_TRUE(uninitialised.journalCalls("DoCommandEx").empty());
}

}  // namespace
}  // namespace qx::test::e2e
