// End-to-end cases of --urlfiltering through qx-tools-unrestricted (the shipped whitelist
// refuses every sub-command): which sub-command decides, each grammar's accepted and refused
// values, the exact requests and whether a result container went with them, the printed
// documents byte for byte, --modify's read, merge and write, the agent failing, missing or
// answering empty or malformed, and the ERROR records of the tool's log.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/expected_documents.h"
#include "e2e/harness.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

// A request as the journal shows it: its exact text and whether a result container went.
using Sent = std::pair<std::string, bool>;

// Sets CMD on whatever members it is given, overwriting any CMD already there, and turns them into
// request text with requestText, so each expected request is compared with the journal byte for
// byte, paired with whether a result container should have gone with it.
Sent urlRequest(json members, bool container) {
    members["CMD"] = "CMD_URL_FILTERING";
    return {requestText(members), container};
}
// A setter sends no container; a reader sends one.
Sent setter(const json& members) { return urlRequest(members, false); }
// A reader's request holds only CMD and the given OPT, so a read that sent any other member, such
// as a user or a value, would fail the comparison.
Sent reader(int operation) { return urlRequest({{"OPT", operation}}, true); }

// Lists the DoCommandEx calls in the order the journal holds them, each as its request text and
// container flag. Callers clear the journal before a run or use a fresh tree, so the list holds
// one run's calls, and comparing whole vectors checks both the order and the count.
std::vector<Sent> sentWithContainers(const ProductTree& tree) {
    std::vector<Sent> sent;
    for (const json& call : tree.journalCalls("DoCommandEx")) {
        sent.emplace_back(call["request"].get<std::string>(), call["container"].get<bool>());
    }
    return sent;
}

// Takes the arguments by value and puts the command word in front, so {"--protection", "--get"}
// runs as {"--urlfiltering", "--protection", "--get"}.
Args urlFiltering(Args args) {
    args.insert(args.begin(), "--urlfiltering");
    return args;
}

// The refusal that --monitor --set and --protection --set print for a bad value; the other
// sub-commands print kInvalidInput for the same kind of fault, as the cases show.
const std::string kInvalidSet = invalidParametersText("Invalid value for set params.");

// One row: the arguments after --urlfiltering, the whole standard output expected, and the
// requests in the order they must reach the agent. An empty list means nothing may be sent.
struct UrlCase {
    Args args;  // after --urlfiltering
    std::string expected;
    std::vector<Sent> requests;
};

// Runs every row on the same tree, so they all share its scenario. The journal is cleared first
// each time, so a row's requests are never mixed with the previous row's. Refusals must also leave
// standard error empty and exit with 0.
void expectUrlCases(ProductTree& tree, const std::vector<UrlCase>& cases) {
    for (const UrlCase& c : cases) {
        tree.clearJournal();
        const RunResult result = tree.runUnrestricted(urlFiltering(c.args));
        // The printed arguments label each failure, since the rows have no names.
        const std::string line = testing::PrintToString(c.args);
        EXPECT_EQ(result.out, c.expected) << line;
        EXPECT_EQ(result.err, "") << line;
        EXPECT_EQ(result.exitCode, 0) << line;
        EXPECT_EQ(sentWithContainers(tree), c.requests) << line;
    }
}

// The healthy agent's answers to every reader, with values worth printing.
json readerAnswers() {
    // A rule that matches one CMD_URL_FILTERING operation by its OPT and answers it once with the
    // given JSON.
    const auto answering = [](int operation, const json& answer) {
        return json{{"match", {{"CMD", "CMD_URL_FILTERING"}, {"OPT", operation}}},
                    {"answers", {{{"json", answer}}}}};
    };
    // The list answers keep their order and their duplicate when printed, and the floating PHISING
    // entry comes back as an unsigned integer, which the --deactivatedintervals row of switchCases
    // expects.
    return {{"useDefaults", true},
            {"requests",
             {answering(1, {{"RESULT_VALUE", false}}),
              answering(3, {{"RESULT_VALUE", {{"bob", false}, {"alice", true}}}}),
              answering(27, {{"RESULT_VALUE", true}}),
              answering(8, {{"RESULT_VALUE", {"b.example", "a.example", "b.example"}}}),
              answering(10, {{"RESULT_VALUE", {{"alice", {"w.example"}}, {"bob", json::array()}}}}),
              answering(13, {{"RESULT_VALUE", {{"eve", {"x.example"}}}}}),
              answering(16, {{"RESULT_VALUE", {{"carol", true}}}}),
              answering(19, {{"PHISING", {4294967295.0}}, {"MALWARE", {3, 1}}}),
              answering(21, {{"RESULT_VALUE", {{"games", {{"log", false}, {"block", true}}}}}}),
              answering(23, {{"RESULT_VALUE", {{"mon", {{"08:00", "12:00"}}}}}}),
              answering(25, {{"RESULT_VALUE", {{"alice", {{"adult", {{"blocked", 3}}}}}}}})}}};
}

// Only "TRUE" and "false" are accepted as status values; "True" and "yes" are refused. For
// --monitor --config, each element without a colon is refused with its own kInvalidSet, so
// "a:1,b,c" prints it twice, and nothing is sent. Elements with a colon always pass: "a:-3" and
// "d:1" give true, while "b:x" and "c:4294967296" give false.
std::vector<UrlCase> switchCases() {
    return {
        {{}, kInvalidInput, {}},
        {{"--monitor", "--set", "--status", "TRUE"},
         kResultOkText,
         {setter({{"OPT", 28}, {"VALUE", true}})}},
        {{"--monitor", "--status", "false", "--set"},
         kResultOkText,
         {setter({{"OPT", 28}, {"VALUE", false}})}},
        {{"--monitor", "--set", "--status", "yes"}, kInvalidSet, {}},
        {{"--monitor", "--set", "--status", "True"}, kInvalidSet, {}},
        {{"--monitor", "--set", "--status"}, kInvalidInput, {}},
        {{"--monitor", "--set"}, kInvalidInput, {}},
        {{"--monitor"}, kInvalidInput, {}},
        {{"--monitor", "--get"}, kInvalidInput, {}},
        {{"--monitor", "--get", "--status"}, resultText(true), {reader(27)}},
        {{"--monitor", "--get", "--config"},
         resultText({{"alice", true}, {"bob", false}}),
         {reader(3)}},
        // --get wins over --set, and --config over --status.
        {{"--monitor", "--get", "--set", "--config", "a:1", "--status", "TRUE"},
         resultText({{"alice", true}, {"bob", false}}),
         {reader(3)}},
        {{"--monitor", "--set", "--status", "TRUE", "--config", "alice:1,bob:0,alice:07"},
         kResultOkText,
         {setter({{"OPT", 4}, {"VALUE", {{"alice", true}, {"bob", false}}}})}},
        {{"--monitor", "--set", "--config", "a:-3,b:x,c:4294967296,d:1"},
         kResultOkText,
         {setter({{"OPT", 4}, {"VALUE", {{"a", true}, {"b", false}, {"c", false}, {"d", true}}}})}},
        {{"--monitor", "--set", "--config", ""},
         kResultOkText,
         {setter({{"OPT", 4}, {"VALUE", json::object()}})}},
        // Every malformed element is reported, and then nothing is sent.
        {{"--monitor", "--set", "--config", "a:1,b,c:0"}, kInvalidSet, {}},
        {{"--monitor", "--set", "--config", "a:1,b,c"}, kInvalidSet + kInvalidSet, {}},
        {{"--monitor", "--set", "--config"}, kInvalidInput, {}},
        {{"--protection", "--get", "--set", "TRUE"}, resultText(false), {reader(1)}},
        {{"--protection", "--set", "TRUE"}, kResultOkText, {setter({{"OPT", 2}, {"VALUE", true}})}},
        {{"--protection", "--set", "false"},
         kResultOkText,
         {setter({{"OPT", 2}, {"VALUE", false}})}},
        {{"--protection", "--set", "True"}, kInvalidSet, {}},
        {{"--protection", "--set"}, kInvalidInput, {}},
        {{"--protection", "--status", "TRUE"}, kInvalidInput, {}},
        // The first sub-option in the family's order decides, wherever it stands.
        {{"--categories", "--get", "--monitor", "--status"}, resultText(true), {reader(27)}},
        {{"--deactivatedintervals", "--categories", "--get"},
         resultText({{"MALWARE", {3, 1}}, {"PHISING", {4294967295u}}}),
         {reader(19)}},
        {{"--malwarecounters", "--protection", "--get"}, resultText(false), {reader(1)}},
    };
}

// The three-way split of the rows that RowGroups<3> and rowsOfGroup carry out is what each
// instance of the test below runs.
class UrlFilteringSwitches : public RowGroups<3> {};

// Each instance runs its share of switchCases on a tree whose agent gives the answers of
// readerAnswers, so the reads print the values listed there.
TEST_P(UrlFilteringSwitches, TheSubCommandThatDecides) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario(readerAnswers());
    expectUrlCases(tree, rowsOfGroup(switchCases()));
}

INSTANTIATE_TEST_SUITE_P(Groups, UrlFilteringSwitches, UrlFilteringSwitches::groups());

// A bar-separated list keeps empty pieces in the middle and drops one at the end: "x||y|" sends
// ["x", "", "y"], and "" sends an empty array. The monitor lists need both --user and --urls, but
// either may be empty. For --unconfiguredcategories an element without a colon is dropped
// silently: "alice:1,bob,carol:0" sends only alice and carol.
TEST(UrlFilteringCommand, UrlListsAndUnconfiguredCategories) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario(readerAnswers());
    expectUrlCases(
        tree,
        {
            {{"--malwareurlwhitelist", "--get"},
             resultText({"b.example", "a.example", "b.example"}),
             {reader(8)}},
            {{"--malwareurlwhitelist", "--set", "x||y|"},
             kResultOkText,
             {setter({{"OPT", 9}, {"VALUE", {"x", "", "y"}}})}},
            {{"--malwareurlwhitelist", "--set", ""},
             kResultOkText,
             {setter({{"OPT", 9}, {"VALUE", json::array()}})}},
            {{"--malwareurlwhitelist", "--set"}, kInvalidInput, {}},
            {{"--malwareurlwhitelist"}, kInvalidInput, {}},
            // Every user's lists are shown, whatever --user says.
            {{"--monitorurlwhitelist", "--get", "--user", "bob"},
             resultText({{"alice", {"w.example"}}, {"bob", json::array()}}),
             {reader(10)}},
            {{"--monitorurlblacklist", "--get"},
             resultText({{"eve", {"x.example"}}}),
             {reader(13)}},
            {{"--monitorurlwhitelist", "--set", "--urls", "a|b", "--user", "alice"},
             kResultOkText,
             {setter({{"OPT", 12}, {"USER", "alice"}, {"LIST", {"a", "b"}}})}},
            {{"--monitorurlblacklist", "--set", "--user", "", "--urls", ""},
             kResultOkText,
             {setter({{"OPT", 15}, {"USER", ""}, {"LIST", json::array()}})}},
            {{"--monitorurlwhitelist", "--set", "--urls", "a"}, kInvalidInput, {}},
            {{"--monitorurlblacklist", "--set", "--user", "u", "--urls"}, kInvalidInput, {}},
            {{"--monitorurlblacklist", "--user", "u", "--urls", "a"}, kInvalidInput, {}},
            {{"--unconfiguredcategories", "--get"}, resultText({{"carol", true}}), {reader(16)}},
            {{"--unconfiguredcategories", "--set", "alice:1,bob,carol:0"},
             kResultOkText,
             {setter({{"OPT", 17}, {"VALUE", {{"alice", true}, {"carol", false}}}})}},
            {{"--unconfiguredcategories", "--set"}, kInvalidInput, {}},
        });
}

// Only a lowercase "true" is true: "block-TRUE" gives false. A category with no colon is kept as
// an empty object and every category after it is dropped. A change without a dash refuses the
// whole value. --categories accepts only the exact keys MALWARE and PHISING, always sends both,
// and reads "x" as 0 and "-1" as 4294967295. In intervals a bad pair is reported but its category
// stays, while a category with no colon is reported and ends the list.
TEST(UrlFilteringCommand, CategoryActionsCategoriesAndIntervals) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario(readerAnswers());
    expectUrlCases(
        tree,
        {
            {{"--categoryactions", "--get", "--set", "a:b-true"},
             resultText({{"games", {{"block", true}, {"log", false}}}}),
             {reader(21)}},
            {{"--categoryactions", "--set", "adult:block-true,log-false|games:block-TRUE"},
             kResultOkText,
             {setter({{"OPT", 22},
                      {"VALUE",
                       {{"adult", {{"block", true}, {"log", false}}},
                        {"games", {{"block", false}}}}}})}},
            {{"--categoryactions", "--set", "adult:block-true|games|news:block-true"},
             kResultOkText,
             {setter({{"OPT", 22},
                      {"VALUE", {{"adult", {{"block", true}}}, {"games", json::object()}}}})}},
            {{"--categoryactions", "--set", "games:"},
             kResultOkText,
             {setter({{"OPT", 22}, {"VALUE", {{"games", json::object()}}}})}},
            // With --set and --modify, --set's value replaces the agent's map: nothing is read.
            {{"--categoryactions", "--modify", "x:y-true", "--set", "a:b-true"},
             kResultOkText,
             {setter({{"OPT", 22}, {"VALUE", {{"a", {{"b", true}}}}}})}},
            // A refused piece sends nothing; each one is reported.
            {{"--categoryactions", "--set", "adult:block-true,log|games:block-true"},
             kInvalidInput,
             {}},
            {{"--categoryactions", "--modify", "a:x|b:y"}, kInvalidInput + kInvalidInput, {}},
            {{"--categoryactions", "--set"}, kInvalidInput, {}},
            {{"--categoryactions", "--modify"}, kInvalidInput, {}},
            {{"--categoryactions"}, kInvalidInput, {}},
            {{"--categories", "--set", "MALWARE:1,2|PHISING:3"},
             kResultOkText,
             {setter({{"OPT", 20}, {"MALWARE", {1, 2}}, {"PHISING", {3}}})}},
            {{"--categories", "--set", "MALWARE:x,-1"},
             kResultOkText,
             {setter({{"OPT", 20}, {"MALWARE", {0, 4294967295u}}, {"PHISING", json::array()}})}},
            // Refused keys are reported, and what was read is sent all the same.
            {{"--categories", "--set", "PHISHING:3"},
             kInvalidInput + kResultOkText,
             {setter({{"OPT", 20}, {"MALWARE", json::array()}, {"PHISING", json::array()}})}},
            {{"--categories", "--set", "malware:1|PHISING:2|X:1"},
             kInvalidInput + kInvalidInput + kResultOkText,
             {setter({{"OPT", 20}, {"MALWARE", json::array()}, {"PHISING", {2}}})}},
            {{"--categories"}, kInvalidInput, {}},
            {{"--deactivatedintervals", "--get"},
             resultText({{"mon", {{"08:00", "12:00"}}}}),
             {reader(23)}},
            {{"--deactivatedintervals", "--set", "mon:08:00-12:00,14:00-18:00|sat:00:00-23:59"},
             kResultOkText,
             {setter({{"OPT", 24},
                      {"VALUE",
                       {{"mon", {{"08:00", "12:00"}, {"14:00", "18:00"}}},
                        {"sat", {{"00:00", "23:59"}}}}}})}},
            {{"--deactivatedintervals", "--set", "a:1-2,3|b:4-5"},
             kInvalidInput + kResultOkText,
             {setter({{"OPT", 24}, {"VALUE", {{"a", {{"1", "2"}}}, {"b", {{"4", "5"}}}}}})}},
            {{"--deactivatedintervals", "--set", "a:1-2|b|c:3-4"},
             kInvalidInput + kResultOkText,
             {setter({{"OPT", 24}, {"VALUE", {{"a", {{"1", "2"}}}}}})}},
            {{"--deactivatedintervals", "--set"}, kInvalidInput, {}},
        });
}

// The agent's category actions read, merged and written back; a read that gives nothing to
// merge into writes nothing.
TEST(UrlFilteringCommand, ModifyReadsMergesAndWritesBack) {
    // Each agent below answers only the two operations of --categoryactions, and the run's
    // printout and requests show how the read's answer is merged with the value and written back.
    QX_E2E_REQUIRE_ROOT();
    const json current = {{"games", {{"block", true}}}, {"adult", {{"log", true}}}};
    // The read rule returns readAnswer; the write rule answers with writeRc and no result, so a
    // failed write still shows what was sent.
    const auto agentWith = [](const json& readAnswer, int writeRc = 0) {
        json readRule = {{"match", {{"CMD", "CMD_URL_FILTERING"}, {"OPT", 21}}},
                         {"answers", {readAnswer}}};
        json writeRule = {{"match", {{"CMD", "CMD_URL_FILTERING"}, {"OPT", 22}}},
                          {"answers", {{{"rc", writeRc}, {"noResult", true}}}}};
        return json{{"requests", {readRule, writeRule}}};
    };
    // Each change is merged action by action into the agent's map. With
    // "adult:block-true|news:log-false", adult keeps log and gains block, news is added and games
    // is untouched. When the write's code is 17, FAILED is printed but the merged map is still
    // written.
    const struct {
        json agent;
        std::string value;
        std::string expected;
        json written;  // null: nothing is written
    } cases[] = {
        {agentWith({{"json", {{"RESULT_VALUE", current}}}}),
         "adult:block-true|news:log-false",
         kResultOkText,
         {{"adult", {{"block", true}, {"log", true}}},
          {"games", {{"block", true}}},
          {"news", {{"log", false}}}}},
        {agentWith({{"json", {{"RESULT_VALUE", current}}}}),
         "games:block-false,x-true",
         kResultOkText,
         {{"adult", {{"log", true}}}, {"games", {{"block", false}, {"x", true}}}}},
        // An empty change leaves the agent's map as it was.
        {agentWith({{"json", {{"RESULT_VALUE", current}}}}), "games:", kResultOkText, current},
        {agentWith({{"json", {{"RESULT_VALUE", json::object()}}}}),
         "a:b-true",
         kResultOkText,
         {{"a", {{"b", true}}}}},
        {agentWith({{"json", {{"RESULT_VALUE", current}}}}, 17),
         "a:b-true",
         kResultFailedText,
         {{"a", {{"b", true}}}, {"adult", {{"log", true}}}, {"games", {{"block", true}}}}},
        // Nothing is written after a failed, empty, foreign or malformed read.
        {agentWith({{"rc", 17}}), "a:b-true", kResultFailedText, nullptr},
        {agentWith({{"answer", ""}}), "a:b-true", kResultFailedText, nullptr},
        {agentWith({{"answer", "[1]"}}), "a:b-true", kResultFailedText, nullptr},
        {agentWith({{"json", {{"VALUE", current}}}}), "a:b-true", kResultFailedText, nullptr},
        {agentWith({{"json", {{"RESULT_VALUE", {{"a", 1}}}}}}), "a:b-true", kResultFailedText,
         nullptr},
    };
    // A fresh tree for each case gives each run its own agent and an empty journal.
    for (const auto& c : cases) {
        ProductTree tree;
        tree.setScenario(c.agent);
        const RunResult result =
            tree.runUnrestricted({"--urlfiltering", "--categoryactions", "--modify", c.value});
        EXPECT_EQ(result.out, c.expected) << c.value << " " << c.agent;
        // The read always goes first, even when it fails or gives nothing to merge into.
        std::vector<Sent> expected = {reader(21)};
        if (!c.written.is_null()) {
            expected.push_back(setter({{"OPT", 22}, {"VALUE", c.written}}));
        }
        EXPECT_EQ(sentWithContainers(tree), expected) << c.value << " " << c.agent;
    }
}

// The 30 days before now, computed here apart from the tool: day keys from the calendar,
// bounds by whole days since 1970.
json expectedDateFilters(std::time_t now) {
    // Thirty entries, newest first: day 0 is now itself, each earlier one is 86400 seconds back,
    // and each is keyed by its UTC calendar date.
    json filters = json::array();
    for (int day = 0; day < 30; ++day) {
        const std::time_t t = now - day * 86400;
        std::tm fields{};
        gmtime_r(&t, &fields);
        // Sixteen bytes hold the ten characters of a date with a four-digit year and the
        // terminating zero.
        char key[16];
        std::strftime(key, sizeof(key), "%Y-%m-%d", &fields);
        // Rounds down to the day's first second and ends at its last. For t = 90000, SINCE is
        // 86400 and TO is 172799.
        const std::uint64_t since = static_cast<std::uint64_t>(t - t % 86400);
        filters.push_back({{key, {{"SINCE", since}, {"TO", since + 86399}}}});
    }
    return filters;
}

// Both counters share one request shape: OPT, the user given, and thirty date filters.
TEST(UrlFilteringCommand, CountersSendTheUserAndThirtyDaysAndPrintThreeLevels) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario(readerAnswers());
    // operation is the OPT expected. The --malwarecounters row shows that its --set and value
    // change nothing and that an empty user is still sent.
    const struct {
        Args args;
        int operation;
        std::string user;
        std::string expected;
    } cases[] = {
        {{"--categorycounters", "--user", "alice", "--get"},
         25,
         "alice",
         resultText({{"alice", {{"adult", {{"blocked", 3}}}}}})},
        {{"--malwarecounters", "--set", "x", "--user", ""}, 29, "", resultText(json::object())},
    };
    for (const auto& c : cases) {
        tree.clearJournal();
        // The two clock readings around the run bound the time the tool used for its filters.
        const std::time_t before = std::time(nullptr);
        const RunResult result = tree.runUnrestricted(urlFiltering(c.args));
        const std::time_t after = std::time(nullptr);
        EXPECT_EQ(result.out, c.expected) << c.user;
        const std::vector<Sent> sent = sentWithContainers(tree);
        ASSERT_EQ(sent.size(), 1u);
        // A counters read goes with a result container, like every other read.
        EXPECT_TRUE(sent[0].second);
        // A run across midnight UTC may take either day.
        const auto expectedAt = [&](std::time_t now) {
            return urlRequest({{"OPT", c.operation},
                               {"USER", c.user},
                               {"DATEFILTERS", expectedDateFilters(now)}},
                              true)
                .first;
        };
        // Matching either reading is enough: a run that crosses a UTC midnight computes its days
        // from one of them.
        EXPECT_TRUE(sent[0].first == expectedAt(before) || sent[0].first == expectedAt(after))
            << sent[0].first;
    }
    // A --user without a value, or no --user at all, is refused before anything is sent.
    expectUrlCases(tree, {
                             {{"--categorycounters", "--user"}, kInvalidInput, {}},
                             {{"--malwarecounters"}, kInvalidInput, {}},
                         });
}

// The shipped tool refuses every sub-command before anything reaches the agent.
TEST(UrlFilteringCommand, TheShippedWhitelistRefusesEverySubCommand) {
    // Every one of the eleven sub-commands, given --get and a user, prints the whitelist's refusal
    // text.
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    for (const char* subOption :
         {"--monitor", "--protection", "--malwareurlwhitelist", "--monitorurlwhitelist",
          "--categorycounters", "--malwarecounters", "--monitorurlblacklist",
          "--unconfiguredcategories", "--categoryactions", "--categories",
          "--deactivatedintervals"}) {
        const RunResult result =
            tree.runTool({"--urlfiltering", subOption, "--get", "--user", "u"});
        EXPECT_EQ(result.out, invalidParametersText("Command is not allowed")) << subOption;
    }
    // The journal is never cleared here, so this one check covers all eleven runs.
    EXPECT_TRUE(tree.journalCalls("DoCommandEx").empty());
}

// A value that is not UTF-8 could not travel in a request: it is refused with the
// sub-command's usual text and nothing is sent.
TEST(UrlFilteringCommand, ValuesThatAreNotUtf8AreRefusedBeforeSending) {
    // The text printed follows the sub-command: --monitor --config prints kInvalidSet and the
    // others print kInvalidInput. A user name that is not UTF-8 is refused as well, even by a
    // counters read.
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    expectUrlCases(tree,
                   {
                       {{"--monitor", "--set", "--config", "a\xff:1"}, kInvalidSet, {}},
                       {{"--malwareurlwhitelist", "--set", "a|\xc3"}, kInvalidInput, {}},
                       {{"--monitorurlwhitelist", "--set", "--user", "\xff", "--urls", "a"},
                        kInvalidInput,
                        {}},
                       {{"--monitorurlblacklist", "--set", "--user", "u", "--urls", "\xed\xa0\x80"},
                        kInvalidInput,
                        {}},
                       {{"--unconfiguredcategories", "--set", "\xff:1"}, kInvalidInput, {}},
                       {{"--categoryactions", "--modify", "\xc0\xaf:a-true"}, kInvalidInput, {}},
                       {{"--categories", "--set", "MALWARE:1|\xff:2"}, kInvalidInput, {}},
                       {{"--deactivatedintervals", "--set", "a:\xff-1"}, kInvalidInput, {}},
                       {{"--categorycounters", "--user", "\xff"}, kInvalidInput, {}},
                       // Valid UTF-8 beyond ASCII goes through unchanged.
                       {{"--unconfiguredcategories", "--set", "jos\xc3\xa9:1"},
                        kResultOkText,
                        {setter({{"OPT", 17}, {"VALUE", {{"jos\xc3\xa9", true}}}})}},
                   });
}

// One command line per operation, and the ERROR text it logs when the agent refuses it
// (none for the three status reads).
struct Operation {
    // The arguments after --urlfiltering that give one operation.
    Args args;
    // The text that must follow a bracketed tag in the ERROR record, compared as it stands, so two
    // operations may share one text. nullptr marks the reads that log no ERROR.
    const char* errorText;
};

// The list names every operation once, and both the refusal and the missing-kit tests run all of
// it.
const std::vector<Operation> kOperations = {
    {{"--monitor", "--set", "--status", "TRUE"}, "Error changing url monitor status"},
    {{"--monitor", "--set", "--config", "a:1"}, "Error changing url monitor config"},
    {{"--protection", "--set", "TRUE"}, "Error changing url protection status"},
    {{"--protection", "--get"}, nullptr},
    {{"--monitor", "--get", "--config"}, nullptr},
    {{"--monitor", "--get", "--status"}, nullptr},
    {{"--malwareurlwhitelist", "--set", "x"}, "Error changing url malware whitelist"},
    {{"--malwareurlwhitelist", "--get"}, "Error getting url malware whitelist"},
    {{"--monitorurlwhitelist", "--set", "--user", "u", "--urls", "x"},
     "Error changing url malware whitelist"},
    {{"--monitorurlblacklist", "--set", "--user", "u", "--urls", "x"},
     "Error changing url malware blacklist"},
    {{"--monitorurlwhitelist", "--get"}, "Error getting url malware whitelist"},
    {{"--monitorurlblacklist", "--get"}, "Error getting url malware blacklist"},
    {{"--unconfiguredcategories", "--get"}, "Error getting unconfigured categories"},
    {{"--unconfiguredcategories", "--set", "a:1"}, "Error setting unconfigured categories"},
    {{"--categoryactions", "--get"}, "Error getting category actions"},
    {{"--categoryactions", "--set", "a:b-true"}, "Error setting category actions"},
    {{"--categoryactions", "--modify", "a:b-true"}, "Error getting category actions"},
    {{"--categories", "--get"}, "Error getting categories"},
    {{"--categories", "--set", "MALWARE:1"}, "Error setting unconfigured categories"},
    {{"--deactivatedintervals", "--get"}, "Error getting deactivated intervals"},
    {{"--deactivatedintervals", "--set", "a:1-2"}, "Error setting deactivated intervals"},
    {{"--categorycounters", "--user", "u"}, "Error getting category counters"},
    {{"--malwarecounters", "--user", "u"}, "Error getting malware counters"},
};

// The log lines a run added to the tool's log.
std::string newLogLines(const ProductTree& tree, std::size_t& seen) {
    // Reads the whole log and returns only the bytes past seen, then moves seen to the end. If
    // seen is 100 and the log is now 160 bytes long, the last 60 bytes are returned and seen
    // becomes 160. std::min makes a log shorter than seen give an empty string instead of
    // throwing.
    const std::string log = readFile(tree.dataDir() + "/log/qx-tool-support.log");
    const std::string added = log.substr(std::min(seen, log.size()));
    seen = log.size();
    return added;
}

// An agent that refuses every request.
class UrlFilteringRefusals : public RowGroups<3> {};

// Every CMD_URL_FILTERING request is refused with code 17 and the answer "{}", and the tree is
// kept from run to run, so newLogLines must separate each run's records.
TEST_P(UrlFilteringRefusals, PrintFailedAndLogTheOperationsText) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.answerRequests({{"CMD", "CMD_URL_FILTERING"}}, {{{"rc", 17}, {"answer", "{}"}}});
    std::size_t seen = 0;
    for (const Operation& operation : rowsOfGroup(kOperations)) {
        Args args = urlFiltering(operation.args);
        // --file_traces is needed for the run to write the records looked for below.
        args.push_back("--file_traces");
        const RunResult result = tree.runUnrestricted(args);
        const std::string line = testing::PrintToString(operation.args);
        EXPECT_EQ(result.out, kResultFailedText) << line;
        const std::string log = newLogLines(tree, seen);
        // A status read must print FAILED but leave no ERROR record of its own.
        if (operation.errorText == nullptr) {
            EXPECT_EQ(log.find(" ERROR "), std::string::npos) << line << log;
            continue;
        }
        // Anchoring on "] " before the text and " (" after it matches the text as a whole record
        // message and not as a piece of a longer one.
        const std::size_t at = log.find(std::string("] ") + operation.errorText + " (");
        ASSERT_NE(at, std::string::npos) << line << log;
        // When the record is on the log's first line, rfind gives npos and adding one makes the
        // start 0. The 200 bytes are enough to reach the level and the area tag.
        const std::string record = log.substr(log.rfind('\n', at) + 1, 200);
        EXPECT_NE(record.find("ERROR"), std::string::npos) << record;
        EXPECT_NE(record.find("KVELQXTOOLS_AREA_URLFILTERING"), std::string::npos) << record;
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, UrlFilteringRefusals, UrlFilteringRefusals::groups());

// The same tree serves every operation; it has no kit from the start.
TEST(UrlFilteringCommand, AMissingKitPrintsFailed) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.removeKit();
    for (const Operation& operation : kOperations) {
        const RunResult result = tree.runUnrestricted(urlFiltering(operation.args));
        const std::string line = testing::PrintToString(operation.args);
        // rfind with position 0 only matches at the start, so this checks that the output begins
        // with the load error.
        EXPECT_EQ(result.out.rfind("Error cargar qxdk: ", 0), 0u) << line << result.out;
        // The rest after the first line must be exactly FAILED. If there were no newline, npos
        // plus one would compare the whole output and fail.
        EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), kResultFailedText) << line;
    }
}

// An initialise that returns 1 makes every operation print FAILED.
TEST(UrlFilteringCommand, AnUninitialisedKitPrintsFailedAndIsSentNothing) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario({{"initialize", {{"rc", 1}}}});
    for (const Operation& operation : kOperations) {
        EXPECT_EQ(tree.runUnrestricted(urlFiltering(operation.args)).out, kResultFailedText)
            << testing::PrintToString(operation.args);
    }
    // Checked once after every run, so no operation sent a single request.
    EXPECT_TRUE(tree.journalCalls("DoCommandEx").empty());
}

// One command line per read, and what it prints for an answer without a usable value.
struct Read {
    // The arguments after --urlfiltering for one read.
    Args args;
    // What the read prints when the answer carries no usable value. It is FAILED only for the
    // --monitor status read.
    std::string withoutValue;
};

// --protection prints false and --categories prints both keys with empty lists; the other reads
// print an empty map or list.
std::vector<Read> reads() {
    const json emptyMap = json::object();
    return {
        {{"--protection", "--get"}, resultText(false)},
        {{"--monitor", "--get", "--config"}, resultText(emptyMap)},
        {{"--monitor", "--get", "--status"}, kResultFailedText},
        {{"--malwareurlwhitelist", "--get"}, resultText(json::array())},
        {{"--monitorurlwhitelist", "--get"}, resultText(emptyMap)},
        {{"--monitorurlblacklist", "--get"}, resultText(emptyMap)},
        {{"--unconfiguredcategories", "--get"}, resultText(emptyMap)},
        {{"--categoryactions", "--get"}, resultText(emptyMap)},
        {{"--categories", "--get"},
         resultText({{"MALWARE", json::array()}, {"PHISING", json::array()}})},
        {{"--deactivatedintervals", "--get"}, resultText(emptyMap)},
        {{"--categorycounters", "--user", "u"}, resultText(emptyMap)},
        {{"--malwarecounters", "--user", "u"}, resultText(emptyMap)},
    };
}

// Every read against an agent that always gives `answer`: the value-less document when
// `usable`, "FAILED" otherwise.
void expectReadsAnswered(const std::string& answer, bool usable) {
    // One tree answers every read of the list with the same text, and usable chooses between the
    // read's value-less printout and FAILED.
    ProductTree tree;
    tree.answerRequests({{"CMD", "CMD_URL_FILTERING"}}, answerText(answer));
    for (const Read& read : reads()) {
        EXPECT_EQ(tree.runUnrestricted(urlFiltering(read.args)).out,
                  usable ? read.withoutValue : kResultFailedText)
            << testing::PrintToString(read.args) << " answered " << answer;
    }
}

// An answer with no text at all counts as usable.
TEST(UrlFilteringCommand, AnEmptyAnswerPrintsTheEmptyValue) {
    QX_E2E_REQUIRE_ROOT();
    expectReadsAnswered("", true);
}

// A JSON answer that is not an object is usable too, and gives each read its empty value.
TEST(UrlFilteringCommand, AnAnswerThatIsNotAnObjectPrintsTheEmptyValue) {
    QX_E2E_REQUIRE_ROOT();
    expectReadsAnswered("[1]", true);
}

// Text that does not parse as JSON is not usable, and every read prints FAILED.
TEST(UrlFilteringCommand, AnAnswerThatIsNotJsonPrintsFailed) {
    QX_E2E_REQUIRE_ROOT();
    expectReadsAnswered("{\"RESULT_VALUE\": ", false);
}

// Every member the reads look at, of a type none accepts.
TEST(UrlFilteringCommand, AnswerMembersOfTheWrongShapePrintFailed) {
    // Each read fails on the one member it looks at, since every one is a string here.
    QX_E2E_REQUIRE_ROOT();
    expectReadsAnswered(R"({"RESULT_VALUE": "x", "MALWARE": "x", "PHISING": "x"})", false);
}

// MALWARE is valid, so only PHISING's -1.0 makes --categories fail, while the counters fail on
// 1e20 three levels down. In readerAnswers, 4294967295.0 was accepted.
TEST(UrlFilteringCommand, NumbersBeyondThirtyTwoBitsPrintFailed) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    // One answer carries every member, so each read meets only the value it looks at.
    tree.answerRequests({{"CMD", "CMD_URL_FILTERING"}},
                        answerText(R"({"RESULT_VALUE": {"a": {"b": {"c": 1e20}}},
                                       "MALWARE": [1], "PHISING": [-1.0]})"));
    for (const Args& args :
         {Args{"--categories", "--get"}, Args{"--categorycounters", "--user", "u"},
          Args{"--malwarecounters", "--user", "u"}}) {
        EXPECT_EQ(tree.runUnrestricted(urlFiltering(args)).out, kResultFailedText)
            << testing::PrintToString(args);
    }
}

// Refused values are logged as the dispatcher's; the status reads trace their entry and exit
// with the user-interface module.
TEST(UrlFilteringCommand, LogRecordsOfRefusedValuesAndStatusReads) {
    // Both runs write to the same log, which is read once afterwards.
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.runUnrestricted({"--urlfiltering", "--categoryactions", "--set",
                          "adult:block-true,log|games:block-true", "--file_traces"});
    tree.runUnrestricted({"--urlfiltering", "--protection", "--get", "--file_traces"});
    const std::string log = readFile(tree.dataDir() + "/log/qx-tool-support.log");
    // Returns the whole line that holds the text's first match, or an empty string when it is
    // absent, so the checks that follow then fail and show the log.
    const auto recordWith = [&](const std::string& text) {
        const std::size_t at = log.find(text);
        if (at == std::string::npos) {
            return std::string();
        }
        // On the first line rfind gives npos, and adding one starts the record at 0. With no
        // newline after the match, find gives npos and the substring runs to the end of the log.
        const std::size_t start = log.rfind('\n', at) + 1;
        return log.substr(start, log.find('\n', at) - start);
    };
    // The refused change "log" is logged with the QX_TOOLS area tag and [process], not with the
    // URL-filtering area.
    const std::string refused = recordWith("Invalid input param: 'log'");
    EXPECT_NE(refused.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(refused.find("KVELQXTOOLS_AREA_QX_TOOLS"), std::string::npos) << refused;
    EXPECT_NE(refused.find("[process]"), std::string::npos) << refused;
    // The protection read writes an ENTER and an EXIT record, each at DEBUG with the
    // user-interface area tag.
    for (const char* text : {"[showUrlFilteringProtectionStatus] ENTER (",
                             "[showUrlFilteringProtectionStatus] EXIT ("}) {
        const std::string record = recordWith(text);
        EXPECT_NE(record.find("DEBUG [KVELQXTOOLS_AREA_USERINTERFACE]"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace qx::test::e2e
