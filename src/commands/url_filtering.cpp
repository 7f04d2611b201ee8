#include "commands/handlers.h"
#include "commands/sub_command_gate.h"

namespace qx {

namespace {
const std::vector<SubCommand> kUrlFilteringSubCommands = {
    {"--monitor", false, nullptr},
    {"--protection", false, nullptr},
    {"--malwareurlwhitelist", false, nullptr},
    {"--monitorurlwhitelist", false, nullptr},
    {"--categorycounters", false, nullptr},
    {"--malwarecounters", false, nullptr},
    {"--monitorurlblacklist", false, nullptr},
    {"--unconfiguredcategories", false, nullptr},
    {"--categoryactions", false, nullptr},
    {"--categories", false, nullptr},
    {"--deactivatedintervals", false, nullptr},
};
}  // namespace

void runUrlFiltering(const CommandContext& context) {
    runSubCommand(context, "--urlfiltering", kUrlFilteringSubCommands,
                  RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
