// End-to-end cases of the antivirus module and the advanced protections: --productpaths and
// --getexcludedpaths through the shipped qx-tools, the --antivirus and --advancedprotections
// families through qx-tools-unrestricted (the shipped whitelist refuses them), the requests
// the stand-in received and the documents printed, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

const std::string kNoAction =
    invalidParametersText("Invalid param. It must be include a action as param");
const std::string kInvalidInput = invalidParametersText("Invalid input params.");
const std::string kValueInvalid = invalidParametersText("Value is invalid");
const std::string kFailedText = printedText({{"Result", "FAILED"}});  // "Result", not "RESULT"

std::string resultText(const json& value) { return printedText({{"RESULT", value}}); }

struct RunCase {
    std::vector<std::string> args;
    std::string expected;
    std::vector<std::string> requests;  // compact JSON of each request sent, in order
};

enum class Build { kShipped, kUnrestricted };

// Runs every case on one tree (the healthy agent unless a scenario was set).
void expectRuns(ProductTree& tree, Build build, const std::vector<RunCase>& cases) {
    for (const RunCase& c : cases) {
        tree.clearJournal();
        const RunResult result =
            build == Build::kShipped ? tree.runTool(c.args) : tree.runUnrestricted(c.args);
        std::string line;
        for (const std::string& word : c.args) {
            line += word + " ";
        }
        EXPECT_EQ(result.out, c.expected) << line;
        EXPECT_EQ(result.exitCode, 0) << line;
        std::vector<std::string> sent;
        for (const json& record : tree.journalCalls("DoCommandEx")) {
            sent.push_back(record["request"].get<std::string>());
        }
        std::vector<std::string> expected;
        for (const std::string& request : c.requests) {
            expected.push_back(requestText(json::parse(request)));
        }
        EXPECT_EQ(sent, expected) << line;
    }
}

std::string antivirusRequest(int operation) {
    return json{{"CMD", "CMD_ANTIVIRUS"}, {"OPT", operation}}.dump();
}

std::string antivirusRequest(int operation, const json& value) {
    return json{{"CMD", "CMD_ANTIVIRUS"}, {"OPT", operation}, {"VALUE", value}}.dump();
}

std::string auditRequest(int operation) {
    return json{{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", operation}}.dump();
}

// The kit missing: its load error comes first on the same output, then the document.
void expectKitMissing(Build build, const std::vector<std::string>& args,
                      const std::string& expected) {
    ProductTree tree;
    tree.removeKit();
    const RunResult result =
        build == Build::kShipped ? tree.runTool(args) : tree.runUnrestricted(args);
    EXPECT_EQ(result.out.rfind("Error cargar qxdk: ", 0), 0u) << result.out;
    EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), expected) << args.front();
}

TEST(AntivirusCommands, ProductPathsRelayTheAgentsAnswer) {
    QX_E2E_REQUIRE_ROOT();
    const std::string request = json{{"CMD", "CMD_PRODUCT"}, {"OPT", 2}}.dump();
    ProductTree tree;
    expectRuns(tree, Build::kShipped,
               {{{"--productpaths"},
                 printedText({{"DATA_DIR", "/var/opt/endpoint-security/endpoint/"},
                              {"INSTALL_DIR", "/opt/endpoint-security/endpoint/"}}),
                 {request}}});

    const struct {
        json answers;
        std::string expected;
    } cases[] = {
        {answerText(""), "null\n"},
        {answerText(R"([1, {"b": "\u00f1", "a": 2}])"),
         printedText(json::parse(R"([1, {"a": 2, "b": "ñ"}])"))},
        {{{{"rc", 17}}}, kFailedText},
        {answerText("{\"INSTALL_DIR\": "), kFailedText},  // not JSON
    };
    for (const auto& c : cases) {
        tree.answerRequests({{"CMD", "CMD_PRODUCT"}}, c.answers);
        expectRuns(tree, Build::kShipped, {{{"--productpaths"}, c.expected, {request}}});
    }
    expectKitMissing(Build::kShipped, {"--productpaths"}, kFailedText);
}

TEST(AntivirusCommands, ExcludedPathsKeepTheAgentsOrder) {
    QX_E2E_REQUIRE_ROOT();
    const std::string request = antivirusRequest(7);
    const std::string failed = resultText("FAILED");
    ProductTree tree;
    expectRuns(tree, Build::kShipped,
               {{{"--getexcludedpaths"}, resultText(json::array()), {request}}});

    const struct {
        json answers;
        std::string expected;
    } cases[] = {
        {answerText(R"({"VALUE": ["/tmp/b", "/opt/a b", "/ñ"]})"),
         resultText({"/tmp/b", "/opt/a b", "/ñ"})},
        {answerText(""), resultText(json::array())},  // nothing to show is no failure
        {answerText("[]"), resultText(json::array())},
        {{{{"rc", 17}}}, failed},
        {answerText(R"({"VALUE": ["/a", 1]})"), failed},
        {answerText(R"({"VALUE": "/a"})"), failed},
        {answerText("{}"), failed},
    };
    for (const auto& c : cases) {
        tree.answerRequests({{"CMD", "CMD_ANTIVIRUS"}}, c.answers);
        expectRuns(tree, Build::kShipped, {{{"--getexcludedpaths"}, c.expected, {request}}});
    }
    expectKitMissing(Build::kShipped, {"--getexcludedpaths"}, failed);
}

TEST(AntivirusCommands, ShippedToolRefusesBothFamiliesBeforeAskingTheAgent) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    expectRuns(tree, Build::kShipped,
               {
                   {{"--antivirus", "--asktouser", "--get"},
                    invalidParametersText("Command is not allowed"),
                    {}},
                   {{"--antivirus", "--allextensions", "TRUE"},
                    invalidParametersText("Command is not allowed"),
                    {}},
                   {{"--antivirus", "--get"}, kNoAction, {}},
                   {{"--advancedprotections", "--globalaudit", "--get"}, kInvalidInput, {}},
                   {{"--advancedprotections"}, kInvalidInput, {}},
               });
}

TEST(AntivirusCommands, ValueFamilyGetsAndSets) {
    QX_E2E_REQUIRE_ROOT();
    const std::string ok = kResultOkText;
    ProductTree tree;  // the healthy agent
    expectRuns(
        tree, Build::kUnrestricted,
        {
            {{"--antivirus", "--asktouser", "--get"}, resultText(false), {antivirusRequest(15)}},
            {{"--antivirus", "--asktouser", "--set", "True"}, ok, {antivirusRequest(16, true)}},
            {{"--antivirus", "--asktouser", "--set", "FALSE"}, ok, {antivirusRequest(16, false)}},
            {{"--antivirus", "--localalerts", "--get"}, resultText(true), {antivirusRequest(12)}},
            {{"--antivirus", "--localalerts", "--set", "tRuE"}, ok, {antivirusRequest(13, true)}},
            {{"--antivirus", "--onDemandScanCompressedFiles", "--get"},
             resultText(true),
             {antivirusRequest(27)}},
            {{"--antivirus", "--onDemandScanCompressedFiles", "--set", "false"},
             ok,
             {antivirusRequest(28, false)}},
            // The PUI filters and the alert time answer with the value sent, not "OK".
            {{"--antivirus", "--residentMwFilterPUIEnabled", "--get"},
             resultText(true),
             {antivirusRequest(17)}},
            {{"--antivirus", "--residentMwFilterPUIEnabled", "--set", "false"},
             resultText(false),
             {antivirusRequest(18, false)}},
            {{"--antivirus", "--ondemandMwFilterPUIEnabled", "--get"},
             resultText(true),
             {antivirusRequest(25)}},
            {{"--antivirus", "--ondemandMwFilterPUIEnabled", "--set", "TRUE"},
             resultText(true),
             {antivirusRequest(26, true)}},
            {{"--antivirus", "--engOnAccessProcessAlertTime", "--get"},
             resultText(60),
             {antivirusRequest(19)}},
            {{"--antivirus", "--allextensions", "TRUE"}, ok, {antivirusRequest(5, true)}},
            {{"--antivirus", "--allextensions", "false"}, ok, {antivirusRequest(5, false)}},
            // --get wins over --set.
            {{"--antivirus", "--asktouser", "--set", "true", "--get"},
             resultText(false),
             {antivirusRequest(15)}},
        });
}

TEST(AntivirusCommands, AlertTimeKeepsTheLow32BitsOfTheWord) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        const char* word;
        long long sent;  // -1: refused with "Value is invalid", nothing sent
    } cases[] = {
        {"30", 30},
        {"12s", 12},
        {" +7", 7},
        {"4294967297", 1},
        {"-1", 4294967295LL},
        {"18446744073709551615", 4294967295LL},
        {"18446744073709551616", -1},
        {"abc", -1},
        {"", -1},
        {"12\xff", -1},  // not UTF-8
    };
    std::vector<RunCase> runs;
    for (const auto& c : cases) {
        std::vector<std::string> requests;
        std::string expected = kValueInvalid;
        if (c.sent >= 0) {
            const json sent = static_cast<unsigned>(c.sent);
            requests.push_back(antivirusRequest(20, sent));
            expected = resultText(sent);
        }
        runs.push_back({{"--antivirus", "--engOnAccessProcessAlertTime", "--set", c.word},
                        expected,
                        requests});
    }
    ProductTree tree;
    expectRuns(tree, Build::kUnrestricted, runs);
}

TEST(AntivirusCommands, RefusedCommandLinesSendNothing) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    // Every value sub-option refuses a missing and an unknown --set word alike.
    std::vector<RunCase> everyValue;
    for (const char* option : {"--asktouser", "--localalerts", "--onDemandScanCompressedFiles",
                               "--residentMwFilterPUIEnabled", "--ondemandMwFilterPUIEnabled",
                               "--engOnAccessProcessAlertTime"}) {
        everyValue.push_back(
            {{"--antivirus", option, "--set"}, invalidParametersText("A value is expected"), {}});
        everyValue.push_back({{"--antivirus", option, "--set", "maybe"}, kValueInvalid, {}});
    }
    expectRuns(tree, Build::kUnrestricted, everyValue);
    expectRuns(
        tree, Build::kUnrestricted,
        {
            {{"--antivirus"}, kNoAction, {}},
            {{"--antivirus", "--get", "--set", "true"}, kNoAction, {}},
            {{"--antivirus", "--asktouser"}, invalidParametersText("Parameters are missing"), {}},
            {{"--antivirus", "--asktouser", "--set"},
             invalidParametersText("A value is expected"),
             {}},
            {{"--antivirus", "--asktouser", "--set", "1"}, kValueInvalid, {}},
            {{"--antivirus", "--residentMwFilterPUIEnabled", "--set", "yes"}, kValueInvalid, {}},
            {{"--antivirus", "--allextensions", "True"},
             invalidParametersText("Invalid value for allextensions params."),
             {}},
            {{"--antivirus", "--allextensions"}, kInvalidInput, {}},
        });
}

// The family's own order decides, not the order of the words on the command line.
TEST(AntivirusCommands, FirstSubOptionInFamilyOrderDecides) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    expectRuns(tree, Build::kUnrestricted,
               {
                   {{"--antivirus", "--localalerts", "--asktouser", "--get"},
                    resultText(false),
                    {antivirusRequest(15)}},
                   {{"--antivirus", "--engOnAccessProcessAlertTime", "--get",
                     "--onDemandScanCompressedFiles"},
                    resultText(true),
                    {antivirusRequest(27)}},
                   {{"--antivirus", "--asktouser", "--get", "--allextensions", "FALSE"},
                    kResultOkText,
                    {antivirusRequest(5, false)}},
               });
}

TEST(AntivirusCommands, ValueFamilyFailuresPrintTheErrorObject) {
    QX_E2E_REQUIRE_ROOT();
    const std::string askGet = "Error on getting ask to user status.";
    const std::string alertsGet = "Error on getting resident local alerts status.";
    const std::string internal = "InternalError";
    const struct {
        json answers;
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        // The antivirus accessors hide the agent's code; local alerts keep it.
        {{{{"rc", 17}}},
         {"--antivirus", "--asktouser", "--get"},
         errorObjectText(18, internal, askGet)},
        {{{{"rc", 17}}},
         {"--antivirus", "--localalerts", "--get"},
         errorObjectText(17, "ConnectionError", alertsGet)},
        {answerText("{}"),
         {"--antivirus", "--localalerts", "--get"},
         errorObjectText(18, internal, alertsGet)},
        {answerText(R"({"VALUE": null})"),
         {"--antivirus", "--asktouser", "--get"},
         errorObjectText(18, internal, askGet)},
        // Malformed answers take the same outcome as a missing value.
        {answerText(R"({"VALUE": "true"})"),
         {"--antivirus", "--asktouser", "--get"},
         errorObjectText(18, internal, askGet)},
        {answerText(""),
         {"--antivirus", "--localalerts", "--get"},
         errorObjectText(18, internal, alertsGet)},
        {answerText("[true]"),
         {"--antivirus", "--engOnAccessProcessAlertTime", "--get"},
         errorObjectText(18, internal,
                         "Error on getting engine agent on access process alert time.")},
        {{{{"rc", 17}}},
         {"--antivirus", "--residentMwFilterPUIEnabled", "--set", "true"},
         errorObjectText(18, internal,
                         "Error on setting resident malware type filter PUI status.")},
        // The two switches only say FAILED.
        {{{{"rc", 17}}}, {"--antivirus", "--localalerts", "--set", "true"}, kResultFailedText},
        {{{{"rc", 17}}}, {"--antivirus", "--allextensions", "TRUE"}, kResultFailedText},
    };
    ProductTree tree;
    for (const auto& c : cases) {
        tree.answerRequests({{"CMD", "CMD_ANTIVIRUS"}}, c.answers);
        const RunResult result = tree.runUnrestricted(c.args);
        EXPECT_EQ(result.out, c.expected) << c.args[1] << " " << c.answers.dump();
    }

    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runUnrestricted({"--antivirus", "--asktouser", "--set", "true"}).out,
              errorObjectText(6, "UninitializedApiCall", "Error on setting ask to user status."));
    expectKitMissing(
        Build::kUnrestricted, {"--antivirus", "--onDemandScanCompressedFiles", "--get"},
        errorObjectText(2, "DllNotLoaded", "Error on getting on demand scan compressed files."));
}

TEST(AdvancedProtectionsCommand, GlobalAuditGetAndSet) {
    QX_E2E_REQUIRE_ROOT();
    const std::string badWord = invalidParametersText("Invalid value for debugtraces params.");
    const std::string setTrue =
        json{{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", 13}, {"VALUE", true}}.dump();
    const std::string setFalse =
        json{{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", 13}, {"VALUE", false}}.dump();
    ProductTree tree;
    expectRuns(
        tree, Build::kUnrestricted,
        {
            {{"--advancedprotections", "--globalaudit", "--get"},
             resultText(false),
             {auditRequest(14)}},
            // The word after --globalaudit is only required, never used.
            {{"--advancedprotections", "--globalaudit", "x", "--get"},
             resultText(false),
             {auditRequest(14)}},
            {{"--advancedprotections", "--globalaudit", "--set", "TRUE"}, kResultOkText, {setTrue}},
            {{"--advancedprotections", "--set", "false", "--globalaudit", "--x"},
             kResultOkText,
             {setFalse}},
            {{"--advancedprotections", "--globalaudit", "--get", "--set", "true"},
             resultText(false),
             {auditRequest(14)}},
            {{"--advancedprotections", "--globalaudit", "--set", "True"}, badWord, {}},
            {{"--advancedprotections", "--globalaudit", "--set", "yes"}, badWord, {}},
            {{"--advancedprotections", "--globalaudit", "--set"}, kInvalidInput, {}},
            {{"--advancedprotections", "--get", "--globalaudit"}, kInvalidInput, {}},
            {{"--advancedprotections", "--globalaudit", "x"}, kInvalidInput, {}},
            {{"--advancedprotections"}, kInvalidInput, {}},
        });
}

TEST(AdvancedProtectionsCommand, FailuresPrintFailed) {
    QX_E2E_REQUIRE_ROOT();
    const std::string failed = resultText("FAILED");
    const std::vector<std::string> get = {"--advancedprotections", "--globalaudit", "--get"};
    const std::vector<std::string> set = {"--advancedprotections", "--globalaudit", "--set",
                                          "TRUE"};
    const struct {
        json answers;
        std::vector<std::string> args;
    } cases[] = {
        {{{{"rc", 17}}}, get}, {answerText("{}"), get}, {answerText(R"({"VALUE": 1})"), get},
        {answerText(""), get}, {{{{"rc", 17}}}, set},
    };
    ProductTree tree;
    for (const auto& c : cases) {
        tree.answerRequests({{"CMD", "CMD_ADV_PROTECTION"}}, c.answers);
        EXPECT_EQ(tree.runUnrestricted(c.args).out, failed) << c.answers.dump();
    }
    expectKitMissing(Build::kUnrestricted, get, failed);
}

// The switches log the value they were asked to set, not the agent's code.
TEST(AntivirusCommands, SwitchFailuresLogTheRequestedValue) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.answerRequests(json::object(), {{{"rc", 4}}});  // every request fails
    tree.runUnrestricted({"--antivirus", "--allextensions", "TRUE", "--file_traces"});
    tree.runUnrestricted({"--antivirus", "--localalerts", "--set", "false", "--file_traces"});
    tree.runUnrestricted(
        {"--advancedprotections", "--globalaudit", "--set", "FALSE", "--file_traces"});
    const std::string log = readFile(tree.dataDir() + "/log/qx-tool-support.log");
    for (const char* message : {"Error setting all resident extensions with: 1",
                                "Error setting resident local alerts with: 0",
                                "Error setting global audit configuration with: 0"}) {
        const auto at = log.find(message);
        ASSERT_NE(at, std::string::npos) << message << "\n" << log;
        const std::size_t start = log.rfind('\n', at) + 1;  // npos + 1 is 0: the first line
        const std::string record = log.substr(start, log.find('\n', at) - start);
        EXPECT_NE(record.find("ERROR"), std::string::npos) << record;
        EXPECT_NE(record.find("ANTIVIRUS"), std::string::npos) << record;
    }
}

}  // namespace
}  // namespace qx::test::e2e
