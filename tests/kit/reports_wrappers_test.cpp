// Statistics, reports, signature updates, communications and extended information.
#include "kit/reports.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "kit/communications.h"
#include "kit/kit_request.h"
#include "kit/updates.h"
#include "kit/wrapper_fixture.h"

namespace qx {
namespace {

using nlohmann::json;

// Covers the statistics, report, signature-update, communications and extended-information
// wrappers against the fixture's scripted agent. A table of document readers drives one shared
// test of good, failing, empty and malformed answers, where each reader has its own result and
// trace level for an empty answer. The same table is reused to check that nothing is sent without
// an initialised kit. Other tests check the statistics time window, which report filters are sent,
// the text forms of the report queries, how the signature date, the connection flag and the
// setters handle answers, and a run on the agent's own answers with no rules installed.
class ReportsWrappersTest : public test::WrapperFixture {};

// A negative value cannot be a trace level, so it marks a reader whose empty answer raises a parse
// error instead of returning a code.
constexpr int kRaisesParseError = -1;

// One document reader with its expected request and the outcome of an empty answer; the table
// below is shared by two tests.
struct JsonDocumentCase {
    const char* name;  // the name the wrapper traces under
    std::function<int(KitHandle&, json*)> call;
    const char* request;  // compact form of the exact request
    int emptyRc;          // result for an empty answer
    int emptyLevel;       // its trace level, or kRaisesParseError
};

// With no event ids, the requests below carry no FILTER_EVENT_IDS_LIST member.
const std::list<std::uint64_t> kNoEvents;

// Request keys are written in sorted order, the order nlohmann::json's default object type dumps
// them in. clearReports answers an empty result with kKitInvalidResponse, getSigFiles raises, and
// the rest return 0; the report queries trace at level 2 and the others at level 3.
std::vector<JsonDocumentCase> jsonDocumentCases() {
    return {
        {"getStatistics", [](KitHandle& k, json* o) { return getStatistics(k, o, 0); },
         R"({"CMD": "CMD_GET_STATS_COUNTER", "FILTER_SINCE_TIME": 0, "FILTER_TO_TIME": 0,
             "OPT": 0})",
         0, 3},
        {"getQuarantineCounters", getQuarantineCounters,
         R"({"CMD": "CMD_GET_STATS_COUNTER", "OPT": 1})", 0, 3},
        {"getReports",
         [](KitHandle& k, json* o) {
             // A predefined time of 0 sends no time filter, and the largest 32-bit count is sent
             // unchanged.
             return getReports(k, o, 1, 0, 0, 4294967295u, kNoEvents, "", "");
         },
         R"({"BEGINFROMREPORTINDEX": 0, "CMD": "CMD_GET_REPORTS", "MAXRESULTRETURNED": 4294967295,
             "OPT": 1, "REPORT_TYPE": 1})",
         0, 2},
        {"getReports",
         [](KitHandle& k, json* o) {
             // The time-range form traces under getReports too, but it always sends both bounds.
             return getReportsByTimeRange(k, o, 2, 0, 100, 0, 4294967295u, kNoEvents, "", "");
         },
         R"({"BEGINFROMREPORTINDEX": 0, "CMD": "CMD_GET_REPORTS", "FILTER_SINCE_TIME": 0,
             "FILTER_TO_TIME": 100, "MAXRESULTRETURNED": 4294967295, "OPT": 1,
             "REPORT_TYPE": 2})",
         0, 2},
        {"clearReports", clearReports, R"({"CMD": "CMD_GET_REPORTS", "OPT": 2})",
         kKitInvalidResponse, 3},
        {"getSigFiles", getSigFiles, R"({"CMD": "CMD_UPDATES", "OPT": 3})", 0, kRaisesParseError},
        {"getInternetAccessSettings", getInternetAccessSettings,
         R"({"CMD": "CMD_COMMUNICATIONS", "OPT": 1})", 0, 3},
        {"getMalwareNames",
         [](KitHandle& k, json* o) {
             // The largest 32-bit id passes through; the next case shows an empty list still sends
             // LIST_MALWARE_IDS as [].
             return getMalwareNames(k, o, {7, 4294967295u});
         },
         R"({"CMD": "CMD_EXT_INFO", "LIST_MALWARE_IDS": [7, 4294967295], "OPT": 0})", 0, 3},
        {"getMalwareNames", [](KitHandle& k, json* o) { return getMalwareNames(k, o, {}); },
         R"({"CMD": "CMD_EXT_INFO", "LIST_MALWARE_IDS": [], "OPT": 0})", 0, 3},
        {"getConnectivityStatus", getConnectivityStatus, R"({"CMD": "CMD_EXT_INFO", "OPT": 1})", 0,
         3},
    };
}

// Each wrapper in turn receives a good answer, a failing code, an empty answer and text that
// is not JSON; only the good answer may change the output.
TEST_F(ReportsWrappersTest, JsonDocumentsReplaceTheOutputOnlyWithAParsedAnswer) {
    const std::vector<JsonDocumentCase> cases = jsonDocumentCases();
    std::vector<json> rules;
    // documentAnswers is expected to yield, in call order, a good document, rc 17, an empty answer
    // and malformed text.
    for (const JsonDocumentCase& c : cases) {
        // The whole request is the match, so the two report queries get their own answers.
        rules.push_back(rule(json::parse(c.request), documentAnswers()));
    }
    useRules(rules);
    KitHandle& kit = readyKit();
    const json kept = {{"kept", true}};

    for (const JsonDocumentCase& c : cases) {
        SCOPED_TRACE(c.request);
        clearJournal();
        json out = kept;
        EXPECT_EQ(c.call(kit, &out), 0);
        EXPECT_EQ(out, json::parse(kGoodDocument));

        out = kept;
        // Reset to kept so every failure below can be checked for leaving the output alone.
        EXPECT_EQ(c.call(kit, &out), 17);
        EXPECT_EQ(out, kept);
        // An empty answer either raises (getSigFiles) with no DoTrace line, or returns emptyRc
        // with one DoTrace line at emptyLevel.
        if (c.emptyLevel == kRaisesParseError) {
            EXPECT_THROW(c.call(kit, &out), json::parse_error);
            EXPECT_TRUE(traces("DoTrace").empty());
        } else {
            EXPECT_EQ(c.call(kit, &out), c.emptyRc);
            EXPECT_EQ(
                traces("DoTrace"),
                (std::vector<json>{{c.emptyLevel, c.name, "ERROR: The result data is empty.\n"}}));
        }
        EXPECT_EQ(out, kept);
        EXPECT_THROW(c.call(kit, &out), json::parse_error);
        EXPECT_EQ(out, kept);

        // All four calls, including the raising ones, sent the same request.
        EXPECT_EQ(sentRequests(), std::vector<std::string>(4, indented(c.request)));
        // Only the kit's code 17 goes through DoTraceEx.
        EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, c.name, "ERROR: 17\n"}}));
        for (const json& record : journal("DoCommandEx")) {
            EXPECT_EQ(record["container"], true);
        }
    }
}

TEST_F(ReportsWrappersTest, StatisticsWindowEndsNowAndSpansThePeriod) {
    // Periods 1, 2 and 3 give windows of 30 days (2592000 s), 7 days (604800 s) and 1 day (86400
    // s); 0, 4 and -1 send both bounds as 0.
    const struct {
        int period;
        std::uint64_t width;  // 0: no window
    } cases[] = {{1, 2592000}, {2, 604800}, {3, 86400}, {0, 0}, {4, 0}, {-1, 0}};
    useRules({rule({{"CMD", "CMD_GET_STATS_COUNTER"}}, {{{"answer", "{}"}}})});
    KitHandle& kit = readyKit();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        clearJournal();
        json out;
        // before and after bracket the wrapper's own clock read, so the upper bound can be checked
        // without a fixed time.
        const auto before = static_cast<std::uint64_t>(std::time(nullptr));
        ASSERT_EQ(getStatistics(kit, &out, c.period), 0);
        const auto after = static_cast<std::uint64_t>(std::time(nullptr));

        const json sent = json::parse(sentRequests().at(0));
        // Exactly four members: both bounds are sent even when they are 0.
        EXPECT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent["CMD"], "CMD_GET_STATS_COUNTER");
        EXPECT_EQ(sent["OPT"], 0);
        const json& until = sent["FILTER_TO_TIME"];
        const json& since = sent["FILTER_SINCE_TIME"];
        ASSERT_TRUE(until.is_number_unsigned() && since.is_number_unsigned());
        if (c.width == 0) {
            EXPECT_EQ(until, 0u);
            EXPECT_EQ(since, 0u);
            continue;
        }
        EXPECT_GE(until.get<std::uint64_t>(), before);
        EXPECT_LE(until.get<std::uint64_t>(), after);
        // The clock is read twice: the window may be one second short if it turned between.
        const std::uint64_t width = until.get<std::uint64_t>() - since.get<std::uint64_t>();
        // For period 3, until minus since must be 86400, or 86399 if the second turned between the
        // two readings.
        EXPECT_TRUE(width == c.width || width + 1 == c.width) << width;
    }
}

// name is only a description for SCOPED_TRACE.
struct ReportRequestCase {
    const char* name;
    std::function<int(KitHandle&, json*)> call;
    const char* request;
};

TEST_F(ReportsWrappersTest, ReportQueriesSendOnlyTheFiltersThatAreSet) {
    // getReports takes report type, predefined time, begin index, max results, event ids, filter
    // name and filter value, as the requests show; a predefined time of 0 is left out.
    const ReportRequestCase cases[] = {
        {"a filter value without a name is not sent",
         [](KitHandle& k, json* o) { return getReports(k, o, 4, 0, 0, 10, kNoEvents, "", "x"); },
         R"({"BEGINFROMREPORTINDEX": 0, "CMD": "CMD_GET_REPORTS", "MAXRESULTRETURNED": 10,
             "OPT": 1, "REPORT_TYPE": 4})"},
        {"a filter name sends an empty value too",
         [](KitHandle& k, json* o) { return getReports(k, o, 4, 0, 5, 10, kNoEvents, "PATH", ""); },
         R"({"BEGINFROMREPORTINDEX": 5, "CMD": "CMD_GET_REPORTS", "FILTER_NAME": "PATH",
             "FILTER_VALUE": "", "MAXRESULTRETURNED": 10, "OPT": 1, "REPORT_TYPE": 4})"},
        {"predefined time and event ids in list order",
         [](KitHandle& k, json* o) {
             // 18446744073709551615 is the largest 64-bit unsigned value; it arrives unchanged,
             // and the ids keep list order.
             return getReports(k, o, 2, 3, 0, 10, {9, 18446744073709551615ull, 1}, "", "");
         },
         R"({"BEGINFROMREPORTINDEX": 0, "CMD": "CMD_GET_REPORTS",
             "FILTER_EVENT_IDS_LIST": [9, 18446744073709551615, 1],
             "FILTER_PREDEFINED_TIME": 3, "MAXRESULTRETURNED": 10, "OPT": 1, "REPORT_TYPE": 2})"},
        {"time range bounds are always sent, as signed numbers",
         [](KitHandle& k, json* o) {
             // The since bound 18446744073709551611 is 2^64 minus 5, so read as signed it is sent
             // as -5; the time-range form sends no predefined time.
             return getReportsByTimeRange(k, o, 1, 18446744073709551611ull, 0, 0, 10, {4}, "N",
                                          "V");
         },
         R"({"BEGINFROMREPORTINDEX": 0, "CMD": "CMD_GET_REPORTS", "FILTER_EVENT_IDS_LIST": [4],
             "FILTER_NAME": "N", "FILTER_SINCE_TIME": -5, "FILTER_TO_TIME": 0,
             "FILTER_VALUE": "V", "MAXRESULTRETURNED": 10, "OPT": 1, "REPORT_TYPE": 1})"},
    };
    // A non-empty answer, so none of these calls traces anything.
    useRules({rule({{"CMD", "CMD_GET_REPORTS"}}, {{{"answer", "[1]"}}})});
    KitHandle& kit = readyKit();
    for (const ReportRequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearJournal();
        json out;
        EXPECT_EQ(c.call(kit, &out), 0);
        EXPECT_EQ(sentRequests(), std::vector<std::string>{indented(c.request)});
    }
}

// Empty containers and null are stored and noted at level 2, while [1] and a bare 0 are stored
// silently; every call returns 0.
TEST_F(ReportsWrappersTest, ReportAnswerWithNothingInItIsStoredAndNoted) {
    const struct {
        const char* answer;
        bool noted;
    } cases[] = {{"[]", true}, {"{}", true}, {"null", true}, {"[1]", false}, {"0", false}};
    std::vector<json> answers;
    for (const auto& c : cases) {
        answers.push_back({{"answer", c.answer}});
    }
    useRules({rule({{"CMD", "CMD_GET_REPORTS"}}, answers)});
    KitHandle& kit = readyKit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        clearJournal();
        json out = {{"kept", true}};
        EXPECT_EQ(getReports(kit, &out, 1, 0, 0, 10, kNoEvents, "", ""), 0);
        // The output is replaced by whatever parsed, even null.
        EXPECT_EQ(out, json::parse(c.answer));
        const std::vector<json> expected =
            c.noted ? std::vector<json>{{2, "getReports", "ERROR: Error parsing results.\n"}}
                    : std::vector<json>{};
        EXPECT_EQ(traces("DoTrace"), expected);
    }
}

// The text queries send what the document queries send and keep the answer's text as the
// agent wrote it; the outcomes match getReports (empty, noted, mended, failing, malformed).
TEST_F(ReportsWrappersTest, TextQueriesKeepTheCheckedAnswerText) {
    // The spacing and the B-before-A key order would not survive a parse and dump, so an exact
    // text match shows the agent's own text is kept.
    const std::string spaced = "[ {\"B\": 1,\n \"A\": [2]} ]";
    const struct {
        std::function<int(KitHandle&, JsonText*)> call;
        const char* request;
    } queries[] = {
        {[](KitHandle& k, JsonText* o) {
             return getReportsText(k, o, 4, 0, 0, 4294967295u, kNoEvents, "PATH", "");
         },
         R"({"BEGINFROMREPORTINDEX": 0, "CMD": "CMD_GET_REPORTS", "FILTER_NAME": "PATH",
             "FILTER_VALUE": "", "MAXRESULTRETURNED": 4294967295, "OPT": 1, "REPORT_TYPE": 4})"},
        {[](KitHandle& k, JsonText* o) {
             return getReportsByTimeRangeText(k, o, 1, 7, 0, 0, 4294967295u, kNoEvents, "", "x");
         },
         R"({"BEGINFROMREPORTINDEX": 0, "CMD": "CMD_GET_REPORTS", "FILTER_SINCE_TIME": 7,
             "FILTER_TO_TIME": 0, "MAXRESULTRETURNED": 4294967295, "OPT": 1, "REPORT_TYPE": 1})"},
    };
    // Answers in the loop's call order: spaced text, empty, blank-padded empty list, ill-formed
    // UTF-8, rc 17, truncated.
    const json answers = {{{"answer", spaced}},
                          {{"answer", ""}},
                          {{"answer", " [ ] "}},
                          {{"answerHex", "5b22636166e9225d"}},  // ["caf", Latin-1 E9, "]
                          {{"rc", 17}, {"answer", "[1]"}},
                          {{"answer", "[{\"cut\": "}}};
    // One rule per query (they differ in REPORT_TYPE), each going through the answers above.
    useRules({rule({{"CMD", "CMD_GET_REPORTS"}, {"REPORT_TYPE", 4}}, answers),
              rule({{"CMD", "CMD_GET_REPORTS"}, {"REPORT_TYPE", 1}}, answers)});
    KitHandle& kit = readyKit();
    // 8 is the byte length of the text given.
    const JsonText kept = JsonText::check("[\"kept\"]", 8);
    const std::vector<json> noted = {{2, "getReports", "ERROR: Error parsing results.\n"}};
    const std::vector<json> empty = {{2, "getReports", "ERROR: The result data is empty.\n"}};

    for (const auto& query : queries) {
        SCOPED_TRACE(query.request);
        clearJournal();
        JsonText out = kept;
        EXPECT_EQ(query.call(kit, &out), 0);
        EXPECT_EQ(out.text(), spaced);
        EXPECT_TRUE(traces("DoTrace").empty());

        out = kept;
        clearJournal();
        // An empty answer returns 0 but leaves the output as it was, with a level-2 empty trace.
        EXPECT_EQ(query.call(kit, &out), 0);
        EXPECT_EQ(out.text(), kept.text());
        EXPECT_EQ(traces("DoTrace"), empty);

        clearJournal();
        // " [ ] " is stored with its spaces and, being an empty list, is also noted.
        EXPECT_EQ(query.call(kit, &out), 0);
        EXPECT_EQ(out.text(), " [ ] ");
        EXPECT_EQ(traces("DoTrace"), noted);

        // Ill-formed UTF-8 is mended as in every other answer, not refused.
        EXPECT_EQ(query.call(kit, &out), 0);
        // The byte that is not valid UTF-8 becomes EF BF BD, the UTF-8 form of U+FFFD.
        EXPECT_EQ(out.text(), "[\"caf\xef\xbf\xbd\"]");

        out = kept;
        // Code 17 and malformed text both leave the output's text as it was.
        EXPECT_EQ(query.call(kit, &out), 17);
        EXPECT_THROW(query.call(kit, &out), json::parse_error);
        EXPECT_EQ(out.text(), kept.text());

        // Only the last request is checked; it comes from the call that raised.
        const auto sent = sentRequests();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), indented(query.request));
    }
}

// One date answer and the outcome expected from it.
struct DateCase {
    const char* answer;
    int rc;
    std::uint64_t date;  // afterwards, starting from 99
    const char* trace;   // DoTrace message, or null
    const char* raises;  // kind of library exception, or null
};

TEST_F(ReportsWrappersTest, LastSignatureUpdateDateReadsAnUnsignedDate) {
    // Integers up to the 64-bit maximum are stored and 12.9 becomes 12; missing, null or empty
    // data returns 0 with an empty trace; wrong JSON types raise.
    const DateCase cases[] = {
        {R"({"DATE": 1700000000})", 0, 1700000000, nullptr, nullptr},
        {R"({"DATE": 18446744073709551615})", 0, 18446744073709551615ull, nullptr, nullptr},
        {R"({"DATE": 12.9})", 0, 12, nullptr, nullptr},
        {R"({"DATE": true})", 0, 99, nullptr, "type_error"},
        {R"({"OTHER": 1})", 0, 99, "ERROR: The result data is empty.\n", nullptr},
        {R"({"DATE": null})", 0, 99, "ERROR: The result data is empty.\n", nullptr},
        {"null", 0, 99, "ERROR: The result data is empty.\n", nullptr},
        {"", 0, 99, "ERROR: The result data is empty.\n", nullptr},
        // A floating value out of range is refused rather than cast.
        {R"({"DATE": 1e30})", kKitParsingError, 99, "ERROR: parsing value\n", nullptr},
        {R"({"DATE": -1.5})", kKitParsingError, 99, "ERROR: parsing value\n", nullptr},
        {R"({"DATE": "1700000000"})", 0, 99, nullptr, "type_error"},
        {"[1]", 0, 99, nullptr, "type_error"},
        {"{", 0, 99, nullptr, "parse_error"},
    };
    std::vector<json> answers;
    for (const DateCase& c : cases) {
        answers.push_back({{"answer", c.answer}});
    }
    // A final kit code answer, used by the call after the loop.
    answers.push_back({{"rc", 17}});
    useRules({rule({{"CMD", "CMD_UPDATES"}, {"OPT", 0}}, answers)});
    KitHandle& kit = readyKit();

    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.answer);
        clearJournal();
        std::uint64_t date = 99;
        std::string raised;
        // Each exception kind is caught and recorded, so every case still gets its date and trace
        // checks.
        try {
            EXPECT_EQ(getLasSigUpdateDate(kit, &date), c.rc);
        } catch (const json::type_error&) {
            raised = "type_error";
        } catch (const json::parse_error&) {
            raised = "parse_error";
        }
        EXPECT_EQ(raised, c.raises != nullptr ? c.raises : "");
        EXPECT_EQ(date, c.date);
        // Traces are level 3 when the call returns 0 and level 4 when it returns kKitParsingError.
        const int level = c.rc == 0 ? 3 : 4;
        const std::vector<json> expected =
            c.trace != nullptr ? std::vector<json>{{level, "getLasSigUpdateDate", c.trace}}
                               : std::vector<json>{};
        EXPECT_EQ(traces("DoTrace"), expected);
        EXPECT_EQ(sentRequests(),
                  std::vector<std::string>{"{\n    \"CMD\": \"CMD_UPDATES\",\n    \"OPT\": 0\n}"});
    }
    std::uint64_t date = 99;
    // The kit's code 17 comes back and the date stays untouched.
    EXPECT_EQ(getLasSigUpdateDate(kit, &date), 17);
    EXPECT_EQ(date, 99u);
}

TEST_F(ReportsWrappersTest, InternetConnectionStatusNeedsABooleanResultValue) {
    useRules({rule({{"CMD", "CMD_COMMUNICATIONS"}, {"OPT", 0}},
                   {{{"answer", R"({"RESULT_VALUE": true})"}},
                    {{"answer", R"({"RESULT_VALUE": null})"}},
                    {{"answer", "{}"}},
                    {{"rc", 17}, {"answer", R"({"RESULT_VALUE": false})"}},
                    {{"answer", R"({"RESULT_VALUE": 0})"}},
                    {{"answer", ""}}})});
    KitHandle& kit = readyKit();
    bool connected = false;
    EXPECT_EQ(getInternetConnectionStatus(kit, &connected), 0);
    EXPECT_TRUE(connected);
    // A null or missing RESULT_VALUE returns kKitInternalError with a level-4 empty trace.
    EXPECT_EQ(getInternetConnectionStatus(kit, &connected), kKitInternalError);
    EXPECT_EQ(getInternetConnectionStatus(kit, &connected), kKitInternalError);
    // The code 17 wins over the answer false, so connected is not written.
    EXPECT_EQ(getInternetConnectionStatus(kit, &connected), 17);
    // A number 0 is not accepted as a boolean and raises type_error.
    EXPECT_THROW(getInternetConnectionStatus(kit, &connected), json::type_error);
    // No emptiness test: an empty answer is a parse error.
    EXPECT_THROW(getInternetConnectionStatus(kit, &connected), json::parse_error);
    // Still true from the first call: none of the failing calls wrote it.
    EXPECT_TRUE(connected);

    EXPECT_EQ(sentRequests().front(), "{\n    \"CMD\": \"CMD_COMMUNICATIONS\",\n    \"OPT\": 0\n}");
    const json empty = {4, "getInternetConnectionStatus", "ERROR: The result data is empty.\n"};
    EXPECT_EQ(allTraces(),
              (std::vector<json>{empty, empty, {4, "getInternetConnectionStatus", "ERROR: 17\n"}}));
}

TEST_F(ReportsWrappersTest, SettersSendTheirMembersAndIgnoreTheAnswer) {
    // updateInternetDatetime is expected to get rc 21 and return it; the other setters get text
    // that is not JSON and still return 0.
    useRules({rule({{"CMD", "CMD_UPDATES"}, {"OPT", 4}}, {{{"rc", 21}}}),
              rule({{"CMD", "CMD_UPDATES"}}, {{{"answer", "not json"}}}),
              rule({{"CMD", "CMD_COMMUNICATIONS"}}, {{{"answer", "not json"}}})});
    KitHandle& kit = readyKit();
    EXPECT_EQ(updateSigFileFolder(kit, "/tmp/sigs"), 0);
    // The 32-bit id and the largest 64-bit date are sent unchanged as ID and DATE.
    EXPECT_EQ(updateSigFile(kit, "/tmp/sigs/dcrc.sig", 268435461u, 18446744073709551615ull), 0);
    EXPECT_EQ(updateInternetDatetime(kit, 1700000000), 21);
    EXPECT_EQ(setInternetAccessSettings(kit, {{"PROXY", {{"ENABLED", true}, {"PORT", 3128}}}}), 0);

    EXPECT_EQ(
        sentRequests(),
        (std::vector<std::string>{
            "{\n    \"CMD\": \"CMD_UPDATES\",\n    \"OPT\": 1,\n    \"PATH\": \"/tmp/sigs\"\n}",
            "{\n    \"CMD\": \"CMD_UPDATES\",\n    \"DATE\": 18446744073709551615,\n"
            "    \"ID\": 268435461,\n    \"OPT\": 2,\n    \"PATH\": \"/tmp/sigs/dcrc.sig\"\n}",
            "{\n    \"CMD\": \"CMD_UPDATES\",\n    \"INTERNET_DATETIME\": 1700000000,\n"
            "    \"OPT\": 4\n}",
            "{\n    \"CMD\": \"CMD_COMMUNICATIONS\",\n    \"OPT\": 2,\n    \"VALUE\": {\n"
            "        \"PROXY\": {\n            \"ENABLED\": true,\n"
            "            \"PORT\": 3128\n        }\n    }\n}"}));
    for (const json& record : journal("DoCommandEx")) {
        EXPECT_EQ(record["container"], true);
    }
    EXPECT_EQ(allTraces(), (std::vector<json>{{4, "updateInternetDatetime", "ERROR: 21\n"}}));
}

TEST_F(ReportsWrappersTest, NothingIsSentWithoutAnInitialisedKit) {
    // Static so the lambdas below, which capture nothing, can reach the outputs checked at the
    // end.
    static json s_out;
    static std::uint64_t s_date = 99;
    static bool s_flag = false;
    std::vector<std::function<int(KitHandle&)>> calls = {
        [](KitHandle& k) { return getLasSigUpdateDate(k, &s_date); },
        [](KitHandle& k) { return updateSigFileFolder(k, "/tmp"); },
        [](KitHandle& k) { return updateSigFile(k, "/tmp/a.sig", 1, 2); },
        [](KitHandle& k) { return updateInternetDatetime(k, 1); },
        [](KitHandle& k) { return getInternetConnectionStatus(k, &s_flag); },
        [](KitHandle& k) { return setInternetAccessSettings(k, json::object()); },
    };
    // The whole document-reader table is reused, with each call writing into s_out.
    for (JsonDocumentCase& c : jsonDocumentCases()) {
        calls.push_back([call = c.call](KitHandle& k) { return call(k, &s_out); });
    }
    // A default-constructed handle returns kKitDllNotLoaded; a loaded-only one returns
    // kKitUninitializedApiCall.
    KitHandle empty;
    for (const auto& call : calls) {
        EXPECT_EQ(call(empty), kKitDllNotLoaded);
    }
    KitHandle& loaded = loadedOnlyKit();
    for (const auto& call : calls) {
        EXPECT_EQ(call(loaded), kKitUninitializedApiCall);
    }
    // No request was sent and no output was written.
    EXPECT_TRUE(journal("DoCommandEx").empty());
    EXPECT_TRUE(s_out.is_null());
    EXPECT_EQ(s_date, 99u);
}

TEST_F(ReportsWrappersTest, HealthyAgentAnswersEveryQuery) {
    // No rules are installed, so each request is answered by the agent itself.
    KitHandle& kit = readyKit();
    json statistics;
    ASSERT_EQ(getStatistics(kit, &statistics, 1), 0);
    EXPECT_TRUE(statistics.contains("SUSPICIOUS_OPERATIONS"));
    json reports;
    EXPECT_EQ(getReports(kit, &reports, 1, 0, 0, 4294967295u, kNoEvents, "", ""), 0);
    EXPECT_FALSE(reports.empty());
    std::uint64_t date = 0;
    EXPECT_EQ(getLasSigUpdateDate(kit, &date), 0);
    EXPECT_NE(date, 0u);
    bool connected = false;
    EXPECT_EQ(getInternetConnectionStatus(kit, &connected), 0);
    EXPECT_TRUE(connected);
    json out;
    EXPECT_EQ(getQuarantineCounters(kit, &out), 0);
    EXPECT_EQ(clearReports(kit, &out), 0);
    EXPECT_EQ(getSigFiles(kit, &out), 0);
    EXPECT_EQ(getInternetAccessSettings(kit, &out), 0);
    EXPECT_EQ(getMalwareNames(kit, &out, {1}), 0);
    EXPECT_EQ(getConnectivityStatus(kit, &out), 0);
    EXPECT_EQ(updateSigFile(kit, "/tmp/a.sig", 1, 2), 0);
    // This sends back whatever the last reader left in out.
    EXPECT_EQ(setInternetAccessSettings(kit, out), 0);
    for (const json& record : journal("DoCommandEx")) {
        // A false unmatched flag on each record means the agent recognised every request.
        EXPECT_EQ(record["unmatched"], false) << record["request"];
    }
    EXPECT_TRUE(allTraces().empty());
}

}  // namespace
}  // namespace qx
