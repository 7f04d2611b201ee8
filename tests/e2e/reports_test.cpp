// End-to-end cases of --report and --statistics: the request each command line sends, the
// listing's precedence and filters, the printed answers and failures, and --report --clear with
// the management agent's marker file bound into the run's namespace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "testsupport/temp_dir.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// The marker's path is fixed: every run binds a folder of its tree there (or at the agent's
// folder above it), so the host's own marker is never touched.
constexpr const char* kAgentFolder = "/usr/local/management-agent";
// The etc folder under kAgentFolder, where the marker lives. A run binds either this folder or the
// whole agent folder.
constexpr const char* kMarkerFolder = "/usr/local/management-agent/etc";
constexpr const char* kMarkerName = "marker_storage.dat";

// A report answer as an agent may write it: members out of order, a repeated key, non-ASCII
// text, escapes and numbers of every kind.
const std::string kReportsAnswer =
    "[{\"PATH\": \"/home/ana/Descargas/\\u00e9t\\u00e9.exe\", \"EVENT_ID\": 7, \"DATE\": "
    "1700003600, \"SCORE\": 0.75, \"ACTION\": \"QUARANTINED\", \"ACTION\": \"DELETED\", "
    "\"MALWARE_NAME\": \"Troj\\/\\\"Gen\\\"\\tA\", \"ITEMS\": [{\"z\": null, \"a\": -3}, []]},"
    " {\"EVENT_ID\": 18446744073709551615, \"USER\": \"jos\xc3\xa9\", \"RATIO\": 1e-7}]";

// Every listing starts at index 0 and asks for up to 4294967295 results. REPORT_TYPE is 1 for
// --showall, 2 for --showdetections and 4 for --showquarantine.
json listingRequest(int reportType) {
    return {{"CMD", "CMD_GET_REPORTS"},
            {"OPT", 1},
            {"REPORT_TYPE", reportType},
            {"BEGINFROMREPORTINDEX", 0},
            {"MAXRESULTRETURNED", 4294967295u}};
}

// Takes the request by value and adds or overwrites each member, so a filter is the base request
// plus its keys.
json withMembers(json request, const json& members) {
    for (const auto& [key, value] : members.items()) {
        request[key] = value;
    }
    return request;
}

// --showdetections and --showquarantine each win over --showall. --filtername alone still sends
// FILTER_VALUE "", but --filtervalue alone sends no filter. Timestamps are read from their leading
// digits: 12x gives 12 and abc gives 0. A single bound sends the other as 0, and a negative bound
// is kept as given.
TEST(ReportCommand, ListingChoiceFiltersAndTheirRequests) {
    QX_E2E_REQUIRE_ROOT();
    // Matches on CMD and OPT 1 only, so every report type gets the same answer.
    const std::vector<json> rules = {
        answerRule({{"CMD", "CMD_GET_REPORTS"}, {"OPT", 1}}, answerText(kReportsAnswer))};
    // The expected text comes from parsing the same answer, so the tool must print the repeated
    // key, the member order and every kind of number exactly as this JSON library does.
    const std::string listing = printedText(json::parse(kReportsAnswer));
    // Filters without a listing word are refused the same way as --report alone, and nothing is
    // sent.
    const std::string noListing = invalidParametersText(
        "Invalid param. It must have include the --showdetections or --showquarantine or "
        "--showall");
    const std::vector<CommandCase> cases = {
        {{"--report", "--showall"}, rules, listing, {listingRequest(1)}},
        {{"--report", "--showall", "--showdetections"}, rules, listing, {listingRequest(2)}},
        {{"--showall", "--showquarantine", "--report"}, rules, listing, {listingRequest(4)}},
        {{"--report", "--showquarantine", "--filtername", "PATH"},
         rules,
         listing,
         {withMembers(listingRequest(4), {{"FILTER_NAME", "PATH"}, {"FILTER_VALUE", ""}})}},
        {{"--report", "--showall", "--filtervalue", "x"}, rules, listing, {listingRequest(1)}},
        {{"--report", "--showall", "--filtername", "PATH", "--filtervalue", "/tmp/\xc3\xa9"},
         rules,
         listing,
         {withMembers(listingRequest(1),
                      {{"FILTER_NAME", "PATH"}, {"FILTER_VALUE", "/tmp/\xc3\xa9"}})}},
        {{"--report", "--showall", "--filtertotimestamp", "100"},
         rules,
         listing,
         {withMembers(listingRequest(1), {{"FILTER_SINCE_TIME", 0}, {"FILTER_TO_TIME", 100}})}},
        {{"--report", "--showdetections", "--filterfromtimestamp", "abc", "--filtertotimestamp",
          "12x"},
         rules,
         listing,
         {withMembers(listingRequest(2), {{"FILTER_SINCE_TIME", 0}, {"FILTER_TO_TIME", 12}})}},
        // A bound that is not a number counts as 0: no bound at all.
        {{"--report", "--showall", "--filterfromtimestamp", "abc"},
         rules,
         listing,
         {listingRequest(1)}},
        {{"--report", "--showall", "--filterfromtimestamp", "-1"},
         rules,
         listing,
         {withMembers(listingRequest(1), {{"FILTER_SINCE_TIME", -1}, {"FILTER_TO_TIME", 0}})}},
        {{"--report"}, rules, noListing, {}},
        {{"--report", "--filtername", "PATH", "--filtervalue", "x"}, rules, noListing, {}},
        {{"--report", "--showall", "--filtername", "PATH", "--filtervalue", "\xff"},
         rules,
         invalidParametersText("Invalid input params."),
         {}},
    };
    expectCommandCases(cases, Build::kShipped);
}

// Covers the answers the listing can receive: a very long list, a wrapped object, empty text, no
// result, truncated JSON, bytes that are not UTF-8 and error codes.
TEST(ReportCommand, AnswersAndFailuresOfTheListing) {
    QX_E2E_REQUIRE_ROOT();
    // Far more than one piece of output: the relay streams the list element by element.
    std::string many = "[";
    // 5000 objects, each carrying an escape and a fractional number, so the printed answer is far
    // longer than one read.
    for (int i = 0; i < 5000; ++i) {
        many += std::string(i ? "," : "") + "{\"N\": " + std::to_string(i) +
                ", \"A\": \"r\\u00e9port\", \"F\": " + std::to_string(i) + ".5}";
    }
    many += "]";
    // An object instead of a list is printed as it is, with its members re-serialised like a list
    // would be.
    const std::string wrapped = "{\"REPORTS\": " + kReportsAnswer + ", \"COUNT\": 2}";
    const auto cannotGet = [](unsigned code, const std::string& name) {
        return errorObjectText(code, name, "Cannot get reports.");
    };
    // Matches every CMD_GET_REPORTS request, whatever its OPT.
    const auto answering = [](const json& answers) {
        return std::vector<json>{answerRule({{"CMD", "CMD_GET_REPORTS"}}, answers)};
    };
    const std::vector<std::string> args = {"--report", "--showall"};
    // Empty text and a success with no result both print the literal null, while truncated JSON is
    // 20 ParsingError. rc 17 keeps its code, but rc 31 becomes 26 CredentialsExpired. Bytes that
    // are not UTF-8 are replaced, so the printed document is valid UTF-8.
    const std::vector<CommandCase> cases = {
        {args,
         answering(answerText(wrapped)),
         printedText(json::parse(wrapped)),
         {listingRequest(1)}},
        {args, answering(answerText(many)), printedText(json::parse(many)), {listingRequest(1)}},
        {args, answering(answerText("")), "null\n", {listingRequest(1)}},
        {args, answering({{{"rc", 0}, {"noResult", true}}}), "null\n", {listingRequest(1)}},
        {args,
         answering(answerText("[{\"EVENT_ID\": 1}, {")),
         cannotGet(20, "ParsingError"),
         {listingRequest(1)}},
        // Bytes that are not UTF-8 are mended, as in the agent's other answers.
        {args,
         answering(answerBytes("[{\"PATH\": \"/tmp/caf\xe9\", \"CUT\": \"\xc3\"}]")),
         printedText(json::array({{{"PATH", "/tmp/caf\xef\xbf\xbd"}, {"CUT", "\xef\xbf\xbd"}}})),
         {listingRequest(1)}},
        {args, answering({{{"rc", 17}}}), cannotGet(17, "ConnectionError"), {listingRequest(1)}},
        {args, answering({{{"rc", 31}}}), cannotGet(26, "CredentialsExpired"), {listingRequest(1)}},
    };
    expectCommandCases(cases, Build::kShipped);

    // A failed initialize prints code 6 and a missing kit prints the load error followed by code
    // 2, both with the reports message.
    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runTool(args).out, cannotGet(6, "UninitializedApiCall"));

    ProductTree missing;
    missing.removeKit();
    EXPECT_EQ(missing.runTool(args).out,
              kitLoadErrorText(missing.installDir()) + cannotGet(2, "DllNotLoaded"));
}

// The tool prints a fixed set of thirteen names. OTHERS is printed as OTHES and
// SUSPICIOUS_OPERATIONS as SUSPICIOUSOPERATIONS. Members the agent adds, such as EXTRA or its own
// OTHES, are dropped, and each value keeps its JSON type, so the string "1" and 3.5 pass through
// unchanged.
TEST(StatisticsCommand, CountersUnderTheToolsNames) {
    QX_E2E_REQUIRE_ROOT();
    const json full = {{"VIRUS", 2},      {"WORMS", 0},  {"TROYANS", 1},
                       {"SPYWARE", 0},    {"ADWARE", 0}, {"DIALERS", 0},
                       {"JOKES", 0},      {"OTHERS", 5}, {"COOKIES", 0},
                       {"SUSPICIOUS", 0}, {"PUIS", "1"}, {"BLOCKED", 3.5},
                       {"EXTRA", 9},      {"OTHES", 99}, {"SUSPICIOUS_OPERATIONS", {{"n", 4}}}};
    const json renamed = {{"VIRUS", 2},
                          {"WORMS", 0},
                          {"TROYANS", 1},
                          {"SPYWARE", 0},
                          {"ADWARE", 0},
                          {"DIALERS", 0},
                          {"JOKES", 0},
                          {"OTHES", 5},
                          {"COOKIES", 0},
                          {"SUSPICIOUS", 0},
                          {"SUSPICIOUSOPERATIONS", {{"n", 4}}},
                          {"PUIS", "1"},
                          {"BLOCKED", 3.5}};
    // Every printed name set to null: this is what an empty answer prints.
    json allNull = json::object();
    for (const auto& [key, value] : renamed.items()) {
        allNull[key] = nullptr;
    }
    json someNull = allNull;
    // The answer's OTHERS 1 fills OTHES and its own OTHES 2 is ignored, so a partial answer leaves
    // every other name null.
    someNull["VIRUS"] = 7;
    someNull["OTHES"] = 1;
    // The statistics request uses OPT 0 with both time bounds 0.
    const json request = {{"CMD", "CMD_GET_STATS_COUNTER"},
                          {"OPT", 0},
                          {"FILTER_SINCE_TIME", 0},
                          {"FILTER_TO_TIME", 0}};
    const auto answering = [](const json& answers) {
        return std::vector<json>{answerRule({{"CMD", "CMD_GET_STATS_COUNTER"}}, answers)};
    };
    const std::vector<std::string> args = {"--statistics"};
    // An error rc, truncated JSON or an array instead of an object replaces the whole document
    // with a bare null.
    const std::vector<CommandCase> cases = {
        {args, answering(answerText(full.dump())), printedText(renamed), {request}},
        {args,
         answering(answerText(R"({"VIRUS": 7, "OTHERS": 1, "OTHES": 2})")),
         printedText(someNull),
         {request}},
        {args, answering(answerText("")), printedText(allNull), {request}},
        {args, answering({{{"rc", 17}}}), "null\n", {request}},
        {args, answering(answerText("{\"VIRUS\": ")), "null\n", {request}},
        {args, answering(answerText("[1, 2]")), "null\n", {request}},
    };
    expectCommandCases(cases, Build::kShipped);

    // A missing kit prints the load error and then null, with no error object.
    ProductTree missing;
    missing.removeKit();
    EXPECT_EQ(missing.runTool(args).out, kitLoadErrorText(missing.installDir()) + "null\n");
}

// The shipped whitelist has no row for --clear: the word is ignored and the listing runs.
TEST(ReportClear, ShippedToolIgnoresClear) {
    // With a marker present and bound, --clear changes nothing: the output matches a plain
    // listing, both runs send the same listing request, --clear alone is refused like no listing,
    // and the marker survives.
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.write("marker/" + std::string(kMarkerName), "x");
    tree.bindDirectory("marker", kMarkerFolder);
    EXPECT_EQ(tree.runTool({"--report", "--clear", "--showall"}).out,
              tree.runTool({"--report", "--showall"}).out);
    // The journal spans both runs, so exactly two identical listing requests prove --clear sent
    // nothing of its own.
    EXPECT_EQ(sentRequests(tree), std::vector<std::string>(2, requestText(listingRequest(1))));
    EXPECT_EQ(tree.runTool({"--report", "--clear"}).out,
              invalidParametersText("Invalid param. It must have include the --showdetections "
                                    "or --showquarantine or --showall"));
    EXPECT_TRUE(fileExists(tree.root() + "/marker/" + kMarkerName));
}

// Clearing sends CMD_GET_REPORTS OPT 2 and prints RESULT and REMOVED whatever their order in the
// answer. An absent marker, folder or a folder that is a file still counts as cleared. A marker
// that cannot be removed prints 8 AccessDenied even when the answer is {}. A failed, empty or
// malformed answer leaves the marker in place, so clearing comes before removal.
TEST(ReportClear, ClearsThenRemovesTheMarker) {
    QX_E2E_REQUIRE_ROOT();
    const std::string cleared = printedText({{"RESULT", "OK"}, {"REMOVED", 12}});
    const std::string clearingFailed =
        errorObjectText(18, "InternalError", "Error clearing reports");
    const std::string markerKept =
        errorObjectText(8, "AccessDenied", "Error clearing reports marker");
    // NoFolder and FolderIsFile bind the tree's folder one level up, as the management agent's.
    enum class Marker { File, None, NoFolder, FolderIsFile, Directory, ReadOnly };
    const struct {
        const char* name;
        Marker marker;
        json answers;
        std::string expected;
        bool markerLeft;  // what is at the marker's path afterwards
    } cases[] = {
        {"marker removed", Marker::File, answerText(R"({"REMOVED": 12, "RESULT": "OK"})"), cleared,
         false},
        {"no marker", Marker::None, answerText(R"({"REMOVED": 12, "RESULT": "OK"})"), cleared,
         false},
        {"no marker folder", Marker::NoFolder, answerText(R"({"RESULT": "OK", "REMOVED": 12})"),
         cleared, false},
        {"marker folder is a file", Marker::FolderIsFile,
         answerText(R"({"REMOVED": 12, "RESULT": "OK"})"), cleared, false},
        {"marker is a directory", Marker::Directory, answerText("{}"), markerKept, true},
        {"read-only folder", Marker::ReadOnly, answerText("{}"), markerKept, true},
        {"agent failing", Marker::File, {{{"rc", 17}}}, clearingFailed, true},
        {"empty answer", Marker::File, answerText(""), clearingFailed, true},
        {"malformed answer", Marker::File, answerText("{\"RESULT\": "), clearingFailed, true},
    };
    // Read before any run, so the check at the end shows that no binding created the agent folder
    // on the host.
    const bool hostHadFolder = fileExists("/usr/local/management-agent");
    for (const auto& c : cases) {
        ProductTree tree;
        // Answers only the clearing request; no other request is expected.
        tree.answerRequests({{"CMD", "CMD_GET_REPORTS"}, {"OPT", 2}}, c.answers);
        const std::string marker = tree.root() + "/marker/" + kMarkerName;
        // File and ReadOnly put a marker in place, and Directory makes the marker path a non-empty
        // directory. FolderIsFile writes a file where the etc folder would be. None and NoFolder
        // write nothing.
        switch (c.marker) {
            case Marker::File:
            case Marker::ReadOnly:
                tree.write("marker/" + std::string(kMarkerName), "x");
                break;
            case Marker::Directory:
                tree.write("marker/" + std::string(kMarkerName) + "/inside", "x");
                break;
            case Marker::FolderIsFile:
                tree.write("agent/etc", "x");
                break;
            default:
                break;
        }
        // Binding the tree's agent folder, which has no etc directory, leaves the marker's folder
        // missing or a plain file.
        if (c.marker == Marker::NoFolder || c.marker == Marker::FolderIsFile) {
            tree.bindDirectory("agent", kAgentFolder);
        } else {
            tree.bindDirectory("marker", kMarkerFolder,
                               c.marker == Marker::ReadOnly ? ProductTree::Access::ReadOnly
                                                            : ProductTree::Access::ReadWrite);
        }
        const RunResult result = tree.runUnrestricted({"--report", "--clear", "--showall"});
        EXPECT_EQ(result.out, c.expected) << c.name;
        EXPECT_EQ(result.exitCode, 0) << c.name;
        // Checked under the tree's own marker folder. For NoFolder and FolderIsFile nothing is
        // ever written there, so false is expected.
        EXPECT_EQ(fileExists(marker), c.markerLeft) << c.name;
        // Exactly one request per run: a failure never leads to a retry or to the listing that
        // --showall would request.
        EXPECT_EQ(sentRequests(tree),
                  std::vector<std::string>{requestText({{"CMD", "CMD_GET_REPORTS"}, {"OPT", 2}})})
            << c.name;
    }
    EXPECT_EQ(fileExists(kAgentFolder), hostHadFolder) << "the host was changed";
}

}  // namespace
}  // namespace qx::test::e2e
