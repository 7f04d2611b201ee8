// End-to-end cases of the antivirus module and the advanced protections: --productpaths and
// --getexcludedpaths through the shipped qx-tools, the --antivirus and --advancedprotections
// families through qx-tools-unrestricted (the shipped whitelist refuses them), the requests
// the stand-in received and the documents printed, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// The refusal printed when --antivirus is given no action. The shipped tool prints it for
// --antivirus --get. The unrestricted tool prints it for a bare --antivirus and for --get --set
// true with no sub-option.
const std::string kNoAction =
    invalidParametersText("Invalid param. It must be include a action as param");
// Only --productpaths prints this document. --getexcludedpaths and the advanced protections print
// resultText("FAILED") instead.
const std::string kFailedText = printedText({{"Result", "FAILED"}});  // "Result", not "RESULT"

// The read request of the advanced protections. The get cases below pass 14, so `auditRequest(14)`
// is {"CMD":"CMD_ADV_PROTECTION","OPT":14}.
json auditRequest(int operation) { return {{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", operation}}; }

// The write request always uses OPT 13 and carries the flag in VALUE. For example, auditSet(false)
// is {"CMD":"CMD_ADV_PROTECTION","OPT":13,"VALUE":false}.
json auditSet(bool value) { return {{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", 13}, {"VALUE", value}}; }

// The kit missing: its load error comes first on the same output, then the document.
void expectKitMissing(Build build, const std::vector<std::string>& args,
                      const std::string& expected) {
    // A fresh tree for each call, so removing the kit here leaves no trace in other cases or
    // tests.
    ProductTree tree;
    tree.removeKit();
    // The shipped binary serves --productpaths and --getexcludedpaths. The unrestricted one serves
    // the families the shipped whitelist refuses.
    const RunResult result =
        build == Build::kShipped ? tree.runTool(args) : tree.runUnrestricted(args);
    // The load error names this tree's install directory, so it is built from installDir() rather
    // than fixed text. args.front() tags a mismatch with the command.
    EXPECT_EQ(result.out, kitLoadErrorText(tree.installDir()) + expected) << args.front();
}

TEST(AntivirusCommands, ProductPathsRelayTheAgentsAnswer) {
    QX_E2E_REQUIRE_ROOT();
    // Every case expects exactly this one request to reach the agent, whatever the answer.
    const json request = {{"CMD", "CMD_PRODUCT"}, {"OPT", 2}};
    // Builds a single rule that matches the request and replies with the given answers. It
    // captures the request by reference, which is fine because the lambda is used only inside this
    // test.
    const auto answering = [&](const json& answers) {
        return std::vector<json>{answerRule(request, answers)};
    };
    // Each case gives the arguments, the answer rules, the exact output and the requests expected.
    // With no rules ({}), the default answer prints both directories. An empty answer prints
    // "null". Truncated JSON or rc 17 prints FAILED.
    expectCommandCases(
        {
            {{"--productpaths"},
             {},
             printedText({{"DATA_DIR", "/var/opt/endpoint-security/endpoint/"},
                          {"INSTALL_DIR", "/opt/endpoint-security/endpoint/"}}),
             {request}},
            {{"--productpaths"}, answering(answerText("")), "null\n", {request}},
            // Whatever its shape, re-serialised: indentation 2, members in byte order.
            {{"--productpaths"},
             answering(answerText(R"([1, {"b": "\u00f1", "a": 2}])")),
             "[\n  1,\n  {\n    \"a\": 2,\n    \"b\": \"\xC3\xB1\"\n  }\n]\n",
             {request}},
            {{"--productpaths"}, answering({{{"rc", 17}}}), kFailedText, {request}},
            {{"--productpaths"},
             answering(answerText("{\"INSTALL_DIR\": ")),
             kFailedText,
             {request}},
        },
        Build::kShipped);
    // Even with the kit gone, the command still ends with the FAILED document after the load
    // error.
    expectKitMissing(Build::kShipped, {"--productpaths"}, kFailedText);
}

TEST(AntivirusCommands, ExcludedPathsKeepTheAgentsOrder) {
    QX_E2E_REQUIRE_ROOT();
    // Every excluded-paths case sends this same request, operation 7.
    const json request = antivirusRequest(7);
    // Unlike kFailedText, this uses resultText, the same wrapper that carries the path list on
    // success.
    const std::string failed = resultText("FAILED");
    const auto answering = [&](const json& answers) {
        return std::vector<json>{answerRule(request, answers)};
    };
    std::vector<CommandCase> cases = {
        {{"--getexcludedpaths"}, {}, resultText(json::array()), {request}},
        {{"--getexcludedpaths"},
         answering(answerText(R"({"VALUE": ["/tmp/b", "/opt/a b", "/\u00f1"]})")),
         resultText({"/tmp/b", "/opt/a b", "/\xC3\xB1"}),
         {request}},
        {{"--getexcludedpaths"}, answering({{{"rc", 17}}}), failed, {request}},
    };
    // Nothing to show is no failure; a list that is not one of strings is.
    for (const char* empty : {"", "[]"}) {
        // An empty answer and an empty array both print an empty list rather than FAILED.
        cases.push_back({{"--getexcludedpaths"},
                         answering(answerText(empty)),
                         resultText(json::array()),
                         {request}});
    }
    // The three malformed answers are an array holding a number, a string instead of an array, and
    // an object without VALUE. Each prints FAILED after the one request.
    for (const char* malformed : {R"({"VALUE": ["/a", 1]})", R"({"VALUE": "/a"})", "{}"}) {
        cases.push_back(
            {{"--getexcludedpaths"}, answering(answerText(malformed)), failed, {request}});
    }
    expectCommandCases(cases, Build::kShipped);
    // With the kit missing, the load error is followed by the same FAILED document as an agent
    // failure.
    expectKitMissing(Build::kShipped, {"--getexcludedpaths"}, failed);
}

TEST(AntivirusCommands, ShippedToolRefusesBothFamiliesBeforeAskingTheAgent) {
    QX_E2E_REQUIRE_ROOT();
    // The whitelist's refusal for a sub-option of the --antivirus family.
    const std::string notAllowed = invalidParametersText("Command is not allowed");
    // The expected request list is empty in every case, so the refusal happens before any request.
    // Without a sub-option the shipped tool prints the no-action text instead of "not allowed".
    // Both --advancedprotections lines print kInvalidInput.
    expectCommandCases(
        {
            {{"--antivirus", "--asktouser", "--get"}, {}, notAllowed, {}},
            {{"--antivirus", "--allextensions", "TRUE"}, {}, notAllowed, {}},
            {{"--antivirus", "--get"}, {}, kNoAction, {}},
            {{"--advancedprotections", "--globalaudit", "--get"}, {}, kInvalidInput, {}},
            {{"--advancedprotections"}, {}, kInvalidInput, {}},
        },
        Build::kShipped);
}

TEST(AntivirusCommands, ValueFamilyGetsAndSets) {
    QX_E2E_REQUIRE_ROOT();
    const std::string ok = kResultOkText;
    // Without rules, the default answers give asktouser false, localalerts true and alert time 60.
    // Each value option gets with one operation and sets with the next: 15/16, 12/13, 27/28,
    // 17/18, 25/26. --allextensions only sets, with 5. The --set word is read regardless of case:
    // True, FALSE and tRuE all pass.
    expectCommandCases(
        {
            {{"--antivirus", "--asktouser", "--get"},
             {},
             resultText(false),
             {antivirusRequest(15)}},
            {{"--antivirus", "--asktouser", "--set", "True"}, {}, ok, {antivirusSet(16, true)}},
            {{"--antivirus", "--asktouser", "--set", "FALSE"}, {}, ok, {antivirusSet(16, false)}},
            {{"--antivirus", "--localalerts", "--get"},
             {},
             resultText(true),
             {antivirusRequest(12)}},
            {{"--antivirus", "--localalerts", "--set", "tRuE"}, {}, ok, {antivirusSet(13, true)}},
            {{"--antivirus", "--onDemandScanCompressedFiles", "--get"},
             {},
             resultText(true),
             {antivirusRequest(27)}},
            {{"--antivirus", "--onDemandScanCompressedFiles", "--set", "false"},
             {},
             ok,
             {antivirusSet(28, false)}},
            // The PUI filters and the alert time answer with the value sent, not "OK".
            {{"--antivirus", "--residentMwFilterPUIEnabled", "--get"},
             {},
             resultText(true),
             {antivirusRequest(17)}},
            {{"--antivirus", "--residentMwFilterPUIEnabled", "--set", "false"},
             {},
             resultText(false),
             {antivirusSet(18, false)}},
            {{"--antivirus", "--ondemandMwFilterPUIEnabled", "--get"},
             {},
             resultText(true),
             {antivirusRequest(25)}},
            {{"--antivirus", "--ondemandMwFilterPUIEnabled", "--set", "TRUE"},
             {},
             resultText(true),
             {antivirusSet(26, true)}},
            {{"--antivirus", "--engOnAccessProcessAlertTime", "--get"},
             {},
             resultText(60),
             {antivirusRequest(19)}},
            {{"--antivirus", "--allextensions", "TRUE"}, {}, ok, {antivirusSet(5, true)}},
            {{"--antivirus", "--allextensions", "false"}, {}, ok, {antivirusSet(5, false)}},
            // --get wins over --set.
            {{"--antivirus", "--asktouser", "--set", "true", "--get"},
             {},
             resultText(false),
             {antivirusRequest(15)}},
        },
        Build::kUnrestricted);
}

TEST(AntivirusCommands, AlertTimeKeepsTheLow32BitsOfTheWord) {
    QX_E2E_REQUIRE_ROOT();
    // Each command-line word is paired with the number the set should carry.
    const struct {
        const char* word;
        long long sent;  // -1: refused with "Value is invalid", nothing sent
    } words[] = {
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
    std::vector<CommandCase> cases;
    for (const auto& w : words) {
        const std::vector<std::string> args = {"--antivirus", "--engOnAccessProcessAlertTime",
                                               "--set", w.word};
        // A negative entry marks a word the tool refuses before sending anything.
        if (w.sent < 0) {
            cases.push_back({args, {}, kValueInvalid, {}});
        } else {
            // The cast keeps the low 32 bits of each entry. For example, 4294967297 is 2^32+1,
            // which leaves 1; "-1" and 18446744073709551615 both leave 4294967295.
            // 18446744073709551616 no longer fits in 64 bits and is refused. "12s" stops at the
            // first non-digit, and " +7" accepts the leading space and sign.
            const json sent = static_cast<unsigned>(w.sent);
            // Alert-time sets use operation 20 and echo the number sent rather than "OK".
            cases.push_back({args, {}, resultText(sent), {antivirusSet(20, sent)}});
        }
    }
    expectCommandCases(cases, Build::kUnrestricted);
}

TEST(AntivirusCommands, RefusedCommandLinesSendNothing) {
    QX_E2E_REQUIRE_ROOT();
    // "--set 1" is refused because only true/false words count. --allextensions accepted TRUE and
    // false above but refuses "True". With no word after it, the output is the generic invalid
    // input.
    std::vector<CommandCase> cases = {
        {{"--antivirus"}, {}, kNoAction, {}},
        {{"--antivirus", "--get", "--set", "true"}, {}, kNoAction, {}},
        {{"--antivirus", "--asktouser"}, {}, invalidParametersText("Parameters are missing"), {}},
        {{"--antivirus", "--asktouser", "--set", "1"}, {}, kValueInvalid, {}},
        {{"--antivirus", "--allextensions", "True"},
         {},
         invalidParametersText("Invalid value for allextensions params."),
         {}},
        {{"--antivirus", "--allextensions"}, {}, kInvalidInput, {}},
    };
    // Every value sub-option refuses a missing and an unknown --set word alike.
    for (const char* option : {"--asktouser", "--localalerts", "--onDemandScanCompressedFiles",
                               "--residentMwFilterPUIEnabled", "--ondemandMwFilterPUIEnabled",
                               "--engOnAccessProcessAlertTime"}) {
        // A --set with no word after it gets its own message, separate from an unknown word.
        cases.push_back({{"--antivirus", option, "--set"},
                         {},
                         invalidParametersText("A value is expected"),
                         {}});
        // Every sub-option refuses the same unknown word with the same text, and no request is
        // sent.
        cases.push_back({{"--antivirus", option, "--set", "maybe"}, {}, kValueInvalid, {}});
    }
    expectCommandCases(cases, Build::kUnrestricted);
}

// The family's own order decides, not the order of the words on the command line.
TEST(AntivirusCommands, FirstSubOptionInFamilyOrderDecides) {
    QX_E2E_REQUIRE_ROOT();
    // --asktouser wins over --localalerts written before it (request 15).
    // --onDemandScanCompressedFiles written after --get still wins over the alert time (request
    // 27). --allextensions beats --asktouser --get and sends set 5.
    expectCommandCases(
        {
            {{"--antivirus", "--localalerts", "--asktouser", "--get"},
             {},
             resultText(false),
             {antivirusRequest(15)}},
            {{"--antivirus", "--engOnAccessProcessAlertTime", "--get",
              "--onDemandScanCompressedFiles"},
             {},
             resultText(true),
             {antivirusRequest(27)}},
            {{"--antivirus", "--asktouser", "--get", "--allextensions", "FALSE"},
             {},
             kResultOkText,
             {antivirusSet(5, false)}},
        },
        Build::kUnrestricted);
}

TEST(AntivirusCommands, ValueFamilyFailuresPrintTheErrorObject) {
    QX_E2E_REQUIRE_ROOT();
    const std::string askGet = "Error on getting ask to user status.";
    const std::string alertsGet = "Error on getting resident local alerts status.";
    const std::string internal = "InternalError";
    // Captures nothing, so each rule is built from the operation number passed in.
    const auto answering = [](int operation, const json& answers) {
        return std::vector<json>{answerRule(antivirusRequest(operation), answers)};
    };
    const std::vector<std::string> getAsk = {"--antivirus", "--asktouser", "--get"};
    const std::vector<std::string> getAlerts = {"--antivirus", "--localalerts", "--get"};
    // errorObjectText takes a code, a name and a message. Here rc 17 from the agent becomes 18
    // InternalError for asktouser, but stays 17 ConnectionError for local alerts. A VALUE of the
    // string "true", an empty object or a bare array like [60] counts as no value.
    expectCommandCases(
        {
            // The antivirus accessors hide the agent's code; local alerts keep it.
            {getAsk,
             answering(15, {{{"rc", 17}}}),
             errorObjectText(18, internal, askGet),
             {antivirusRequest(15)}},
            {getAlerts,
             answering(12, {{{"rc", 17}}}),
             errorObjectText(17, "ConnectionError", alertsGet),
             {antivirusRequest(12)}},
            {getAlerts,
             answering(12, answerText("{}")),
             errorObjectText(18, internal, alertsGet),
             {antivirusRequest(12)}},
            {getAsk,
             answering(15, answerText(R"({"VALUE": null})")),
             errorObjectText(18, internal, askGet),
             {antivirusRequest(15)}},
            // Malformed answers take the same outcome as a missing value.
            {getAsk,
             answering(15, answerText(R"({"VALUE": "true"})")),
             errorObjectText(18, internal, askGet),
             {antivirusRequest(15)}},
            {getAlerts,
             answering(12, answerText("")),
             errorObjectText(18, internal, alertsGet),
             {antivirusRequest(12)}},
            {{"--antivirus", "--engOnAccessProcessAlertTime", "--get"},
             answering(19, answerText("[60]")),
             errorObjectText(18, internal,
                             "Error on getting engine agent on access process alert time."),
             {antivirusRequest(19)}},
            {{"--antivirus", "--residentMwFilterPUIEnabled", "--set", "true"},
             answering(18, {{{"rc", 17}}}),
             errorObjectText(18, internal,
                             "Error on setting resident malware type filter PUI status."),
             {antivirusSet(18, true)}},
            // The two switches only say FAILED.
            {{"--antivirus", "--localalerts", "--set", "true"},
             answering(13, {{{"rc", 17}}}),
             kResultFailedText,
             {antivirusSet(13, true)}},
            {{"--antivirus", "--allextensions", "TRUE"},
             answering(5, {{{"rc", 17}}}),
             kResultFailedText,
             {antivirusSet(5, true)}},
        },
        Build::kUnrestricted);

    // Only the initialize call fails here (rc 1). The set then reports 6 UninitializedApiCall, not
    // the agent-answer errors above.
    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runUnrestricted({"--antivirus", "--asktouser", "--set", "true"}).out,
              errorObjectText(6, "UninitializedApiCall", "Error on setting ask to user status."));
    // A missing kit maps to code 2 DllNotLoaded inside the error object, after the load error
    // text.
    expectKitMissing(
        Build::kUnrestricted, {"--antivirus", "--onDemandScanCompressedFiles", "--get"},
        errorObjectText(2, "DllNotLoaded", "Error on getting on demand scan compressed files."));
}

TEST(AdvancedProtectionsCommand, GlobalAuditGetAndSet) {
    QX_E2E_REQUIRE_ROOT();
    // The refusal for an unknown --set word under --globalaudit.
    const std::string badWord = invalidParametersText("Invalid value for debugtraces params.");
    const std::string ok = kResultOkText;
    // --set takes TRUE and false but refuses True and yes. --globalaudit needs some word after it:
    // x, --get or --x all pass. --set may come before --globalaudit. --get beats --set, as in the
    // antivirus family. Any shape that lacks a get or set action sends nothing.
    expectCommandCases(
        {
            {{"--advancedprotections", "--globalaudit", "--get"},
             {},
             resultText(false),
             {auditRequest(14)}},
            // The word after --globalaudit is only required, never used.
            {{"--advancedprotections", "--globalaudit", "x", "--get"},
             {},
             resultText(false),
             {auditRequest(14)}},
            {{"--advancedprotections", "--globalaudit", "--set", "TRUE"}, {}, ok, {auditSet(true)}},
            {{"--advancedprotections", "--set", "false", "--globalaudit", "--x"},
             {},
             ok,
             {auditSet(false)}},
            {{"--advancedprotections", "--globalaudit", "--get", "--set", "true"},
             {},
             resultText(false),
             {auditRequest(14)}},
            {{"--advancedprotections", "--globalaudit", "--set", "True"}, {}, badWord, {}},
            {{"--advancedprotections", "--globalaudit", "--set", "yes"}, {}, badWord, {}},
            {{"--advancedprotections", "--globalaudit", "--set"}, {}, kInvalidInput, {}},
            {{"--advancedprotections", "--get", "--globalaudit"}, {}, kInvalidInput, {}},
            {{"--advancedprotections", "--globalaudit", "x"}, {}, kInvalidInput, {}},
            {{"--advancedprotections"}, {}, kInvalidInput, {}},
        },
        Build::kUnrestricted);
}

TEST(AdvancedProtectionsCommand, FailuresPrintFailed) {
    QX_E2E_REQUIRE_ROOT();
    const std::string failed = resultText("FAILED");
    const std::vector<std::string> get = {"--advancedprotections", "--globalaudit", "--get"};
    const std::vector<std::string> set = {"--advancedprotections", "--globalaudit", "--set",
                                          "TRUE"};
    // Captures nothing; each case names the request its rule must match.
    const auto answering = [](const json& request, const json& answers) {
        return std::vector<json>{answerRule(request, answers)};
    };
    // A failing set prints FAILED, the same as a failing get.
    std::vector<CommandCase> cases = {
        {set, answering(auditSet(true), {{{"rc", 17}}}), failed, {auditSet(true)}},
    };
    // The four get answers are rc 17, an object without VALUE, a numeric VALUE and an empty
    // answer. All four lead to FAILED after the one request 14.
    for (const json& answers :
         {json{{{"rc", 17}}}, answerText("{}"), answerText(R"({"VALUE": 1})"), answerText("")}) {
        cases.push_back({get, answering(auditRequest(14), answers), failed, {auditRequest(14)}});
    }
    expectCommandCases(cases, Build::kUnrestricted);
    // With the kit missing, the load error is followed by the same FAILED document.
    expectKitMissing(Build::kUnrestricted, get, failed);
}

// The switches log the value they were asked to set, not the agent's code.
TEST(AntivirusCommands, SwitchFailuresLogTheRequestedValue) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    // rc 4 differs from every value logged below, so the checks can tell the requested value apart
    // from the agent's code.
    tree.answerRequests(json::object(), {{{"rc", 4}}});  // every request fails
    // Each run adds --file_traces, and the log file read below sits under the data directory.
    tree.runUnrestricted({"--antivirus", "--allextensions", "TRUE", "--file_traces"});
    tree.runUnrestricted({"--antivirus", "--localalerts", "--set", "false", "--file_traces"});
    tree.runUnrestricted(
        {"--advancedprotections", "--globalaudit", "--set", "FALSE", "--file_traces"});
    const std::string log = readFile(tree.dataDir() + "/log/qx-tool-support.log");
    // TRUE is logged as 1, and false and FALSE as 0. None of them shows the rc 4 the agent
    // answered.
    for (const char* message : {"Error setting all resident extensions with: 1",
                                "Error setting resident local alerts with: 0",
                                "Error setting global audit configuration with: 0"}) {
        const auto at = log.find(message);
        // ASSERT stops the test at a missing message, since the slicing below needs a real
        // position.
        ASSERT_NE(at, std::string::npos) << message << "\n" << log;
        const std::size_t start = log.rfind('\n', at) + 1;  // npos + 1 is 0: the first line
        // If the message sits on the last line without a newline, find returns npos. substr then
        // clamps the length and keeps the rest of the log.
        const std::string record = log.substr(start, log.find('\n', at) - start);
        // The whole line is checked, not just the message. It must carry the ERROR level and the
        // ANTIVIRUS tag.
        EXPECT_NE(record.find("ERROR"), std::string::npos) << record;
        EXPECT_NE(record.find("ANTIVIRUS"), std::string::npos) << record;
    }
}

}  // namespace
}  // namespace qx::test::e2e
