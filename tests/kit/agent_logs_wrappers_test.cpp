// The "CMD_LOGS" wrappers against the stand-in agent: exact request texts, the setters' missing
// result container, the getters' own codes (18, 5, 20), which outputs change, traces, and the
// library's exceptions on answers of the wrong shape.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/agent_logs.h"
#include "kit/kit_request.h"
#include "kit/wrapper_fixture.h"

namespace qx {
namespace {

using nlohmann::json;

class AgentLogsWrappersTest : public test::WrapperFixture {};

// Each row pairs a setter call with the compact text of the one request it must send. Enabling
// sends ACTION 0 and disabling sends ACTION 1. Areas, path, size and count use ACTIONs 3, 5, 7 and
// 9, each with one member.
TEST_F(AgentLogsWrappersTest, SettersSendTheirActionAndValueWithoutAContainer) {
    const struct {
        std::function<int(KitHandle&)> call;
        const char* request;  // compact form of the exact request
    } cases[] = {
        {[](KitHandle& k) { return setEnableLogs(k, true); },
         R"({"CMD": "CMD_LOGS", "OPT": 1, "ACTION": 0})"},
        {[](KitHandle& k) { return setEnableLogs(k, false); },
         R"({"CMD": "CMD_LOGS", "OPT": 1, "ACTION": 1})"},
        {[](KitHandle& k) {
             // The areas are given as B, A, VRGP_*, yet the expected text lists A, B, VRGP_*. The
             // JSON object keeps its keys sorted, so the order in which areas are passed never
             // shows in the request.
             return setLogsAreas(k, {{"B", 3}, {"A", 1}, {"VRGP_*", 6}});
         },
         R"({"CMD": "CMD_LOGS", "OPT": 1, "ACTION": 3, "AREAS": {"A": 1, "B": 3, "VRGP_*": 6}})"},
        {[](KitHandle& k) { return setLogsAreas(k, {}); },
         R"({"CMD": "CMD_LOGS", "OPT": 1, "ACTION": 3, "AREAS": {}})"},
        {[](KitHandle& k) { return setLogsPath(k, "/var/log/ñ \"x\""); },
         R"({"CMD": "CMD_LOGS", "OPT": 1, "ACTION": 5, "PATH": "/var/log/ñ \"x\""})"},
        {[](KitHandle& k) { return setLogsSize(k, 4000000000u); },
         R"({"CMD": "CMD_LOGS", "OPT": 1, "ACTION": 7, "SIZE": 4000000000})"},
        {[](KitHandle& k) { return setLogsNumFiles(k, 10); },
         R"({"CMD": "CMD_LOGS", "OPT": 1, "ACTION": 9, "NUM_FILES": 10})"},
    };
    // The only answer is not JSON, yet every setter below returns 0. The setters act on the kit's
    // code alone and never parse an answer. That one answer serves all seven requests.
    useRules({rule({{"CMD", "CMD_LOGS"}}, {{{"answer", "not json"}}})});
    KitHandle& kit = readyKit();
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // The compact request is streamed with the failure so the failing row is named.
        EXPECT_EQ(c.call(kit), 0) << c.request;
        // Expected texts are the compact forms passed through indented, which is the layout the
        // recorded requests carry.
        expected.push_back(indented(c.request));
    }
    // All seven requests are compared in order, so a setter that sent twice, sent nothing or sent
    // out of turn fails here.
    EXPECT_EQ(sentRequests(), expected);
    // Each DoCommandEx record must show no result container, because setters ask for no result
    // data.
    for (const json& record : journal("DoCommandEx")) {
        EXPECT_EQ(record["container"], false) << record["request"];
    }
    // A successful setter writes no trace at any level.
    EXPECT_TRUE(allTraces().empty());
}

TEST_F(AgentLogsWrappersTest, SetterReturnsTheKitsOwnCode) {
    // The kit fails with 17 and gives no answer text.
    useRules({rule({{"CMD", "CMD_LOGS"}}, {{{"rc", 17}}})});
    // The setter hands the kit's code back unchanged, with no mapping to a fixed code.
    EXPECT_EQ(setLogsSize(readyKit(), 1), 17);
    // The failure leaves exactly one level-4 trace through DoTraceEx, naming the wrapper and the
    // raw code.
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "setLogsSize", "ERROR: 17\n"}}));
}

TEST_F(AgentLogsWrappersTest, NothingIsSentOrWrittenWithoutAnInitialisedKit) {
    // These outputs are static so the captureless lambdas in calls can reach them.
    static json s_document;
    static std::string s_text;
    static unsigned s_number;
    const std::function<int(KitHandle&)> calls[] = {
        [](KitHandle& k) { return setEnableLogs(k, true); },
        [](KitHandle& k) {
            return setLogsAreas(k, {{"ALL", 6}});
        },
        [](KitHandle& k) { return setLogsPath(k, "/tmp"); },
        [](KitHandle& k) { return setLogsSize(k, 1); },
        [](KitHandle& k) { return setLogsNumFiles(k, 1); },
        [](KitHandle& k) { return getLogsAreas(k, s_document); },
        [](KitHandle& k) { return getLogsPath(k, s_text); },
        [](KitHandle& k) { return getLogsSize(k, s_number); },
        [](KitHandle& k) { return getLogsNumFiles(k, s_number); },
    };
    // Sentinel values are written before the calls and checked after both loops to prove no getter
    // wrote its output.
    s_document = "kept";
    s_text = "kept";
    s_number = 7;
    for (const auto& call : calls) {
        // With the handle from getKitHandle before any initialisation, every wrapper returns
        // kKitDllNotLoaded, setters and getters alike.
        EXPECT_EQ(call(*getKitHandle()), kKitDllNotLoaded);
    }
    // With this handle every wrapper returns kKitUninitializedApiCall instead.
    KitHandle& loadedOnly = loadedOnlyKit();
    for (const auto& call : calls) {
        EXPECT_EQ(call(loadedOnly), kKitUninitializedApiCall);
    }
    EXPECT_EQ(s_document, "kept");
    EXPECT_EQ(s_text, "kept");
    EXPECT_EQ(s_number, 7u);
    // Neither kind of failure reached DoCommandEx, so no request was sent at all.
    EXPECT_TRUE(journal("DoCommandEx").empty());
}

// A kit without DoCommandEx: the getters hide the 2 behind 18 like any failed call, the
// setters report it as it is.
TEST_F(AgentLogsWrappersTest, MissingDoCommandExIsInternalErrorForGettersOnly) {
    KitHandle& kit = *getKitHandle();
    // ASSERT stops the test here if the library without DoCommandEx cannot be initialised, since
    // every check below depends on it.
    ASSERT_TRUE(initialize(kit, "qxdk_no_DoCommandEx"));
    unsigned number = 7;
    // The getter maps the failure to kKitInternalError, while the setter returns kKitDllNotLoaded
    // unchanged. The output stays 7 either way.
    EXPECT_EQ(getLogsNumFiles(kit, number), kKitInternalError);
    EXPECT_EQ(setLogsNumFiles(kit, 1), kKitDllNotLoaded);
    EXPECT_EQ(number, 7u);
    // Both wrappers trace at level 4 in call order, so the two differ only in the code they
    // return.
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "getLogsNumFiles", "ERROR: 2\n"},
                                                      {4, "setLogsNumFiles", "ERROR: 2\n"}}));
}

TEST_F(AgentLogsWrappersTest, AreasReplaceTheOutputWhateverTheirType) {
    // The rule matches ACTION 2 only. Its five answers are used one per call, in the order listed.
    useRules({rule({{"CMD", "CMD_LOGS"}, {"ACTION", 2}}, {{{"answer", R"({"AREAS": {"A": 1}})"}},
                                                          {{"answer", "[1, 2]"}},
                                                          {{"rc", 17}, {"answer", "{}"}},
                                                          {{"answer", ""}},
                                                          {{"answer", "{\"cut\": "}}})});
    KitHandle& kit = readyKit();
    // The output starts as a string so the test can show it is replaced by whatever JSON the
    // answer holds.
    json out = "kept";
    EXPECT_EQ(getLogsAreas(kit, out), 0);
    EXPECT_EQ(out, json::parse(R"({"AREAS": {"A": 1}})"));
    // An array answer replaces the earlier object. The getter does not require an object.
    EXPECT_EQ(getLogsAreas(kit, out), 0);
    EXPECT_EQ(out, json::parse("[1, 2]"));
    // With rc 17 the kit's failure wins: the "{}" answer is not read, and out keeps the array.
    EXPECT_EQ(getLogsAreas(kit, out), kKitInternalError);
    // An empty answer gives kKitParsingError here, whereas the single-member getters give
    // kKitElementNotFound for the same answer.
    EXPECT_EQ(getLogsAreas(kit, out), kKitParsingError);
    // Truncated JSON is not mapped to a code. The library's parse_error propagates to the caller.
    EXPECT_THROW(getLogsAreas(kit, out), json::parse_error);
    // Neither the two failures nor the throw changed out from the last good answer.
    EXPECT_EQ(out, json::parse("[1, 2]"));

    // All five calls sent the same request, each with a result container.
    EXPECT_EQ(
        sentWithContainer(),
        std::vector<std::string>(5, indented(R"({"CMD": "CMD_LOGS", "OPT": 1, "ACTION": 2})")));
    // Only the kit's own failure goes to DoTraceEx, at level 4.
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "getLogsAreas", "ERROR: 17\n"}}));
    // The empty answer is traced through DoTrace at level 3. The parsing error and the throw leave
    // no trace.
    EXPECT_EQ(traces("DoTrace"),
              (std::vector<json>{{3, "getLogsAreas", "ERROR: The result data is empty.\n"}}));
}

// Each row describes one single-member getter: the ACTION its request carries, the member it reads
// and values to plant under that member. The call adapter lets one loop drive getters with
// different output types.
struct MemberReadCase {
    const char* name;
    int action;
    const char* member;                          // the member the getter reads
    json good;                                   // a value it accepts
    json wrongType;                              // a value of a type it refuses
    std::function<int(KitHandle&, json&)> call;  // the getter, its output as JSON
};

// Each single-member getter in turn: the kit failing, an empty answer, the member missing or
// null (also in a null answer), a good value, then the shapes the library refuses.
TEST_F(AgentLogsWrappersTest, MemberGettersMapTheirFailuresToFixedCodes) {
    const MemberReadCase cases[] = {
        {"getLogsPath", 4, "PATH", "/var/log/agent/", 5,
         [](KitHandle& k, json& out) {
             // out.get<std::string>() needs out to hold a string, which is why the kept value is
             // chosen by type. The result is written back so the test can compare it as JSON.
             std::string text = out.get<std::string>();
             const int rc = getLogsPath(k, text);
             out = text;
             return rc;
         }},
        {"getLogsSize", 6, "SIZE", 100, "100",
         [](KitHandle& k, json& out) {
             // get<unsigned> needs a number in out, which is 77 for the numeric rows.
             unsigned number = out.get<unsigned>();
             const int rc = getLogsSize(k, number);
             out = number;
             return rc;
         }},
        {"getLogsNumFiles", 8, "FILES", 3, json::array({3}),
         [](KitHandle& k, json& out) {
             unsigned number = out.get<unsigned>();
             const int rc = getLogsNumFiles(k, number);
             out = number;
             return rc;
         }},
    };
    for (const MemberReadCase& c : cases) {
        // SCOPED_TRACE adds the getter's name to every failure in this iteration.
        SCOPED_TRACE(c.name);
        const std::string member = c.member;
        // Nine answers are used in call order: kit failure, empty text, empty object, member null,
        // a null document, good value, wrong type, the good object inside an array, then truncated
        // JSON.
        useRules({rule({{"CMD", "CMD_LOGS"}, {"ACTION", c.action}},
                       {{{"rc", 17}},
                        {{"answer", ""}},
                        {{"answer", "{}"}},
                        {{"answer", json{{member, nullptr}}.dump()}},
                        {{"answer", "null"}},
                        {{"answer", json{{member, c.good}}.dump()}},
                        {{"answer", json{{member, c.wrongType}}.dump()}},
                        {{"answer", json::array({json{{member, c.good}}}).dump()}},
                        {{"answer", "{\"cut\": "}}})});
        // The journal is cleared so the request and trace counts below cover only this row.
        clearJournal();
        KitHandle& kit = readyKit();
        // The kept value must match the getter's output type so the adapter's get succeeds: "kept"
        // for the path and 77 for the numbers.
        const json kept = c.good.is_string() ? json("kept") : json(77);
        json out = kept;
        EXPECT_EQ(c.call(kit, out), kKitInternalError);
        // An empty answer text maps to kKitElementNotFound.
        EXPECT_EQ(c.call(kit, out), kKitElementNotFound);
        // An empty object, a null member and a null document each map to kKitParsingError.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c.call(kit, out), kKitParsingError);
        }
        EXPECT_EQ(out, kept);
        // The good answer succeeds and its value is written through to out.
        EXPECT_EQ(c.call(kit, out), 0);
        EXPECT_EQ(out, c.good);
        // A value of the refused type raises type_error: 5 read as a string, "100" read as
        // unsigned, and [3] read as unsigned.
        EXPECT_THROW(c.call(kit, out), json::type_error);
        EXPECT_THROW(c.call(kit, out), json::type_error);  // member look-up on an array
        // Truncated JSON raises parse_error, and out still holds the good value.
        EXPECT_THROW(c.call(kit, out), json::parse_error);
        EXPECT_EQ(out, c.good);

        // dump(4) gives the same layout as indented, so it can be compared with the recorded
        // request directly.
        const std::string request =
            json{{"CMD", "CMD_LOGS"}, {"OPT", 1}, {"ACTION", c.action}}.dump(4);
        EXPECT_EQ(sentWithContainer(), std::vector<std::string>(9, request));
        // Only the kit's failure, rc 17, reaches DoTraceEx.
        EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, c.name, "ERROR: 17\n"}}));
        std::vector<json> expected = {{3, c.name, "ERROR: The result data is empty.\n"}};
        // The three parsing errors each leave a level-4 trace, and the message is the same for
        // every getter whatever member it reads. The throwing answers leave no trace.
        expected.insert(expected.end(), 3, {4, c.name, "ERROR. The path key doesn't exist.\n"});
        EXPECT_EQ(traces("DoTrace"), expected);
        // The shared handle is released before the next row sets its rules and calls readyKit
        // again.
        releaseKit(*getKitHandle());
    }
}

// The count is written as NUM_FILES but read back from FILES; numbers of any JSON kind read as
// unsigned 32 bits the library's way, and a fraction beyond them counts as the wrong type.
TEST_F(AgentLogsWrappersTest, NumbersReadAsUnsigned32Bits) {
    // The first answer carries NUM_FILES, the member the setter writes. The getter looks for FILES
    // instead, so this answer yields kKitParsingError.
    useRules({rule({{"CMD", "CMD_LOGS"}, {"ACTION", 8}}, {{{"answer", R"({"NUM_FILES": 10})"}},
                                                          {{"answer", R"({"FILES": 2.9})"}},
                                                          {{"answer", R"({"FILES": true})"}},
                                                          {{"answer", R"({"FILES": -1})"}},
                                                          {{"answer", R"({"FILES": 4294967298})"}},
                                                          {{"answer", R"({"FILES": 1e20})"}}})});
    KitHandle& kit = readyKit();
    // The output starts at 77 so the failed first read can be seen to leave it alone.
    unsigned out = 77;
    EXPECT_EQ(getLogsNumFiles(kit, out), kKitParsingError);
    EXPECT_EQ(out, 77u);
    // Worked values: 2.9 reads as 2 with the fraction dropped, and true reads as 1. -1 wraps to
    // 4294967295 (2^32 − 1), and 4294967298 (2^32 + 2) wraps to 2.
    for (const unsigned expected : {2u, 1u, 4294967295u, 2u}) {
        EXPECT_EQ(getLogsNumFiles(kit, out), 0);
        EXPECT_EQ(out, expected);
    }
    // 1e20 exceeds 32 bits and raises type_error, and out keeps the 2 from the previous read.
    EXPECT_THROW(getLogsNumFiles(kit, out), json::type_error);
    EXPECT_EQ(out, 2u);
}

}  // namespace
}  // namespace qx
