#include "commands/handlers.h"
#include "commands/sub_command_gate.h"

namespace qx {

namespace {
// --debugtraces as the last word selects nothing, so the later rows are tried.
const std::vector<SubCommand> kUserInterfaceSubCommands = {
    {"--debugtraces", true, nullptr},
    {"--enabled", false, nullptr},
    {"--refreshanalysisinterval", false, nullptr},
};
}  // namespace

void runUserInterface(const CommandContext& context) {
    runSubCommand(context, "--userinterface", kUserInterfaceSubCommands,
                  RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
