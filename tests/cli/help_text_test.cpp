#include "cli/help_text.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/temp_dir.h"

namespace qx {
namespace {

// Expected texts are stored with the program name as "@PROGRAM@".
std::string expectedHelp(const std::string& name, const std::string& programName) {
    std::string text = test::readFile(std::string(QX_CLI_EXPECTED_DIR) + "/" + name);
    const std::string placeholder = "@PROGRAM@";
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), programName);
    }
    return text;
}

struct FilterCase {
    const char* filter;
    const char* expectedFile;
};

TEST(HelpTextTest, MatchesTheExpectedBytesForEachFilter) {
    const FilterCase cases[] = {
        {"", "help.txt"},
        {"REPORT", "help_report.txt"},            // filter lower-cased, so is each block
        {"debugtraces", "help_debugtraces.txt"},  // protection agent and watchdog blocks
        {"--setlog", "help_setlog.txt"},
        {"nosuchcommandword", "help_nomatch.txt"},  // only the five head lines
    };
    for (const FilterCase& c : cases) {
        const std::string expected = expectedHelp(c.expectedFile, "/usr/bin/qx-tools");
        ASSERT_FALSE(expected.empty()) << c.expectedFile;
        EXPECT_EQ(buildHelpText("/usr/bin/qx-tools", c.filter, true), expected) << c.filter;
    }
}

TEST(HelpTextTest, LeavesTheWatchdogBlockOutOn32BitSystems) {
    std::string expected = expectedHelp("help.txt", "qx");
    const std::string separator = "\t\t\t\t\t\t\t\t\t" + std::string(32, ' ') + "\n";
    const std::size_t start = expected.find(separator + "        --watchdog");
    ASSERT_NE(start, std::string::npos);
    const std::size_t blockEnd = expected.find("\n\n", start) + 2;  // block and its empty line
    expected.erase(start, blockEnd - start);

    EXPECT_EQ(buildHelpText("qx", "", false), expected);
    EXPECT_EQ(buildHelpText("qx", "watchdog", false), expectedHelp("help_nomatch.txt", "qx"));
}

TEST(HelpTextTest, FilterIgnoresCaseOfAsciiLettersOnly) {
    EXPECT_EQ(buildHelpText("qx", "--STATISTICS", true), buildHelpText("qx", "--statistics", true));
    // Bytes outside ASCII are compared as they are and match nothing here.
    EXPECT_EQ(buildHelpText("qx", "\xC3\x89tat", true), expectedHelp("help_nomatch.txt", "qx"));
}

}  // namespace
}  // namespace qx
