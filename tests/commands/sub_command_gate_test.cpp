#include "commands/sub_command_gate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/cout_capture.h"

namespace qx {
namespace {

std::vector<std::string>& ran() {
    static std::vector<std::string> names;
    return names;
}
void runAlpha(const CommandContext&) { ran().push_back("--alpha"); }
void runBeta(const CommandContext&) { ran().push_back("--beta"); }

// Grants only the listed sub-commands.
class GrantOnly : public IWhitelist {
  public:
    explicit GrantOnly(std::set<std::string> granted) : m_granted(std::move(granted)) {}
    bool isGranted(const std::string&, const std::string& subCommand) const override {
        return m_granted.count(subCommand) != 0;
    }

  private:
    std::set<std::string> m_granted;
};

const std::vector<SubCommand> kTable = {
    {"--alpha", true, &runAlpha},  // counts only with a following word
    {"--beta", false, &runBeta},
    {"--gamma", false, nullptr},
};

struct GateCase {
    std::vector<const char*> words;
    std::set<std::string> granted;
    RefusedSubCommand refused;
    const char* ran;          // sub-command run, or "" when an error object is expected
    const char* description;  // description of the error object
};

TEST(SubCommandGateTest, PicksRunsOrRefusesPerFamilyRule) {
    const auto notAllowed = RefusedSubCommand::kNotAllowed;
    const auto skip = RefusedSubCommand::kSkip;
    const std::vector<GateCase> cases = {
        {{"--beta", "--alpha", "x"}, {"--alpha", "--beta"}, notAllowed, "--alpha", ""},
        {{"--alpha", "x", "--beta"}, {"--beta"}, notAllowed, "", "Command is not allowed"},
        {{"--alpha", "x", "--beta"}, {"--beta"}, skip, "--beta", ""},
        {{"--alpha", "x"}, {}, skip, "", "Invalid input params."},
        {{"--beta", "--alpha"}, {"--alpha", "--beta"}, notAllowed, "--beta", ""},  // last word
        {{"--other"}, {"--alpha", "--beta"}, notAllowed, "", "Invalid input params."},
        {{"--gamma"}, {"--gamma"}, notAllowed, "", "Command is not implemented"},
    };
    for (const GateCase& c : cases) {
        ran().clear();
        std::vector<const char*> words = c.words;
        words.insert(words.begin(), "qx");
        const GrantOnly whitelist(c.granted);
        const CommandContext context{words.data(), words.data() + words.size(), whitelist};
        test::CoutCapture capture;
        runSubCommand(context, "--family", kTable, c.refused);
        if (*c.ran != '\0') {
            EXPECT_EQ(ran(), std::vector<std::string>{c.ran});
            EXPECT_EQ(capture.text(), "");
        } else {
            EXPECT_TRUE(ran().empty());
            EXPECT_EQ(nlohmann::json::parse(capture.text()).at("ErrorCodeDescription"),
                      c.description);
        }
    }
}

// A family may word the answer for a command line without any of its sub-commands.
TEST(SubCommandGateTest, NoneLeftUsesTheFamilysText) {
    const char* words[] = {"qx", "--alpha"};  // the last word: --alpha does not count
    const GrantOnly whitelist({"--alpha"});
    const CommandContext context{words, words + 2, whitelist};
    test::CoutCapture capture;
    runSubCommand(context, "--family", kTable, RefusedSubCommand::kNotAllowed, "No action given");
    EXPECT_EQ(nlohmann::json::parse(capture.text()).at("ErrorCodeDescription"), "No action given");
}

}  // namespace
}  // namespace qx
