// The --report family under whitelists that refuse some of its words (neither built whitelist
// does, so only here): which listing is chosen, and what a refusal prints. No kit is loaded, so
// a chosen listing or clearing ends in its "kit not loaded" error object.
#include "commands/reports.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/handlers.h"
#include "support/output/result_printer.h"
#include "testsupport/cout_capture.h"

namespace qx {
namespace {

class ReportGrants : public IWhitelist {
  public:
    explicit ReportGrants(std::set<std::string> granted) : m_granted(std::move(granted)) {}
    bool isGranted(const std::string& command, const std::string& subCommand) const override {
        return command == "--report" && m_granted.count(subCommand) != 0;
    }

  private:
    std::set<std::string> m_granted;
};

std::string errorText(ToolStatusCode code, const std::string& description) {
    test::CoutCapture capture;
    printError(code, description, 0);
    return capture.text();
}

TEST(ReportFamily, RefusedWordsAndTheListingChosen) {
    const std::string notAllowed = errorText(status::kInvalidParameters, "Command is not allowed");
    const std::string noListing =
        errorText(status::kInvalidParameters,
                  "Invalid param. It must have include the --showdetections or --showquarantine or "
                  "--showall");
    const std::string listed = errorText(status::kDllNotLoaded, "Cannot get reports.");
    const std::string cleared = errorText(status::kInternalError, "Error clearing reports");
    const std::set<std::string> all = {"--showall", "--showdetections", "--showquarantine"};
    const struct {
        std::vector<const char*> words;
        std::set<std::string> granted;
        std::string expected;
    } cases[] = {
        // The first present listing decides, even when refused.
        {{"--report", "--showdetections", "--showall"}, {"--showall"}, notAllowed},
        {{"--report", "--showquarantine", "--showall"}, {"--showall"}, notAllowed},
        {{"--report", "--showquarantine"}, {"--showquarantine"}, listed},
        // A refused --showall is as good as absent.
        {{"--report", "--showall"}, {"--showdetections"}, noListing},
        {{"--report", "--clear", "--showall"}, all, listed},
        {{"--report", "--clear", "--showall"}, {"--clear"}, cleared},
        {{"--report", "--clear"}, {"--clear", "--showall"}, cleared},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"qx-tools"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        const ReportGrants whitelist(c.granted);
        const CommandContext context{argv.data(), argv.data() + argv.size(), whitelist};
        test::CoutCapture capture;
        runReport(context);
        EXPECT_EQ(capture.text(), c.expected) << c.words.size() << " words, " << c.words[1];
    }
}

}  // namespace
}  // namespace qx
