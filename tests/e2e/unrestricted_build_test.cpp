// The test build qx-tools-unrestricted differs from the shipped qx-tools in its whitelist
// only: what the shipped tool refuses, the test build carries out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"

namespace qx::test::e2e {
namespace {

TEST(UnrestrictedBuild, RunsWhatTheShippedToolRefuses) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::vector<std::string> refused = {"--talveraevents", "--enabledumpfiles"};
    const std::string refusal = invalidParametersText("Command is not allowed");

    const RunResult shipped = tree.runTool(refused);
    EXPECT_EQ(shipped.out, refusal);
    EXPECT_EQ(shipped.exitCode, 0);

    const RunResult unrestricted = tree.runUnrestricted(refused);
    EXPECT_NE(unrestricted.out, refusal);
    EXPECT_FALSE(unrestricted.out.empty());
    EXPECT_EQ(unrestricted.exitCode, 0);
}

TEST(UnrestrictedBuild, OnlyTheTestBuildGrantsTheDebuggerWait) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::vector<std::string> args = {"--wait", "1", "--version"};
    const std::string version = "Torvo Security QX Tool Version 2.0.0.2\n\n";
    EXPECT_EQ(tree.runTool(args).out, version);
    EXPECT_EQ(tree.runUnrestricted(args).out, "Before wait time to debugger\n" + version);
}

}  // namespace
}  // namespace qx::test::e2e
