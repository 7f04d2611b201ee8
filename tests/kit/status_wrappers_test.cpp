/*
 * Tests the status wrappers (JSON getters, translation lookups, volatile data and setters) against
 * an agent that WrapperFixture scripts. Each test that needs particular answers installs rules
 * with useRules before it takes a kit from readyKit. A rule pairs a request pattern with a list of
 * answers, each holding an "rc", a raw "answer" text or a "json" value, and the answers are used
 * in order. After the calls, the tests check the journal of sent requests, whether a result
 * container went with each one, and the DoTrace and DoTraceEx records. Uninitialised handles come
 * from a default KitHandle or from loadedOnlyKit.
 */
#include "kit/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "kit/kit_request.h"
#include "kit/wrapper_fixture.h"

namespace qx {
namespace {

using nlohmann::json;

// All helpers used below (rule, useRules, readyKit, journal, traces, sentRequests, indented) come
// from test::WrapperFixture; the alias adds none.
class StatusWrappersTest : public test::WrapperFixture {};

// One row per getter: name serves both as the SCOPED_TRACE label and as the function name the
// traces must carry.
struct JsonGetterCase {
    const char* name;
    int (*call)(KitHandle&, json*);
    const char* request;  // compact form of the exact request
};

// Each pattern holds the getter's whole request, so the three CMD_PRODUCT rows, told apart only by
// OPT 0, 1 and 2, get separate answer lists.
const JsonGetterCase kJsonGetters[] = {
    {"getStatus", getStatus, R"({"CMD": "CMD_GET_STATUS"})"},
    {"getModulesInfo", getModulesInfo, R"({"CMD": "CMD_MODULES"})"},
    {"getProductInfo", getProductInfo, R"({"CMD": "CMD_PRODUCT", "OPT": 0})"},
    {"getProductGenericInfo", getProductGenericInfo, R"({"CMD": "CMD_PRODUCT", "OPT": 1})"},
    {"getProductPaths", getProductPaths, R"({"CMD": "CMD_PRODUCT", "OPT": 2})"},
    {"getWhiteLabel", getWhiteLabel, R"({"CMD": "CMD_WHITEMARK", "OPT": 0})"},
    {"getAdiag", getAdiag, R"({"CMD": "TOOLS_UTILS", "OPT": 6})"},
};

// Each getter in turn receives a good answer, a failing code, an empty answer and text that
// is not JSON; only the good answer may change the output.
TEST_F(StatusWrappersTest, JsonGettersReplaceTheOutputOnlyWithAParsedAnswer) {
    // One rule per getter, each answered by documentAnswers(); judged by the four calls below,
    // these are a good document, code 17, an empty answer and text that is not JSON, in that
    // order.
    std::vector<json> rules;
    for (const JsonGetterCase& c : kJsonGetters) {
        rules.push_back(rule(json::parse(c.request), documentAnswers()));
    }
    useRules(rules);
    KitHandle& kit = readyKit();
    // Sentinel value: any write to the output shows up as inequality with it.
    const json kept = {{"kept", true}};

    for (const JsonGetterCase& c : kJsonGetters) {
        SCOPED_TRACE(c.name);
        // Clearing per getter keeps sentRequests and traces to this getter's four calls.
        clearJournal();
        json out = kept;
        EXPECT_EQ(c.call(kit, &out), 0);
        EXPECT_EQ(out, json::parse(kGoodDocument));  // no type test

        out = kept;
        // A failing code comes back unchanged, and the output keeps the sentinel.
        EXPECT_EQ(c.call(kit, &out), 17);
        EXPECT_EQ(out, kept);
        // An empty answer still returns 0 but writes nothing; it is traced through DoTrace at
        // level 3.
        EXPECT_EQ(c.call(kit, &out), 0);
        EXPECT_EQ(out, kept);
        // Unparsable text escapes the wrapper as the library's parse_error, with no trace.
        EXPECT_THROW(c.call(kit, &out), json::parse_error);
        EXPECT_EQ(out, kept);

        // All four calls send the identical request, pretty-printed the way indented() renders the
        // compact form.
        EXPECT_EQ(sentRequests(), std::vector<std::string>(4, indented(c.request)));
        // Only the code-17 call reaches DoTraceEx, at level 4, with the code in the message.
        EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, c.name, "ERROR: 17\n"}}));
        EXPECT_EQ(traces("DoTrace"),
                  (std::vector<json>{{3, c.name, "ERROR: The result data is empty.\n"}}));
        // Getters always pass a result container to DoCommandEx.
        for (const json& record : journal("DoCommandEx")) {
            EXPECT_EQ(record["container"], true);
        }
    }
}

TEST_F(StatusWrappersTest, NothingIsSentWithoutAnInitialisedKit) {
    // Statics, because the lambdas below capture nothing and can reach only variables with static
    // storage.
    static json s_out;
    static std::string s_text;
    static std::map<std::string, std::string> s_table;
    const std::function<int(KitHandle&)> calls[] = {
        [](KitHandle& k) { return getStatus(k, &s_out); },
        [](KitHandle& k) { return getAdiag(k, &s_out); },
        [](KitHandle& k) { return setLanguage(k, "spa"); },
        [](KitHandle& k) { return getTranslates(k, &s_table); },
        [](KitHandle& k) { return discardAlert(k, 1, 2); },
        [](KitHandle& k) { return setVolatileData(k, "n", "v"); },
        [](KitHandle& k) { return getVolatileData(k, "n", &s_text); },
    };
    // A default-constructed handle makes every wrapper return kKitDllNotLoaded.
    KitHandle empty;
    for (const auto& call : calls) {
        EXPECT_EQ(call(empty), kKitDllNotLoaded);
    }
    // translate has no code to return, so in either state it hands back its input.
    EXPECT_EQ(translate(empty, "text"), "text");

    // Loaded but not initialised, so every call now returns kKitUninitializedApiCall instead.
    KitHandle& loaded = loadedOnlyKit();
    for (const auto& call : calls) {
        EXPECT_EQ(call(loaded), kKitUninitializedApiCall);
    }
    EXPECT_EQ(translate(loaded, "text"), "text");
    // An empty journal shows that neither state reaches DoCommandEx, and the three outputs below
    // stay untouched.
    EXPECT_TRUE(journal("DoCommandEx").empty());
    EXPECT_TRUE(s_out.is_null());
    EXPECT_TRUE(s_text.empty());
    EXPECT_TRUE(s_table.empty());
}

TEST_F(StatusWrappersTest, SettersSendTheirMembersWithoutAResultContainer) {
    // The alerts and volatile-data rules answer with text that is not JSON; the setters still
    // return 0 without throwing, so they do not parse what comes back.
    useRules({rule({{"CMD", "CMD_TRANSLATES"}}, {{{"rc", 17}}}),
              rule({{"CMD", "CMD_ALERTS"}}, {{{"answer", "not json"}}}),
              rule({{"CMD", "CMD_VOLATILE_DATA"}}, {{{"answer", "not json"}}})});
    KitHandle& kit = readyKit();
    EXPECT_EQ(setLanguage(kit, "spa"), 17);
    // The largest 64-bit value reaches ALTERT_ID intact, without narrowing.
    EXPECT_EQ(discardAlert(kit, 18446744073709551615ull, 3), 0);
    // Non-ASCII bytes pass through unchanged, and the one name is sent as both DATA_KEY and
    // MODULE_NAME.
    EXPECT_EQ(setVolatileData(kit, "caf\xc3\xa9", "on"), 0);

    // Members come out in sorted key order, as nlohmann::json objects keep them: setLanguage uses
    // OPT 3, discardAlert OPT 0 with RESPONSE_TYPE, and setVolatileData OPT 1.
    EXPECT_EQ(sentRequests(),
              (std::vector<std::string>{
                  "{\n    \"CMD\": \"CMD_TRANSLATES\",\n    \"LANGUAGE_ID\": \"spa\",\n"
                  "    \"OPT\": 3\n}",
                  "{\n    \"ALTERT_ID\": 18446744073709551615,\n    \"CMD\": \"CMD_ALERTS\",\n"
                  "    \"OPT\": 0,\n    \"RESPONSE_TYPE\": 3\n}",
                  "{\n    \"CMD\": \"CMD_VOLATILE_DATA\",\n    \"DATA_KEY\": \"caf\xc3\xa9\",\n"
                  "    \"DATA_VALUE\": \"on\",\n    \"MODULE_NAME\": \"caf\xc3\xa9\",\n"
                  "    \"OPT\": 1\n}"}));
    // Setters never pass a result container.
    for (const json& record : journal("DoCommandEx")) {
        EXPECT_EQ(record["container"], false);
    }
    // Only setLanguage's code 17 is traced; the other two setters' answers produce no trace.
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "setLanguage", "ERROR: 17\n"}}));
}

TEST_F(StatusWrappersTest, TranslateFallsBackToItsInputUnlessTheAnswerHasATranslation) {
    // Seven answers, one per translate call below, in order.
    useRules({rule({{"CMD", "CMD_TRANSLATES"}, {"OPT", 0}},
                   {{{"answer", R"({"TRANS_STRING": "Analizar"})"}},
                    {{"answer", R"({"OTHER": "x"})"}},
                    {{"answer", ""}},
                    {{"rc", 17}, {"answer", R"({"TRANS_STRING": "no"})"}},
                    {{"answer", R"(["Analizar"])"}},
                    {{"answer", R"({"TRANS_STRING": 5})"}},
                    {{"answer", "{"}}})});
    KitHandle& kit = readyKit();
    EXPECT_EQ(translate(kit, "Scan"), "Analizar");
    // An object without TRANS_STRING falls back to the input silently; an empty answer (next call)
    // falls back with a level-3 trace.
    EXPECT_EQ(translate(kit, "Scan"), "Scan");
    EXPECT_EQ(translate(kit, "Scan"), "Scan");
    // With code 17, the input is returned even though the answer holds TRANS_STRING.
    EXPECT_EQ(translate(kit, "Scan"), "Scan");
    // An array answer and a non-string TRANS_STRING raise type_error; "{" raises parse_error.
    EXPECT_THROW(translate(kit, "Scan"), json::type_error);
    EXPECT_THROW(translate(kit, "Scan"), json::type_error);
    EXPECT_THROW(translate(kit, "Scan"), json::parse_error);

    EXPECT_EQ(sentRequests().front(),
              "{\n    \"CMD\": \"CMD_TRANSLATES\",\n    \"OPT\": 0,\n"
              "    \"STRING_TO_TRANS\": \"Scan\"\n}");
    // allTraces keeps both trace kinds in call order: the empty answer first, then code 17.
    EXPECT_EQ(allTraces(),
              (std::vector<json>{{3, "translate", "ERROR: The result data is empty.\n"},
                                 {4, "translate", "ERROR: 17\n"}}));
}

// rc is both the scripted answer code and the expected return; raises names the expected exception
// kind, or null for none.
struct TranslatesCase {
    const char* name;
    std::string answer;
    int rc;
    std::map<std::string, std::string> table;  // afterwards, starting from {A: a}
    const char* raises;                        // kind of library exception, or null
};

TEST_F(StatusWrappersTest, GetTranslatesMergesTheAnswerIntoTheTable) {
    const TranslatesCase cases[] = {
        {"adds", R"({"B": "b"})", 0, {{"A", "a"}, {"B", "b"}}, nullptr},
        {"replaces", R"({"A": "x", "C": "c"})", 0, {{"A", "x"}, {"C", "c"}}, nullptr},
        {"null", "null", 0, {{"A", "a"}}, nullptr},
        {"empty array", "[]", 0, {{"A", "a"}}, nullptr},
        {"empty answer", "", 0, {{"A", "a"}}, nullptr},
        {"failing code", "", 17, {{"A", "a"}}, nullptr},
        {"array", R"(["x"])", 0, {{"A", "a"}}, "invalid_iterator"},
        {"number", "5", 0, {{"A", "a"}}, "invalid_iterator"},
        {"members before a bad one stay",
         R"({"B": "b", "C": 1, "D": "d"})",
         0,
         {{"A", "a"}, {"B", "b"}},
         "type_error"},
        {"not json", "{", 0, {{"A", "a"}}, "parse_error"},
    };
    // Answers are queued in case order, so each loop iteration consumes exactly its own case's
    // answer.
    json answers = json::array();
    for (const TranslatesCase& c : cases) {
        answers.push_back({{"rc", c.rc}, {"answer", c.answer}});
    }
    useRules({rule({{"CMD", "CMD_TRANSLATES"}, {"OPT", 1}}, answers)});
    KitHandle& kit = readyKit();

    for (const TranslatesCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from {A: a}; "replaces" shows that an answer key overwrites A and new
        // keys such as C are added.
        std::map<std::string, std::string> table = {{"A", "a"}};
        std::string raised;
        // When the call throws, its return-value check is skipped, and the catch records which
        // library exception kind escaped.
        try {
            EXPECT_EQ(getTranslates(kit, &table), c.rc);
        } catch (const json::invalid_iterator&) {
            raised = "invalid_iterator";
        } catch (const json::type_error&) {
            raised = "type_error";
        } catch (const json::parse_error&) {
            raised = "parse_error";
        }
        EXPECT_EQ(raised, c.raises != nullptr ? c.raises : "");
        // Merging is not rolled back: in "members before a bad one stay", B is inserted before the
        // non-string C throws, and D is never reached.
        EXPECT_EQ(table, c.table);
    }
    // The table request is just OPT 1, with no other members.
    EXPECT_EQ(sentRequests().front(), "{\n    \"CMD\": \"CMD_TRANSLATES\",\n    \"OPT\": 1\n}");
}

TEST_F(StatusWrappersTest, GetVolatileDataReadsDataValueFromAnObjectOnly) {
    useRules(
        {rule({{"CMD", "CMD_VOLATILE_DATA"}, {"OPT", 0}}, {{{"answer", R"({"DATA_VALUE": "42"})"}},
                                                           {{"answer", R"("42")"}},
                                                           {{"answer", ""}},
                                                           {{"rc", 17}},
                                                           {{"answer", R"({"OTHER": "42"})"}},
                                                           {{"answer", R"({"DATA_VALUE": 42})"}},
                                                           {{"answer", "{"}}})});
    KitHandle& kit = readyKit();
    std::string value = "kept";
    // DATA_VALUE of an object answer is copied into the output string.
    EXPECT_EQ(getVolatileData(kit, "ScanCount", &value), 0);
    EXPECT_EQ(value, "42");

    value = "kept";
    // The bare string "42" is not an object, so the call returns 0, leaves the value and is traced
    // as invalid format; the empty answer after it is traced as empty.
    EXPECT_EQ(getVolatileData(kit, "ScanCount", &value), 0);
    EXPECT_EQ(getVolatileData(kit, "ScanCount", &value), 0);
    EXPECT_EQ(getVolatileData(kit, "ScanCount", &value), 17);
    // A missing DATA_VALUE raises out_of_range, a numeric one type_error, and "{" parse_error;
    // none of them writes the value.
    EXPECT_THROW(getVolatileData(kit, "ScanCount", &value), json::out_of_range);
    EXPECT_THROW(getVolatileData(kit, "ScanCount", &value), json::type_error);
    EXPECT_THROW(getVolatileData(kit, "ScanCount", &value), json::parse_error);
    EXPECT_EQ(value, "kept");

    // The name is sent twice, as DATA_KEY and as MODULE_NAME.
    EXPECT_EQ(sentRequests().front(),
              "{\n    \"CMD\": \"CMD_VOLATILE_DATA\",\n    \"DATA_KEY\": \"ScanCount\",\n"
              "    \"MODULE_NAME\": \"ScanCount\",\n    \"OPT\": 0\n}");
    EXPECT_EQ(
        allTraces(),
        (std::vector<json>{{3, "getVolatileData", "ERROR: The result data has invalidad format.\n"},
                           {3, "getVolatileData", "ERROR: The result data is empty.\n"},
                           {4, "getVolatileData", "ERROR: 17\n"}}));
}

TEST_F(StatusWrappersTest, HealthyAgentAnswersEveryQuery) {
    // No rules are installed here, so every request is answered by the fixture's default agent.
    KitHandle& kit = readyKit();
    json status;
    ASSERT_EQ(getStatus(kit, &status), 0);
    EXPECT_EQ(status["FILE_RESIDENT"]["RUNNING"], true);
    EXPECT_EQ(status["KVELHOSTD"]["RUNNING"], true);
    json product;
    ASSERT_EQ(getProductGenericInfo(kit, &product), 0);
    EXPECT_TRUE(product["VERSION"].is_string());
    std::map<std::string, std::string> table;
    EXPECT_EQ(getTranslates(kit, &table), 0);
    EXPECT_FALSE(table.empty());
    std::string value = "kept";
    // Only the return code is checked; the value read is not.
    EXPECT_EQ(getVolatileData(kit, "ScanCount", &value), 0);
    EXPECT_EQ(translate(kit, "Scan"), "Scan");
    EXPECT_EQ(setLanguage(kit, "eng"), 0);
    EXPECT_EQ(discardAlert(kit, 7, 1), 0);
    // Each journal record must be flagged as matched; a failing record prints its request.
    for (const json& record : journal("DoCommandEx")) {
        EXPECT_EQ(record["unmatched"], false) << record["request"];
    }
}

}  // namespace
}  // namespace qx
