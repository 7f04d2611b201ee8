#include "commands/handlers.h"
#include "commands/sub_command_gate.h"

namespace qx {

namespace {
// A sub-option counts only when a word follows it; a refused one is passed over
// silently, so a family the whitelist refuses ends in "Invalid input params.".
const std::vector<SubCommand> kProductConfigSubCommands = {
    {"--masterid", true, nullptr},
    {"--welcomeurlenabled", true, nullptr},
    {"--customid", true, nullptr},
};
}  // namespace

void runProductConfig(const CommandContext& context) {
    runSubCommand(context, "--productcfg", kProductConfigSubCommands, RefusedSubCommand::kSkip);
}

}  // namespace qx
