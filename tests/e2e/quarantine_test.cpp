// End-to-end cases of --quarantine: the one listing the shipped whitelist grants (healthy,
// failing, malformed and missing agent) and its refusals; through the unrestricted build every
// other listing, the element actions and the automatic management of blocked items, with the
// requests read from the stand-in's journal and the documents compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// OPT 1 asks for every item. --all sends it, and so does --notrestored, whose filtering is done by
// the tool on the answer.
const json kAllItemsRequest = {{"CMD", "CMD_QUARANTINE"}, {"OPT", 1}};
// The healthy stand-in's quarantine: one item.
const json kHealthyItems = json::parse(R"([{"INFODISCARD": "0x5A3F0C21", "FUID": "F00D0001",
    "MALWARE_NAME": "EICAR-Test-File", "PATH": "/home/user/Downloads/eicar.com",
    "DATE": 1700003600, "RESTORED": false}])");
// The one message shared by every listing failure, including --item and --restoreditem; --counters
// has its own message.
const std::string kListingFailed = "Cannot get quarantine data.";
// The message of every failed element action, whichever action it was.
const std::string kActionFailed = "Error on doing quarantine action.";

json quarantineRequest(int operation) { return {{"CMD", "CMD_QUARANTINE"}, {"OPT", operation}}; }

// BLAELEMENT carries whichever identifiers the action keeps. A nullptr element is sent as JSON
// null when none apply.
json elementRequest(int operation, const json& element) {
    return {{"CMD", "CMD_QUARANTINE"}, {"OPT", operation}, {"BLAELEMENT", element}};
}

// In the shipped build, --all prints the agent's answer parsed and printed again, never passed
// through as raw text. rc 17 keeps its code as ConnectionError, while rc 30 becomes 1
// UnknownError, and a truncated array is a ParsingError like no text at all.
TEST(QuarantineCommand, ShippedListingOfAllItems) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<CommandCase> cases = {
        {{"--quarantine", "--all"}, {}, printedText(kHealthyItems), {kAllItemsRequest}},
        // re-serialised: indentation 2, members in byte order, text as the agent wrote it
        {{"--all", "--quarantine"},
         {answerRule(kAllItemsRequest, answerText(R"([{"z":1,"A":"caf\u00e9"},[],{}])"))},
         "[\n  {\n    \"A\": \"caf\xC3\xA9\",\n    \"z\": 1\n  },\n  [],\n  {}\n]\n",
         {kAllItemsRequest}},
        {{"--quarantine", "--all"},
         {answerRule(kAllItemsRequest, answerText("[]"))},
         "[]\n",
         {kAllItemsRequest}},
        {{"--quarantine", "--all"},
         {answerRule(kAllItemsRequest, {{{"rc", 17}}})},
         errorObjectText(17, "ConnectionError", kListingFailed),
         {kAllItemsRequest}},
        {{"--quarantine", "--all"},
         {answerRule(kAllItemsRequest, {{{"rc", 30}}})},
         errorObjectText(1, "UnknownError", kListingFailed),
         {kAllItemsRequest}},
        // The agent succeeding with no text, or with text that is not JSON, gave no listing.
        {{"--quarantine", "--all"},
         {answerRule(kAllItemsRequest, {{{"rc", 0}, {"noResult", true}}})},
         errorObjectText(20, "ParsingError", kListingFailed),
         {kAllItemsRequest}},
        {{"--quarantine", "--all"},
         {answerRule(kAllItemsRequest, answerText("[{\"PATH\": "))},
         errorObjectText(20, "ParsingError", kListingFailed),
         {kAllItemsRequest}},
    };
    // kShipped runs the tool with the shipped whitelist, so only the granted listing can reach the
    // agent.
    expectCommandCases(cases, Build::kShipped);
}

// A missing kit prints the load error and then code 2 DllNotLoaded. A failed initialize prints
// code 6 UninitializedApiCall.
TEST(QuarantineCommand, KitMissingOrNotInitialised) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree missing;
    missing.removeKit();
    EXPECT_EQ(missing.runTool({"--quarantine", "--all"}).out,
              kitLoadErrorText(missing.installDir()) +
                  errorObjectText(2, "DllNotLoaded", kListingFailed));

    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runTool({"--quarantine", "--all"}).out,
              errorObjectText(6, "UninitializedApiCall", kListingFailed));
    // No DoCommandEx call at all: a failed initialize stops the tool before any request is sent.
    EXPECT_TRUE(uninitialised.journalCalls("DoCommandEx").empty());
}

// Only --all is granted; a refused --counters is passed over, every other refusal is final.
TEST(QuarantineCommand, ShippedRefusals) {
    QX_E2E_REQUIRE_ROOT();
    const std::string notAllowed = invalidParametersText("Command is not allowed");
    const std::string invalid = invalidParametersText("Invalid input params.");
    // --counters alone is refused as invalid input, not as "not allowed", and next to --all it is
    // simply ignored. Every other word is "Command is not allowed", even when --all is also
    // present.
    const std::vector<CommandCase> cases = {
        {{"--quarantine"}, {}, invalid, {}},
        {{"--quarantine", "--counters"}, {}, invalid, {}},
        {{"--quarantine", "--counters", "--all"},
         {},
         printedText(kHealthyItems),
         {kAllItemsRequest}},
        {{"--quarantine", "--all", "--removeElement", "--fuid", "F"}, {}, notAllowed, {}},
        {{"--quarantine", "--notrestored"}, {}, notAllowed, {}},
        {{"--quarantine", "--item", "--qid", "Q"}, {}, notAllowed, {}},
        {{"--quarantine", "--removeBlockedElements"}, {}, notAllowed, {}},
        {{"--quarantine", "--blaAutomanagementEnabled", "--set", "bad"}, {}, notAllowed, {}},
        {{"--quarantine", "--blaAutomanagementDelayDays"}, {}, notAllowed, {}},
    };
    expectCommandCases(cases, Build::kShipped);
}

// Runs through the unrestricted build. --notrestored keeps the items whose RESTORED is false or
// absent: 1 and 4 remain, 2 (true) and 3 (null) are dropped. A RESTORED that is a string such as
// "no" turns the whole listing into a ParsingError.
TEST(QuarantineCommand, Listings) {
    QX_E2E_REQUIRE_ROOT();
    const json items = json::parse(R"([{"n": 1, "RESTORED": false}, {"n": 2, "RESTORED": true},
                                       {"n": 3, "RESTORED": null}, {"n": 4}])");
    // --counters sends CMD_GET_STATS_COUNTER with OPT 1. With the default answer it prints
    // QUARANTINE_ITEMS and RESTORED_ITEMS, and its failure uses its own message with the agent's
    // code.
    const json counters = {{"CMD", "CMD_GET_STATS_COUNTER"}, {"OPT", 1}};
    // --item sends the qid unchanged, including its space, as INFODISCARD under OPT 4, and prints
    // the agent's object.
    const json itemRequest = {{"CMD", "CMD_QUARANTINE"}, {"OPT", 4}, {"INFODISCARD", "Q 1"}};
    // --restoreditem wraps the qid in a one-element INFODISCARDLIST under OPT 9. It prints only
    // RESULT OK, not the agent's answer.
    const json restoredItemRequest = {
        {"CMD", "CMD_QUARANTINE"}, {"OPT", 9}, {"INFODISCARDLIST", {"Q 1"}}};
    // Code 4 InvalidParameters with the listing message. It is used when --qid is absent, has no
    // value, is empty or is not valid UTF-8, and in each of these cases nothing is sent.
    const std::string badQid = errorObjectText(4, "InvalidParameters", kListingFailed);
    // Besides the cases above, --restored sends OPT 3, --files OPT 5, --exclusions OPT 7 and
    // --removeexclusions OPT 6. The last prints RESULT OK whatever the agent answers.
    const std::vector<CommandCase> cases = {
        {{"--quarantine", "--counters"},
         {},
         printedText({{"QUARANTINE_ITEMS", 1}, {"RESTORED_ITEMS", 0}}),
         {counters}},
        {{"--quarantine", "--counters"},
         {answerRule(counters, {{{"rc", 12}}})},
         errorObjectText(12, "InvalidState", "Cannot get quarantine counters."),
         {counters}},
        {{"--quarantine", "--notrestored"},
         {answerRule(kAllItemsRequest, answerText(items.dump()))},
         printedText(json::parse(R"([{"n": 1, "RESTORED": false}, {"n": 4}])")),
         {kAllItemsRequest}},
        {{"--quarantine", "--notrestored"},
         {answerRule(kAllItemsRequest, answerText(R"([{"RESTORED": true}])"))},
         "[]\n",
         {kAllItemsRequest}},
        {{"--quarantine", "--notrestored"},
         {answerRule(kAllItemsRequest, answerText(R"([{"RESTORED": "no"}])"))},
         errorObjectText(20, "ParsingError", kListingFailed),
         {kAllItemsRequest}},
        {{"--quarantine", "--restored"},
         {answerRule(quarantineRequest(3), answerText(R"([{"n": 2}])"))},
         printedText(json::parse(R"([{"n": 2}])")),
         {quarantineRequest(3)}},
        {{"--quarantine", "--item", "--qid", "Q 1"},
         {answerRule(itemRequest, answerText(R"({"n": 5})"))},
         printedText({{"n", 5}}),
         {itemRequest}},
        {{"--quarantine", "--files"},
         {answerRule(quarantineRequest(5), answerText(R"(["/q/a"])"))},
         printedText({"/q/a"}),
         {quarantineRequest(5)}},
        // --exclusions is tested before --removeexclusions
        {{"--quarantine", "--removeexclusions", "--exclusions"},
         {answerRule(quarantineRequest(7), answerText(R"(["x"])"))},
         printedText({"x"}),
         {quarantineRequest(7)}},
        {{"--quarantine", "--removeexclusions"},
         {},
         printedText({{"RESULT", "OK"}}),
         {quarantineRequest(6)}},
        {{"--quarantine", "--restoreditem", "--qid", "Q 1"},
         {},
         printedText({{"RESULT", "OK"}}),
         {restoredItemRequest}},
        {{"--quarantine", "--restoreditem", "--qid", "Q 1"},
         {answerRule(restoredItemRequest, {{{"rc", 5}}})},
         errorObjectText(5, "ElementNotFound", kListingFailed),
         {restoredItemRequest}},
        // The single-item listings need an identifier that can be sent.
        {{"--quarantine", "--item"}, {}, badQid, {}},
        {{"--quarantine", "--item", "--qid"}, {}, badQid, {}},
        {{"--quarantine", "--restoreditem", "--qid", ""}, {}, badQid, {}},
        {{"--quarantine", "--item", "--qid", "\xFFQ"}, {}, badQid, {}},
    };
    expectCommandCases(cases, Build::kUnrestricted);
}

// Each action sends one request and keeps different identifiers. --removeElement (15) and
// --reblockElement (18) send only the FUID, --unblockElement (17) sends both, and
// --removeBlockedElements (16) sends null even when ids are given.
TEST(QuarantineCommand, ElementActions) {
    QX_E2E_REQUIRE_ROOT();
    const json both = {{"FUID", "F1"}, {"INFODISCARD", "Q1"}};
    const json fuidOnly = {{"FUID", "F1"}};
    const std::vector<std::string> ids = {"--fuid", "F1", "--qid", "Q1"};
    // Appends both ids to every action, so each case shows which of them the action forwards.
    const auto line = [&ids](const char* action) {
        std::vector<std::string> args = {"--quarantine", action};
        args.insert(args.end(), ids.begin(), ids.end());
        return args;
    };
    // --unblockElement with no ids sends a null element, and with only --qid sends only
    // INFODISCARD. rc 8 keeps its code as AccessDenied with the action message. A FUID that is not
    // valid UTF-8 is refused before anything is sent.
    const std::vector<CommandCase> cases = {
        {line("--removeBlockedElements"), {}, kResultOkText, {elementRequest(16, nullptr)}},
        {line("--removeElement"), {}, kResultOkText, {elementRequest(15, fuidOnly)}},
        {line("--unblockElement"), {}, kResultOkText, {elementRequest(17, both)}},
        {line("--reblockElement"), {}, kResultOkText, {elementRequest(18, fuidOnly)}},
        {{"--quarantine", "--unblockElement"}, {}, kResultOkText, {elementRequest(17, nullptr)}},
        {{"--quarantine", "--unblockElement", "--qid", "Q1"},
         {},
         kResultOkText,
         {elementRequest(17, {{"INFODISCARD", "Q1"}})}},
        // element actions come before the listings
        {{"--quarantine", "--all", "--removeBlockedElements"},
         {},
         kResultOkText,
         {elementRequest(16, nullptr)}},
        {line("--reblockElement"),
         {answerRule({{"CMD", "CMD_QUARANTINE"}}, {{{"rc", 8}}})},
         errorObjectText(8, "AccessDenied", kActionFailed),
         {elementRequest(18, fuidOnly)}},
        {{"--quarantine", "--removeElement", "--fuid", "F\xC3"},
         {},
         invalidParametersText("Value is invalid"),
         {}},
    };
    expectCommandCases(cases, Build::kUnrestricted);
}

// --get reads the setting (21 enabled, 23 days) and wins over --set. --set writes the setting (22,
// 24). The enabled value is matched without regard to case, so tRuE and FALSE work but yes does
// not. Any failing rc becomes 18 InternalError.
TEST(QuarantineCommand, AutomaticManagementOfBlockedItems) {
    QX_E2E_REQUIRE_ROOT();
    // The two failure messages differ by setting, but the code is 18 InternalError for both,
    // whatever rc the agent returned.
    const std::string enabledFailed = "Error on setting bla automanagement enabled.";
    const std::string daysFailed = "Error on setting bla automanagement delay days.";
    const std::string invalid = invalidParametersText("Value is invalid");
    const std::string expected = invalidParametersText("A value is expected");
    const std::string missing = invalidParametersText("Parameters are missing");
    const std::string enabled = "--blaAutomanagementEnabled";
    const std::string days = "--blaAutomanagementDelayDays";
    // Days are read from their leading digits, so 30days gives 30 while days30 is invalid. The
    // result is kept in 32 bits: -1 becomes 4294967295 and 4294967296 wraps to 0.
    // 18446744073709551616, one past the largest 64-bit value, is invalid. --set with no value
    // gives "A value is expected", and neither --get nor --set gives "Parameters are missing".
    const std::vector<CommandCase> cases = {
        {{"--quarantine", enabled, "--get"}, {}, resultText(true), {antivirusRequest(21)}},
        {{"--quarantine", enabled, "--set", "tRuE"}, {}, kResultOkText, {antivirusSet(22, true)}},
        {{"--quarantine", enabled, "--set", "FALSE"}, {}, kResultOkText, {antivirusSet(22, false)}},
        {{"--quarantine", enabled, "--set", "false", "--get"},
         {},
         resultText(true),
         {antivirusRequest(21)}},
        {{"--quarantine", enabled, "--set", "yes"}, {}, invalid, {}},
        {{"--quarantine", enabled, "--set"}, {}, expected, {}},
        {{"--quarantine", enabled}, {}, missing, {}},
        {{"--quarantine", enabled, "--get"},
         {answerRule(antivirusRequest(21), {{{"rc", 17}}})},
         errorObjectText(18, "InternalError", enabledFailed),
         {antivirusRequest(21)}},
        {{"--quarantine", days, "--get"}, {}, resultText(30), {antivirusRequest(23)}},
        {{"--quarantine", days, "--set", "30days"}, {}, kResultOkText, {antivirusSet(24, 30)}},
        {{"--quarantine", days, "--set", "-1"}, {}, kResultOkText, {antivirusSet(24, 4294967295u)}},
        {{"--quarantine", days, "--set", "4294967296"}, {}, kResultOkText, {antivirusSet(24, 0)}},
        {{"--quarantine", days, "--set", "days30"}, {}, invalid, {}},
        {{"--quarantine", days, "--set", "18446744073709551616"}, {}, invalid, {}},
        {{"--quarantine", days, "--set"}, {}, expected, {}},
        {{"--quarantine", days}, {}, missing, {}},
        {{"--quarantine", days, "--set", "7"},
         {answerRule(antivirusRequest(24), {{{"rc", 4}}})},
         errorObjectText(18, "InternalError", daysFailed),
         {antivirusSet(24, 7)}},
    };
    expectCommandCases(cases, Build::kUnrestricted);
}

}  // namespace
}  // namespace qx::test::e2e
