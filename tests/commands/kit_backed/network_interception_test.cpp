// The interception log switch and the packet-filter rules, which no command line reaches,
// against the stand-in agent: the request each sends and the document each prints.
#include "commands/network_interception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/wrapper_fixture.h"
#include "testsupport/cout_capture.h"

namespace qx::test {
namespace {

constexpr char kOk[] = "{\n  \"RESULT\": \"OK\"\n}\n";
constexpr char kFailed[] = "{\n  \"RESULT\": \"FAILED\"\n}\n";

class NetworkInterception : public WrapperFixture {
  protected:
    // What `operation` printed.
    template <typename Operation>
    static std::string printed(Operation operation) {
        CoutCapture capture;
        operation();
        return capture.text();
    }
};

TEST_F(NetworkInterception, AcceptedSwitchesAndRulesPrintOk) {
    readyKit();
    EXPECT_EQ(printed([] { activateTraces(true); }), kOk);
    EXPECT_EQ(printed([] { activateTraces(false); }), kOk);
    EXPECT_EQ(printed([] { changeDpifRules("allow tcp 443\n\"deny\" all"); }), kOk);
    EXPECT_EQ(sentRequests(), (std::vector<std::string>{
                                  indented(R"({"CMD": "TOOLS_UTILS", "OPT": 4})"),
                                  indented(R"({"CMD": "TOOLS_UTILS", "OPT": 5})"),
                                  indented(R"({"CMD": "CMD_NETWORK_INT", "OPT": 7,
                                               "VALUE": "allow tcp 443\n\"deny\" all"})"),
                              }));
}

TEST_F(NetworkInterception, ARefusalPrintsFailedWithoutItsCode) {
    useRules({rule({{"CMD", "CMD_NETWORK_INT"}}, {{{"rc", 17}}}),
              rule({{"CMD", "TOOLS_UTILS"}}, {{{"rc", 4}}})});
    readyKit();
    EXPECT_EQ(printed([] { activateTraces(true); }), kFailed);
    EXPECT_EQ(printed([] { changeDpifRules(""); }), kFailed);
}

// Rules text the agent's JSON cannot carry fails like a refusal, and nothing is sent.
TEST_F(NetworkInterception, RulesThatAreNotUtf8AreNeverSent) {
    readyKit();
    EXPECT_EQ(printed([] { changeDpifRules("deny \xff"); }), kFailed);
    EXPECT_TRUE(sentRequests().empty());
}

TEST_F(NetworkInterception, NoKitPrintsFailed) {
    EXPECT_EQ(printed([] { activateTraces(true); }), kFailed);
    EXPECT_EQ(printed([] { changeDpifRules("x"); }), kFailed);
}

}  // namespace
}  // namespace qx::test
