// The network-isolation wrappers ("CMD_NETWORK_INT") and the diagnostic-log switches
// ("TOOLS_UTILS") against the stand-in agent: exact request texts, containers, result codes
// and traces, read from the stand-in's journal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/diagnostic_logs.h"
#include "kit/network_isolation.h"
#include "kit/wrapper_fixture.h"

namespace qx {
namespace {

using nlohmann::json;

class IsolationSwitchesTest : public test::WrapperFixture {};

TEST_F(IsolationSwitchesTest, SettersSendOperationAndValue) {
    // Every request gets rc 0, and the answer is flagged noResult.
    useRules({rule({{"CMD", "CMD_NETWORK_INT"}}, {{{"rc", 0}, {"noResult", true}}})});
    KitHandle& kit = readyKit();
    // OPTs 0 to 3 and 7 are covered. Quotes and the newline in the DPIF rules are escaped in the
    // JSON text.
    const struct {
        std::function<int()> call;
        const char* request;
    } cases[] = {
        {[&] { return setIsolation(kit, true); },
         R"({"CMD": "CMD_NETWORK_INT", "OPT": 0, "VALUE": true})"},
        {[&] { return setForcedIsolation(kit, false); },
         R"({"CMD": "CMD_NETWORK_INT", "OPT": 1, "VALUE": false})"},
        {[&] {
             // The list is joined with "|" into one VALUE string. A single entry has no separator,
             // and an empty list sends "".
             return setIsolationProgramExclusions(kit, {"a", "b", "c"});
         },
         R"({"CMD": "CMD_NETWORK_INT", "OPT": 2, "VALUE": "a|b|c"})"},
        {[&] { return setIsolationProgramExclusions(kit, {"/usr/bin/one"}); },
         R"({"CMD": "CMD_NETWORK_INT", "OPT": 2, "VALUE": "/usr/bin/one"})"},
        {[&] { return setIsolationThirdExclusions(kit, {}); },
         R"({"CMD": "CMD_NETWORK_INT", "OPT": 3, "VALUE": ""})"},
        {[&] { return setDpifRules(kit, "allow tcp 443\n\"deny\" all"); },
         R"({"CMD": "CMD_NETWORK_INT", "OPT": 7, "VALUE": "allow tcp 443\n\"deny\" all"})"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.request;
        expected.push_back(indented(c.request));
    }
    // All six requests were sent with a container, in call order.
    EXPECT_EQ(sentWithContainer(), expected);
}

TEST_F(IsolationSwitchesTest, SetterReturnsTheKitsCodeAndNothingIsSentWhenNotReady) {
    useRules({rule({{"CMD", "CMD_NETWORK_INT"}}, {{{"rc", 4}}})});
    // The kit's 4 is returned unchanged and traced at level 4.
    EXPECT_EQ(setIsolation(readyKit(), true), 4);
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "setIsolation", "ERROR: 4\n"}}));

    releaseKit(*getKitHandle());
    // After release the handle gives 2, with no request sent.
    EXPECT_EQ(setIsolation(*getKitHandle(), true), 2);
    EXPECT_EQ(setDpifRules(loadedOnlyKit(), "x"), 6);
    std::string output = "kept";
    // The getter on the shared handle, now loaded only, gives 6 and leaves output untouched.
    EXPECT_EQ(getIsolationProgramExclusions(*getKitHandle(), output), 6);
    EXPECT_EQ(output, "kept");
    EXPECT_EQ(sentWithContainer().size(), 1u);  // only the first call reached the agent
}

TEST_F(IsolationSwitchesTest, ReadingProgramExclusions) {
    const json match = {{"CMD", "CMD_NETWORK_INT"}, {"OPT", 5}};
    // The seven answers are used one per call, in order.
    useRules({rule(match, {{{"rc", 4}},
                           {{"answer", ""}},
                           {{"answer", "{}"}},
                           {{"answer", R"({"RESULT_VALUE": null})"}},
                           {{"answer", "[1]"}},
                           {{"answer", R"({"RESULT_VALUE": "a|b"})"}},
                           {{"answer", R"({"RESULT_VALUE": 7})"}}})});
    KitHandle& kit = readyKit();
    std::string output = "kept";
    // Any failed call reads as an internal error; the trace keeps the kit's own code.
    EXPECT_EQ(getIsolationProgramExclusions(kit, output), 18);
    EXPECT_EQ(traces("DoTraceEx"),
              (std::vector<json>{{4, "getIsolationProgramExclusions", "ERROR: 4\n"}}));
    // An empty answer text gives 5.
    EXPECT_EQ(getIsolationProgramExclusions(kit, output), 5);
    // "{}", a null RESULT_VALUE and an array each give 20.
    EXPECT_EQ(getIsolationProgramExclusions(kit, output), 20);
    EXPECT_EQ(getIsolationProgramExclusions(kit, output), 20);
    EXPECT_EQ(getIsolationProgramExclusions(kit, output), 20);
    EXPECT_EQ(output, "kept");
    // The empty text and the three 20s share one level-3 trace message.
    EXPECT_EQ(traces("DoTrace"), std::vector<json>(4, {3, "getIsolationProgramExclusions",
                                                       "ERROR: The result data is empty.\n"}));
    EXPECT_EQ(getIsolationProgramExclusions(kit, output), 0);
    EXPECT_EQ(output, "a|b");
    // 7 is not converted to a string, so type_error is raised and output keeps "a|b".
    EXPECT_THROW(getIsolationProgramExclusions(kit, output), json::type_error);
    EXPECT_EQ(output, "a|b");
    EXPECT_EQ(sentWithContainer().front(), indented(R"({"CMD": "CMD_NETWORK_INT", "OPT": 5})"));
}

// The operation number alone says on or off: no "VALUE" is ever sent.
TEST_F(IsolationSwitchesTest, EachSwitchSendsItsOnAndOffOperation) {
    useRules({rule({{"CMD", "TOOLS_UTILS"}}, {{{"rc", 0}, {"noResult", true}}})});
    KitHandle& kit = readyKit();
    const struct {
        // A plain function pointer works because all three switches take the handle and a bool.
        int (*call)(KitHandle&, bool);
        int onOperation;
    } cases[] = {
        {talvreaEventsLogs, 0},
        {setFileResidentTracesEnabled, 2},
        {networkInterceptionLogs, 4},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(kit, true), 0);
        EXPECT_EQ(c.call(kit, false), 0);
        // On is the even operation and off is the next one up. For example,
        // networkInterceptionLogs(true) sends OPT 4 and false sends OPT 5.
        for (const int operation : {c.onOperation, c.onOperation + 1}) {
            expected.push_back(json{{"CMD", "TOOLS_UTILS"}, {"OPT", operation}}.dump(4));
        }
    }
    EXPECT_EQ(sentWithContainer(), expected);
}

TEST_F(IsolationSwitchesTest, FailuresReturnTheKitsCode) {
    // The rule matches only OPT 3, which is setFileResidentTracesEnabled(false) (2 + 1).
    useRules({rule({{"CMD", "TOOLS_UTILS"}, {"OPT", 3}}, {{{"rc", 17}}})});
    EXPECT_EQ(setFileResidentTracesEnabled(readyKit(), false), 17);
    EXPECT_EQ(traces("DoTraceEx"),
              (std::vector<json>{{4, "setFileResidentTracesEnabled", "ERROR: 17\n"}}));
    releaseKit(*getKitHandle());
    // A released handle gives 2, and a loaded-only one then gives 6. Neither call sends a request.
    EXPECT_EQ(networkInterceptionLogs(*getKitHandle(), true), 2);
    EXPECT_EQ(talvreaEventsLogs(loadedOnlyKit(), true), 6);
    EXPECT_EQ(sentWithContainer().size(), 1u);
}

}  // namespace
}  // namespace qx
