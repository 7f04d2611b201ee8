#include "commands/handlers.h"
#include "commands/sub_command_gate.h"

namespace qx {

namespace {
const std::vector<SubCommand> kWhitemarkSubCommands = {
    {"--change", false, nullptr},
};
}  // namespace

// Without --change the family answers like the others without a sub-command, so every
// invocation still prints one document.
void runWhitemark(const CommandContext& context) {
    runSubCommand(context, "--whitemark", kWhitemarkSubCommands, RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
