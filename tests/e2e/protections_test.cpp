// End-to-end cases of --protections through qx-tools-unrestricted (the shipped whitelist
// refuses it): the request each name sends, the documents printed byte for byte, and the
// refusals that reach no agent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// Builds the request expected in the journal. CMD names the command family and OPT the protection
// within it: av-protection is CMD_ANTIVIRUS 0, tv-protection is CMD_ADV_PROTECTION 0 and
// edr-protection is CMD_ADV_PROTECTION 2. VALUE is true for --enable and false for --disable.
json switchRequest(const char* command, int operation, bool value) {
    return {{"CMD", command}, {"OPT", operation}, {"VALUE", value}};
}

// The success document names only the protection, so it is the same for --enable and --disable,
// and only the journalled VALUE tells the two apart.
std::string switched(const std::string& name) {
    return printedText({{"PROTECTION", name}, {"RESULT", "OK"}});
}

// The failure document is always code 18 InternalError. The value is the upper-case word TRUE or
// FALSE that was asked for, not the agent's rc.
std::string notSet(const std::string& name, const char* value) {
    return printedText(
        errorObjectJson(18, "InternalError",
                        "Cannot set the protection \"" + name + "\" with value \"" + value + "\""));
}

// Each case gives the command line, the answer rules, the exact printed text and the requests
// expected in order. The words may come in any order. An unknown name, a name with a trailing
// space, or a missing name or subcommand is refused with nothing sent.
TEST(Protections, RequestsAndDocuments) {
    QX_E2E_REQUIRE_ROOT();
    // A single rc 8 answer. A refusal prints notSet with code 18, so the agent's own rc does not
    // reach the document.
    const json refused = {{{"rc", 8}}};
    expectCommandCases(
        {
            {{"--protections", "--enable", "av-protection"},
             {},
             switched("av-protection"),
             {switchRequest("CMD_ANTIVIRUS", 0, true)}},
            {{"--protections", "--disable", "av-protection"},
             {},
             switched("av-protection"),
             {switchRequest("CMD_ANTIVIRUS", 0, false)}},
            {{"--disable", "tv-protection", "--protections"},
             {},
             switched("tv-protection"),
             {switchRequest("CMD_ADV_PROTECTION", 0, false)}},
            {{"--protections", "--enable", "edr-protection"},
             {},
             switched("edr-protection"),
             {switchRequest("CMD_ADV_PROTECTION", 2, true)}},
            // --enable wins over --disable.
            {{"--protections", "--disable", "av-protection", "--enable", "tv-protection"},
             {},
             switched("tv-protection"),
             {switchRequest("CMD_ADV_PROTECTION", 0, true)}},
            // The agent refusing: its code is not shown.
            {{"--protections", "--disable", "edr-protection"},
             {answerRule({{"CMD", "CMD_ADV_PROTECTION"}}, refused)},
             notSet("edr-protection", "FALSE"),
             {switchRequest("CMD_ADV_PROTECTION", 2, false)}},
            {{"--protections", "--enable", "av-protection"},
             {answerRule({{"CMD", "CMD_ANTIVIRUS"}}, refused)},
             notSet("av-protection", "TRUE"),
             {switchRequest("CMD_ANTIVIRUS", 0, true)}},
            // Names are exact.
            {{"--protections", "--enable", "AV-protection"},
             {},
             invalidParametersText("The protection AV-protection is not known"),
             {}},
            {{"--protections", "--disable", "av-protection "},
             {},
             invalidParametersText("The protection av-protection  is not known"),
             {}},
            {{"--protections", "--enable"},
             {},
             invalidParametersText("Invalid param. In not set protection to enable"),
             {}},
            {{"--protections", "--disable"},
             {},
             invalidParametersText("Invalid param. In not set protection to disable"),
             {}},
            {{"--protections"},
             {},
             invalidParametersText("Invalid param. In not a valid subparam to --protections"),
             {}},
        },
        Build::kUnrestricted);
}

// With the kit removed, the load error is printed first, followed by the same document an agent
// refusal prints, still naming TRUE for --enable and FALSE for --disable.
TEST(Protections, KitMissingNamesTheValueAsked) {
    QX_E2E_REQUIRE_ROOT();
    for (const auto& [option, value] : std::vector<std::pair<std::string, const char*>>{
             {"--enable", "TRUE"}, {"--disable", "FALSE"}}) {
        ProductTree tree;
        tree.removeKit();
        EXPECT_EQ(tree.runUnrestricted({"--protections", option, "edr-protection"}).out,
                  kitLoadErrorText(tree.installDir()) + notSet("edr-protection", value));
    }
}

// The shipped whitelist refuses the command: it counts as absent and nothing is sent.
TEST(Protections, ShippedToolRefuses) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const RunResult result = tree.runTool({"--protections", "--enable", "av-protection"});
    // A run with no arguments prints the help, so a refused command prints exactly the help text
    // and nothing else.
    EXPECT_EQ(result.out, tree.runTool({}).out);  // the help text
    EXPECT_TRUE(tree.journalCalls("DoCommandEx").empty());
}

}  // namespace
}  // namespace qx::test::e2e
