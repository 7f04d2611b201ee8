#include "cli/whitelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

struct GrantCase {
    const char* command;
    const char* subCommand;
    bool granted;
};

TEST(WhitelistTest, BuiltInTableGrantsExactlyThisBuildsCommands) {
    EXPECT_EQ(builtInGrantedCommands().size(), 33u);
    const std::vector<GrantCase> cases = {
        {"--status", "", true},
        {"--info", "", true},
        {"--version", "", true},
        {"--getlogpath", "", true},
        {"--protectionagent", "", true},
        {"--quarantine", "--all", true},
        {"--quarantine", "--counters", false},
        {"--quarantine", "", true},  // the command's first row decides
        {"--report", "", true},
        {"--report", "--showquarantine", true},
        {"--report", "--clear", false},
        {"--communications", "", true},
        {"--communications", "--internetstatus", true},
        {"--watchdog", "--debugconsoletraces", true},
        {"--watchdog", "--setmemorylimits", false},
        {"--actions", "--updateproductadiag", true},
        {"--actions", "--killprocess", false},
        {"--setlogpath", "", false},
        {"--wait", "", false},
        {"--verbose_traces", "", false},
        {"--scan", "", false},
        {"--vpn", "--getstatus", false},
        {"--Status", "", false},  // case-sensitive
        {"--status", "--showall", false},
        {"", "", false},
    };
    for (const GrantCase& c : cases) {
        EXPECT_EQ(builtInWhitelist().isGranted(c.command, c.subCommand), c.granted)
            << c.command << " " << c.subCommand;
    }
}

bool notSuperuser() { return false; }
bool superuser() { return true; }

TEST(WhitelistTest, AdminRowGrantsOnlyTheSuperuserAndStillDecides) {
    const std::vector<GrantedCommand> rows = {
        {"--setbootlogs", "", true},
        {"--setbootlogs", "", false},  // never reached: the first matching row decides
    };
    EXPECT_FALSE(CWhitelist(rows, &notSuperuser).isGranted("--setbootlogs", ""));
    EXPECT_TRUE(CWhitelist(rows, &superuser).isGranted("--setbootlogs", ""));
}

// Records what the whitelist was asked, and grants everything.
class RecordingWhitelist : public IWhitelist {
  public:
    bool isGranted(const std::string& command, const std::string& subCommand) const override {
        asked.push_back(command + "|" + subCommand);
        return true;
    }
    mutable std::vector<std::string> asked;
};

TEST(WhitelistTest, OptionLookupsAskOnlyWhenTheWordsArePresent) {
    const char* argv[] = {"qx-tools", "--debugtraces", "TRUE", "--watchdog"};
    const char* const* end = argv + 4;
    RecordingWhitelist whitelist;

    EXPECT_FALSE(isOptionGranted(whitelist, argv, end, "--status"));
    EXPECT_FALSE(isSubOptionGranted(whitelist, argv, end, "--watchdog", "--debugconsoletraces"));
    EXPECT_FALSE(isSubOptionGranted(whitelist, argv, end, "--report", "--debugtraces"));
    EXPECT_TRUE(whitelist.asked.empty());

    EXPECT_TRUE(isOptionGranted(whitelist, argv, end, "--watchdog"));
    EXPECT_TRUE(isSubOptionGranted(whitelist, argv, end, "--watchdog", "--debugtraces"));
    EXPECT_EQ(whitelist.asked,
              (std::vector<std::string>{"--watchdog|", "--watchdog|--debugtraces"}));
}

}  // namespace
}  // namespace qx
