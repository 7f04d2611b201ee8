// End-to-end cases of --productcfg through the test build: which sub-option decides, how the
// --set word is read, the documents printed for the agent's answers, and its failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/expected_documents.h"
#include "e2e/harness.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// Builds the CMD_PRODUCT request that a case expects the agent to receive; getters send only CMD
// and OPT.
json productRequest(int operation) { return {{"CMD", "CMD_PRODUCT"}, {"OPT", operation}}; }

// A setter's request is the getter's shape plus VALUE, which holds a JSON number or boolean as the
// word was read.
json productSet(int operation, const json& value) {
    json request = productRequest(operation);
    request["VALUE"] = value;
    return request;
}

// Builds the exact text printed for a getter: two-space indentation and a trailing newline, with
// `value` inserted verbatim, so it must already be JSON text, for example "true" or "4294967295".
std::string resultValue(const std::string& value) {
    return "{\n  \"RESULT_VALUE\": " + value + "\n}\n";
}

using Case = SingleRequestCase;

// The cases' words follow --productcfg; every CMD_PRODUCT request passes a result container.
void expectConfigCases(std::vector<Case> cases) {
    // Each case lists only the words after --productcfg; the option is put in front here so the
    // tables stay short.
    for (Case& c : cases) {
        c.args.insert(c.args.begin(), "--productcfg");
    }
    // Every case runs the unrestricted build and expects a result container with each CMD_PRODUCT
    // request, as the comment above the function says.
    expectSingleRequestCases({{"CMD", "CMD_PRODUCT"}}, cases, Build::kUnrestricted,
                             Container::kPassed);
}

TEST(ProductConfigCommand, GettersAndSettersOnTheHealthyAgent) {
    QX_E2E_REQUIRE_ROOT();
    // Each case gives the words, the agent's answer, the printed text and the single request
    // expected.
    expectConfigCases({
        {{"--masterid", "--get"}, nullptr, resultValue("1"), productRequest(9)},
        {{"--welcomeurlenabled", "--get"}, nullptr, resultValue("true"), productRequest(11)},
        {{"--customid", "--get"}, nullptr, resultValue("0"), productRequest(5)},
        {{"--masterid", "--set", "12"}, nullptr, kResultOkText, productSet(8, 12)},
        {{"--customid", "--set", "12"}, nullptr, kResultOkText, productSet(4, 12)},
        {{"--welcomeurlenabled", "--set", "TRUE"}, nullptr, kResultOkText, productSet(10, true)},
        // --get wins over --set; the first sub-option in the family's order decides.
        {{"--masterid", "x", "--set", "5", "--get"}, nullptr, resultValue("1"), productRequest(9)},
        {{"--customid", "--get", "--masterid", "--get"},
         nullptr,
         resultValue("1"),
         productRequest(9)},
        // A sub-option counts only with a word after it.
        {{"--get", "--customid", "--masterid"}, nullptr, resultValue("0"), productRequest(5)},
    });
}

// Numbers are read as strtol does and never refused; the flag is on for TRUE and true only.
TEST(ProductConfigCommand, SetWordsAreReadWithoutComplaint) {
    QX_E2E_REQUIRE_ROOT();
    // The numbers are unsigned long long, so productSet writes an unsigned JSON number, which is
    // what the tool must send.
    const struct {
        const char* word;
        unsigned long long number;
    } numbers[] = {
        {"-1", 4294967295ull},
        {"abc", 0},
        {"42abc", 42},
        {" \t7", 7},
        {"+8", 8},
        {"99999999999", 1215752191ull},
        {"4294967296", 0},
        {"-2147483649", 2147483647ull},
        {"99999999999999999999999", 4294967295ull},  // saturates at the 64-bit maximum
    };
    std::vector<Case> cases;
    for (const auto& n : numbers) {
        // Each expected number is the word's strtol value kept to its low 32 bits. For example,
        // 99999999999 mod 2^32 = 1215752191, and -2147483649 + 2^32 = 2147483647.
        cases.push_back(
            {{"--masterid", "--set", n.word}, nullptr, kResultOkText, productSet(8, n.number)});
    }
    // --customid reads its word the same way: -1 becomes 4294967295.
    cases.push_back(
        {{"--customid", "--set", "-1"}, nullptr, kResultOkText, productSet(4, 4294967295ull)});
    for (const char* word : {"TRUE", "true"}) {
        cases.push_back(
            {{"--welcomeurlenabled", "--set", word}, nullptr, kResultOkText, productSet(10, true)});
    }
    // Any word other than exactly TRUE or true still succeeds and sends false. This includes
    // "True", "1" and the empty word.
    for (const char* word : {"True", "yes", "1", "false", ""}) {
        cases.push_back({{"--welcomeurlenabled", "--set", word},
                         nullptr,
                         kResultOkText,
                         productSet(10, false)});
    }
    expectConfigCases(cases);
}

TEST(ProductConfigCommand, IncompleteCommandLinesSendNothing) {
    QX_E2E_REQUIRE_ROOT();
    const std::string invalid = invalidParametersText("Invalid input params.");
    // The last field is nullptr because no request may reach the agent. Each line lacks something:
    // no sub-option, a sub-option with no word after it, no --get or --set, --set with no word, or
    // a word that carries a raw high byte.
    expectConfigCases({
        {{}, nullptr, invalid, nullptr},
        {{"--masterid"}, nullptr, invalid, nullptr},
        {{"--get", "--masterid"}, nullptr, invalid, nullptr},
        {{"--masterid", "x"}, nullptr, invalid, nullptr},
        {{"--masterid", "x", "--set"}, nullptr, invalid, nullptr},
        {{"--customid", "x", "--set", "1\xff"}, nullptr, invalid, nullptr},
        {{"--welcomeurlenabled", "x", "--set", "\xc3"}, nullptr, invalid, nullptr},
    });
}

TEST(ProductConfigCommand, AgentAnswersAndFailures) {
    QX_E2E_REQUIRE_ROOT();
    // A single answer with rc 31 makes the agent's call fail.
    const json refuse31 = json::array({{{"rc", 31}}});
    const std::string getParsing = errorObjectText(20, "ParsingError", "Cannot get value.");
    // Getter answers are narrowed as shown: -1 prints as 4294967295 and 7.9 as 7, while 3e9, a
    // list, or a wrong-typed value gives ParsingError. The same failure maps differently by
    // sub-option: rc 31 is CredentialsExpired for --masterid but InternalError for --customid. An
    // empty answer is InvalidState for one and ParsingError for the other.
    expectConfigCases({
        {{"--masterid", "--get"},
         answerText(R"({"RESULT_VALUE": -1})"),
         resultValue("4294967295"),
         productRequest(9)},
        {{"--masterid", "--get"},
         answerText(R"({"RESULT_VALUE": 7.9})"),
         resultValue("7"),
         productRequest(9)},
        {{"--customid", "--get"},
         answerText(R"({"RESULT_VALUE": 4294967295})"),
         resultValue("4294967295"),
         productRequest(5)},
        {{"--masterid", "--get"},
         refuse31,
         errorObjectText(26, "CredentialsExpired", "Cannot get value."),
         productRequest(9)},
        {{"--masterid", "--get"},
         answerText(""),
         errorObjectText(12, "InvalidState", "Cannot get value."),
         productRequest(9)},
        {{"--masterid", "--get"},
         answerText(R"({"RESULT_VALUE": 3e9})"),
         getParsing,
         productRequest(9)},
        {{"--masterid", "--get"}, answerText("[1]"), getParsing, productRequest(9)},
        {{"--welcomeurlenabled", "--get"},
         answerText(R"({"RESULT_VALUE": 1})"),
         getParsing,
         productRequest(11)},
        {{"--welcomeurlenabled", "--get"},
         answerText("{\"RESULT_VALUE\": tr"),
         getParsing,
         productRequest(11)},
        // Every failed call of the custom identifier reads as an internal error.
        {{"--customid", "--get"},
         refuse31,
         errorObjectText(18, "InternalError", "Cannot get value."),
         productRequest(5)},
        {{"--customid", "--get"}, answerText(""), getParsing, productRequest(5)},
        {{"--customid", "--get"},
         answerText(R"({"RESULT_VALUE": "12"})"),
         getParsing,
         productRequest(5)},
        {{"--masterid", "--set", "3"},
         refuse31,
         errorObjectText(26, "CredentialsExpired", "Error setting value"),
         productSet(8, 3)},
        {{"--customid", "--set", "3"},
         json::array({{{"rc", 27}}}),
         errorObjectText(1, "UnknownError", "Error setting value"),
         productSet(4, 3)},
        {{"--welcomeurlenabled", "--set", "true"},
         json::array({{{"rc", 8}}}),
         errorObjectText(8, "AccessDenied", "Error setting value"),
         productSet(10, true)},
    });
}

TEST(ProductConfigCommand, KitMissingOrNotInitialised) {
    QX_E2E_REQUIRE_ROOT();
    // Without the kit, the load error text comes first, followed by a DllNotLoaded error object
    // with code 2.
    ProductTree missing;
    missing.removeKit();
    EXPECT_EQ(missing.runUnrestricted({"--productcfg", "--customid", "--get"}).out,
              kitLoadErrorText(missing.installDir()) +
                  errorObjectText(2, "DllNotLoaded", "Cannot get value."));

    ProductTree uninitialised;
    // The initialize call answers rc 1, so the tool reports UninitializedApiCall for the set.
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runUnrestricted({"--productcfg", "--masterid", "--set", "1"}).out,
              errorObjectText(6, "UninitializedApiCall", "Error setting value"));
    // The journal holds no DoCommandEx call, which shows the set was never sent after the failed
    // initialisation.
    EXPECT_TRUE(uninitialised.journalCalls("DoCommandEx").empty());
}

}  // namespace
}  // namespace qx::test::e2e
