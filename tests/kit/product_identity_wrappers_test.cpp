// The user-interface writers, the agent-path reader, the white mark change, the custom product
// identifier and the identity values against the stand-in agent: exact requests, containers,
// result codes, outputs and traces, read from its journal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/kit_request.h"
#include "kit/product_identity.h"
#include "kit/user_interface.h"
#include "kit/wrapper_fixture.h"

namespace qx {
namespace {

using nlohmann::json;

// Checks the identity and user-interface wrappers against the fixture's scripted agent, whose
// rules hand out their answers in order, one per matching request. Each test installs rules, calls
// wrappers, then compares return codes, output arguments and the journal of sent requests and
// traces. The first test pins the writers' exact request text and container flag. The second
// covers kit error codes and a released or only-loaded kit. The last three feed each reader a run
// of bad answers and then a good one. The journal accumulates across calls, so the looping tests
// clear it before each pass.
class ProductIdentityWrappersTest : public test::WrapperFixture {};

TEST_F(ProductIdentityWrappersTest, SettersSendTheirMembersUnchanged) {
    // An empty match object with one answer makes every command return rc 0 with no result, so the
    // cases differ only in what they send.
    useRules({rule(json::object(), {{{"rc", 0}, {"noResult", true}}})});
    KitHandle& kit = readyKit();
    // Records are compared by index below, so the order of this array must be the order of the
    // calls.
    const struct {
        std::function<int()> call;
        const char* request;
        bool container;
    } cases[] = {
        {[&] { return showConsoleInterface(kit, false); },
         R"({"CMD": "CMD_UI", "OPT": 1, "ID": 0, "VALUE": false})", true},
        {[&] { return showConsoleInterface(kit, true); },
         R"({"CMD": "CMD_UI", "OPT": 1, "ID": 0, "VALUE": true})", true},
        {[&] { return setAgentVersion(kit, "4.2.0.118"); },
         R"({"CMD": "CMD_UI", "OPT": 1, "ID": 1, "VALUE": "4.2.0.118"})", true},
        {[&] { return setAgentPath(kit, "/opt/a \"b\"/caf\u00e9"); },
         R"({"CMD": "CMD_UI", "OPT": 1, "ID": 2, "VALUE": "/opt/a \"b\"/caf\u00e9"})", true},
        {[&] { return setScanRefreshInterval(kit, ""); },
         R"({"CMD": "CMD_UI", "OPT": 1, "ID": 3, "VALUE": ""})", true},
        {[&] { return changeWhitemark(kit, "7", ""); },
         R"({"CMD": "CMD_WHITEMARK", "OPT": 1, "ID": "7", "FILEPATH": ""})", false},
        {[&] { return setCustomID(kit, 7); }, R"({"CMD": "CMD_PRODUCT", "OPT": 4, "VALUE": 7})",
         true},
        {[&] { return setCustomID(kit, 4294967295u); },
         R"({"CMD": "CMD_PRODUCT", "OPT": 4, "VALUE": 4294967295})", true},
        {[&] { return setCustomerId(kit, "c-1"); },
         R"({"CMD": "CMD_LICENSE", "OPT": 4, "CUSTOMERID": "c-1"})", true},
        {[&] { return setClientId(kit, "c-2"); },
         R"({"CMD": "CMD_LICENSE", "OPT": 6, "CLIENTID": "c-2"})", true},
        {[&] { return setDeviceId(kit, "c-3"); },
         R"({"CMD": "CMD_LICENSE", "OPT": 8, "DEVICEID": "c-3"})", true},
    };
    // All calls run before the journal is read, so an extra or missing request from any wrapper
    // shows up as a size mismatch.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.request;
    }
    const auto records = journal("DoCommandEx");
    // ASSERT stops the test before the loop if the counts differ, which keeps records[i] in range.
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The journal holds indented text, so the compact literal goes through indented first; the
        // quoted path with a non-ASCII character must arrive with its content unchanged.
        EXPECT_EQ(records[i]["request"], indented(cases[i].request));
        // changeWhitemark is the only case expected to go without a container.
        EXPECT_EQ(records[i]["container"], cases[i].container) << cases[i].request;
    }
}

TEST_F(ProductIdentityWrappersTest, SettersReturnTheKitsCodeAndSendNothingWhenNotReady) {
    // CMD_WHITEMARK is answered with rc 31 and CMD_UI with rc 4; both codes come back unchanged,
    // and each adds one level-4 DoTraceEx line naming its wrapper.
    useRules({rule({{"CMD", "CMD_WHITEMARK"}}, {{{"rc", 31}}}),
              rule({{"CMD", "CMD_UI"}}, {{{"rc", 4}}})});
    EXPECT_EQ(changeWhitemark(readyKit(), "1", "/tmp/w"), 31);
    // getKitHandle yields the handle readyKit prepared, so this call still reaches the agent.
    EXPECT_EQ(setAgentVersion(*getKitHandle(), "1"), 4);
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "changeWhitemark", "ERROR: 31\n"},
                                                      {4, "setAgentVersion", "ERROR: 4\n"}}));
    // After release, each call on the handle returns 2 without sending anything.
    releaseKit(*getKitHandle());
    // These values are sentinels that prove the failing getters leave their outputs alone.
    unsigned number = 9;
    std::string text = "kept";
    EXPECT_EQ(setCustomID(*getKitHandle(), 1), 2);
    EXPECT_EQ(getCustomID(*getKitHandle(), number), 2);
    EXPECT_EQ(getDeviceId(*getKitHandle(), text), 2);
    // A kit that is loaded but not initialised makes each of these wrappers return 6.
    KitHandle& loaded = loadedOnlyKit();
    EXPECT_EQ(changeWhitemark(loaded, "1", ""), 6);
    EXPECT_EQ(getCustomID(loaded, number), 6);
    EXPECT_EQ(getAgentPath(loaded, text), 6);
    EXPECT_EQ(number, 9u);
    EXPECT_EQ(text, "kept");
    // Only the two calls made before the release reached the agent.
    EXPECT_EQ(journal("DoCommandEx").size(), 2u);
}

TEST_F(ProductIdentityWrappersTest, IdentityGettersReadOnlyAStringValue) {
    const struct {
        int (*call)(KitHandle&, std::string&);
        const char* name;
        int operation;
        const char* parsingTrace;
    } getters[] = {
        {getCustomerId, "getCustomerId", 5, "ERROR: parsing erp customer id\n"},
        {getClientId, "getClientId", 7, "ERROR: parsing client id\n"},
        {getDeviceId, "getDeviceId", 9, "ERROR: parsing device id\n"},
    };
    // Seven answers in call order: kit code 4, an empty answer, a number, an array, null,
    // truncated JSON, and a string RESULT_VALUE.
    const json answers = {{{"rc", 4}},
                          {{"answer", ""}},
                          {{"answer", R"({"RESULT_VALUE": 5})"}},
                          {{"answer", "[\"RESULT_VALUE\"]"}},
                          {{"answer", "null"}},
                          {{"answer", "{\"cut"}},
                          {{"answer", R"({"RESULT_VALUE": "id-\u00e9"})"}}};
    std::vector<json> rules;
    // Each rule matches on CMD and OPT, so each getter works through its own copy of the answer
    // list.
    for (const auto& g : getters) {
        rules.push_back(rule({{"CMD", "CMD_LICENSE"}, {"OPT", g.operation}}, answers));
    }
    useRules(rules);
    KitHandle& kit = readyKit();
    for (const auto& g : getters) {
        SCOPED_TRACE(g.name);
        // Cleared per getter so the request and trace checks below count only this getter's seven
        // calls.
        clearJournal();
        std::string output = "kept";
        // The kit's code 4 passes through, and the empty answer that follows gives 12.
        EXPECT_EQ(g.call(kit, output), 4);
        EXPECT_EQ(g.call(kit, output), 12);
        // A number, an array and null all parse but hold no string RESULT_VALUE, so each gives 20.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(g.call(kit, output), 20);
        }
        // Truncated text escapes as json::parse_error instead of a code, and no failure so far has
        // written the output.
        EXPECT_THROW(g.call(kit, output), json::parse_error);
        EXPECT_EQ(output, "kept");
        EXPECT_EQ(g.call(kit, output), 0);
        EXPECT_EQ(output, "id-\u00e9");

        // dump(4) yields the same indented form the journal stores; all seven calls send this same
        // request.
        const std::string request = json{{"CMD", "CMD_LICENSE"}, {"OPT", g.operation}}.dump(4);
        EXPECT_EQ(sentRequests(), std::vector<std::string>(7, request));
        // Only the kit's own code goes through DoTraceEx; the other failures are traced through
        // DoTrace.
        EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, g.name, "ERROR: 4\n"}}));
        std::vector<json> expected = {{4, g.name, "ERROR: Invalid response\n"}};
        // The empty answer traces "Invalid response", then one getter-specific message follows for
        // each of the three answers that return 20; the raising call adds nothing.
        expected.insert(expected.end(), 3, {4, g.name, g.parsingTrace});
        EXPECT_EQ(traces("DoTrace"), expected);
    }
}

TEST_F(ProductIdentityWrappersTest, AgentPathHasItsOwnCodesAndFormattedTraces) {
    // Answers in call order: rc 17, empty, an array value, a bare JSON string, then a good string
    // value.
    useRules({rule({{"CMD", "CMD_UI"}, {"OPT", 0}, {"ID", 2}},
                   {{{"rc", 17}},
                    {{"answer", ""}},
                    {{"answer", R"({"RESULT_VALUE": ["/opt"]})"}},
                    {{"answer", "\"/opt\""}},
                    {{"answer", R"({"RESULT_VALUE": "/opt/agent/"})"}}})});
    KitHandle& kit = readyKit();
    std::string output = "kept";
    EXPECT_EQ(getAgentPath(kit, output), 17);
    // An empty answer gives 27 here, unlike the 12 the identity getters return.
    EXPECT_EQ(getAgentPath(kit, output), 27);
    // A RESULT_VALUE holding an array and a document that is only a string both give 20.
    EXPECT_EQ(getAgentPath(kit, output), 20);
    EXPECT_EQ(getAgentPath(kit, output), 20);
    EXPECT_EQ(output, "kept");
    EXPECT_EQ(getAgentPath(kit, output), 0);
    EXPECT_EQ(output, "/opt/agent/");

    EXPECT_EQ(sentRequests(),
              std::vector<std::string>(5, indented(R"({"CMD": "CMD_UI", "OPT": 0, "ID": 2})")));
    // Unlike the identity getters, every failure here goes through DoTraceEx with its code, and
    // DoTrace stays empty.
    EXPECT_EQ(traces("DoTraceEx"),
              (std::vector<json>{{4, "getAgentPath", "ERROR: 17\n"},
                                 {4, "getAgentPath", "ERROR: getting agent path: 27\n"},
                                 {4, "getAgentPath", "ERROR: parsing agent path value: 20\n"},
                                 {4, "getAgentPath", "ERROR: parsing agent path value: 20\n"}}));
    EXPECT_TRUE(traces("DoTrace").empty());
}

TEST_F(ProductIdentityWrappersTest, CustomIdReadsANumberAndHidesTheKitsCode) {
    const struct {
        const char* answer;
        int expected;
        unsigned output;  // when expected is 0
    } cases[] = {
        {"", 20, 0},
        {R"({"RESULT_VALUE": "12"})", 20, 0},
        {R"({"RESULT_VALUE": null})", 20, 0},
        {R"({"RESULT_VALUE": true})", 20, 0},
        {"{}", 20, 0},
        {"[12]", 20, 0},
        {R"({"RESULT_VALUE": 1e10})", 20, 0},  // a fraction that does not fit
        {R"({"RESULT_VALUE": -0.5e1})", 20, 0},
        {R"({"RESULT_VALUE": 12})", 0, 12},
        {R"({"RESULT_VALUE": 12.9})", 0, 12},
        {R"({"RESULT_VALUE": -1})", 0, 4294967295u},  // integers keep their low 32 bits
        {R"({"RESULT_VALUE": 4294967298})", 0, 2},
    };
    // Two kit codes come first, then one answer per case in table order.
    json answers = {{{"rc", 4}}, {{"rc", 31}}};
    for (const auto& c : cases) {
        answers.push_back({{"answer", c.answer}});
    }
    useRules({rule({{"CMD", "CMD_PRODUCT"}, {"OPT", 5}}, answers)});
    KitHandle& kit = readyKit();
    unsigned output = 77;
    // Both kit codes are replaced by 18 in the return value, but the DoTraceEx message keeps the
    // original code.
    EXPECT_EQ(getCustomID(kit, output), 18);
    EXPECT_EQ(getCustomID(kit, output), 18);
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "getCustomID", "ERROR: 4\n"},
                                                      {4, "getCustomID", "ERROR: 31\n"}}));
    // Failing cases trace at level 3 through DoTrace: the empty message when the answer is "", and
    // "not valid" for every other rejected answer.
    std::vector<json> expectedTraces;
    for (const auto& c : cases) {
        // Reset before each case, so the check below shows whether this case wrote the output.
        output = 77;
        EXPECT_EQ(getCustomID(kit, output), c.expected) << c.answer;
        // From the table: 12.9 becomes 12, -1 becomes 4294967295, and 4294967298 (2^32 + 2) keeps
        // its low 32 bits and becomes 2.
        EXPECT_EQ(output, c.expected == 0 ? c.output : 77u) << c.answer;
        if (c.expected != 0) {
            expectedTraces.push_back({3, "getCustomID",
                                      *c.answer == '\0' ? "ERROR: The result data is empty.\n"
                                                        : "ERROR: The result is not valid.\n"});
        }
    }
    EXPECT_EQ(traces("DoTrace"), expectedTraces);
    // Only the first record is checked; each call sends CMD_PRODUCT with OPT 5.
    EXPECT_EQ(journal("DoCommandEx").front()["request"],
              indented(R"({"CMD": "CMD_PRODUCT", "OPT": 5})"));
    EXPECT_EQ(journal("DoCommandEx").front()["container"], true);
}

}  // namespace
}  // namespace qx
