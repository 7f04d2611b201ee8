// End-to-end cases of --adiag: the named diagnostic of the healthy stand-in and of chosen
// answers, and every way the agent can fail to give one; documents compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// This ParsingError document is expected when the answer is not an object, or when an ITEMS
// element is not an object. An answer that is not JSON gives the same codes with the description
// "Invalid JSON data".
const std::string kParsingError = R"({
  "ErrorCode": "20",
  "ErrorCodeAsString": "ParsingError",
  "ErrorCodeDescription": "Error parsing result data",
  "ErrorExtendCode": "0"
}
)";

// Scripts the answers to the TOOLS_UTILS request with OPT 6, the request --adiag sends, so each
// case controls only that reply.
void answerAdiag(ProductTree& tree, const json& answers) {
    tree.answerRequests({{"CMD", "TOOLS_UTILS"}, {"OPT", 6}}, answers);
}

// With no answers scripted, the run prints the default agent's diagnostic with every item OK and
// exits 0. It sends exactly one DoCommandEx request, whose text is the TOOLS_UTILS/OPT 6 object
// indented by four spaces.
TEST(AdiagCommand, HealthyStandIn) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const RunResult result = tree.runTool({"--adiag"});
    EXPECT_EQ(result.out, R"({
  "GLOBAL_PERCENTAGE": 0,
  "GROUPS": [
    {
      "ERROR_PERCENTAGE": 0,
      "ID": "GROUP_AV",
      "ITEMS": [
        "MIVO_ENGINES",
        "MIVOAV_PROTECTION"
      ]
    },
    {
      "ERROR_PERCENTAGE": 0,
      "ID": "GROUP_WEBPROTECTION",
      "ITEMS": [
        "WEBPROTECTION"
      ]
    }
  ],
  "ITEMS": [
    {
      "ERROR_PERCENTAGE": 0,
      "ID": "MIVO_ENGINES",
      "STATUS": "OK"
    },
    {
      "ERROR_PERCENTAGE": 0,
      "ID": "INTERNET_CONECTION",
      "STATUS": "OK"
    },
    {
      "ERROR_PERCENTAGE": 0,
      "ID": "MIVOAV_PROTECTION",
      "STATUS": "OK"
    },
    {
      "ERROR_PERCENTAGE": 0,
      "ID": "WEBPROTECTION",
      "STATUS": "OK"
    }
  ]
}
)");
    EXPECT_EQ(result.exitCode, 0);
    const auto sent = tree.journalCalls("DoCommandEx");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["request"], "{\n    \"CMD\": \"TOOLS_UTILS\",\n    \"OPT\": 6\n}");
}

// Numeric IDs and STATUS values become names. An unknown pair prints Unknow_error/UNKNOWN, the ID
// 5.9 reads as the item it truncates to, and no group is listed for them. An empty answer leaves
// GLOBAL_PERCENTAGE null with empty lists, and rc 17 prints the query failure document.
TEST(AdiagCommand, AnswersAndFailuresByteForByte) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        const char* name;
        json answers;
        std::string expected;
    } cases[] = {
        {"unknown ids and a truncated one",
         answerText(R"({"GLOBAL_PERCENTAGE": 37.5, "ITEMS": [{"ID": 28, "STATUS": 58,
             "ERROR_PERCENTAGE": 75}, {"ID": 5.9, "STATUS": 11, "ERROR_PERCENTAGE": 0}]})"),
         R"({
  "GLOBAL_PERCENTAGE": 37.5,
  "GROUPS": [],
  "ITEMS": [
    {
      "ERROR_PERCENTAGE": 75,
      "ID": "Unknow_error",
      "STATUS": "UNKNOWN"
    },
    {
      "ERROR_PERCENTAGE": 0,
      "ID": "MIVOAV_PROTECTION",
      "STATUS": "MIVOAV_DISABLED"
    }
  ]
}
)"},
        {"empty answer", answerText(""),
         "{\n  \"GLOBAL_PERCENTAGE\": null,\n  \"GROUPS\": [],\n  \"ITEMS\": []\n}\n"},
        {"kit failing", json::array({{{"rc", 17}, {"answer", "{}"}}}), kQueryFailedText},
        {"answer not an object", answerText("[]"), kParsingError},
        {"list element not an object", answerText(R"({"ITEMS": [3]})"), kParsingError},
        {"answer not JSON", answerText("{\"ITEMS\": ["),
         R"({
  "ErrorCode": "20",
  "ErrorCodeAsString": "ParsingError",
  "ErrorCodeDescription": "Invalid JSON data",
  "ErrorExtendCode": "0"
}
)"},
    };
    // A fresh tree per case, so scripted answers never carry over. Every outcome, failures
    // included, exits 0 with nothing on standard error.
    for (const auto& c : cases) {
        ProductTree tree;
        answerAdiag(tree, c.answers);
        const RunResult result = tree.runTool({"--adiag"});
        EXPECT_EQ(result.out, c.expected) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        EXPECT_EQ(result.exitCode, 0) << c.name;
    }
}

// With the kit library removed, the loader's error line is printed ahead of the query failure
// document. A kit whose initialize returns rc 1 gives that document alone and sends no request.
// Both runs exit 0.
TEST(AdiagCommand, KitMissingOrNotInitialised) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree missing;
    missing.removeKit();
    RunResult result = missing.runTool({"--adiag"});
    EXPECT_EQ(result.out, "Error cargar qxdk: " + missing.installDir() +
                              "/lib/libqxdk.so: cannot open shared object file: No such file or "
                              "directory\n" +
                              kQueryFailedText);
    EXPECT_EQ(result.exitCode, 0);

    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    result = uninitialised.runTool({"--adiag"});
    EXPECT_EQ(result.out, kQueryFailedText);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(uninitialised.journalCalls("DoCommandEx").empty());
}

}  // namespace
}  // namespace qx::test::e2e
