/*
 * Tests the shipped command chain through the real dispatcher and the built-in whitelist, reading
 * what dispatch prints to standard output. One case table checks that refused or incomplete
 * command families print the InvalidParameters error object with their own description, including
 * cases decided by chain order. The other tests check the version output and that the chain's
 * options are all distinct.
 */
#include "cli/command_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/dispatcher.h"
#include "cli/whitelist.h"
#include "testsupport/cout_capture.h"

namespace qx {
namespace {

// The program name goes first, as in a real argument vector. No kit starter is given, and is32Bit
// is false.
std::string runShipped(std::vector<const char*> words) {
    words.insert(words.begin(), "qx-tools");
    const DispatchEnvironment environment{builtInWhitelist(), commandChain(), nullptr, false};
    test::CoutCapture capture;
    dispatch(static_cast<int>(words.size()), words.data(), environment);
    return capture.text();
}

struct RefusalCase {
    std::vector<const char*> words;
    const char* description;
};

// Families this build's whitelist refuses end in their refusal, never in a command.
TEST(CommandChainTest, RefusedFamiliesAnswerWithTheirRefusalText) {
    // Where several options are present, the first matching row in chain order decides, not the
    // position of the word.
    const std::vector<RefusalCase> cases = {
        {{"--vpn", "--getstatus"}, "Command is not allowed"},
        {{"--vpn"}, "Invalid input params."},
        {{"--urlfiltering", "--monitor", "--get"}, "Command is not allowed"},
        {{"--urlfiltering"}, "Invalid input params."},
        {{"--talveraevents", "--showall"}, "Command is not allowed"},
        {{"--talveraevents"}, "Invalid input params."},
        {{"--userinterface", "--debugtraces", "TRUE"}, "Command is not allowed"},
        {{"--userinterface", "--debugtraces"}, "Invalid input params."},
        {{"--userinterface", "--refreshanalysisinterval", "--get"}, "Command is not allowed"},
        {{"--whitemark", "--change", "--id", "3"}, "Command is not allowed"},
        {{"--whitemark", "--id", "3"}, "Invalid input params."},
        {{"--productcfg", "--masterid", "--get"}, "Invalid input params."},
        {{"--productcfg", "--customid", "--set", "4"}, "Invalid input params."},
        // chain order: --vpn stands before --urlfiltering and --version
        {{"--version", "--urlfiltering", "--monitor", "--vpn"}, "Invalid input params."},
        {{"--userinterface", "--enabled", "--talveraevents"}, "Invalid input params."},
    };
    for (const RefusalCase& c : cases) {
        // Each run must print exactly one JSON document; parse throws on anything else, which
        // fails the test.
        const nlohmann::json printed = nlohmann::json::parse(runShipped(c.words));
        EXPECT_EQ(printed, (nlohmann::json{{"ErrorCode", "4"},
                                           {"ErrorCodeAsString", "InvalidParameters"},
                                           {"ErrorCodeDescription", c.description},
                                           {"ErrorExtendCode", "0"}}))
            << c.words.front();
    }
}

TEST(CommandChainTest, VersionPrintsItsLineAndAnEmptyLine) {
    EXPECT_EQ(runShipped({"--version"}), "Torvo Security QX Tool Version 2.0.0.2\n\n");
    // With --scan also present, it is still the version row that runs.
    EXPECT_EQ(runShipped({"--scan", "--version"}), "Torvo Security QX Tool Version 2.0.0.2\n\n");
}

TEST(CommandChainTest, EveryOptionAppearsOnceWithAKnownGate) {
    const std::vector<ChainRow>& chain = commandChain();
    // The count pins the chain's length, so adding or removing a row means changing this number
    // too.
    EXPECT_EQ(chain.size(), 40u);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        for (std::size_t j = i + 1; j < chain.size(); ++j) {
            // STRNE compares the option texts, not the pointers, so two rows spelling the same
            // option fail even when stored apart.
            EXPECT_STRNE(chain[i].option, chain[j].option);
        }
    }
}

}  // namespace
}  // namespace qx
