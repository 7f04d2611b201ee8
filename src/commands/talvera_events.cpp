#include "commands/handlers.h"
#include "commands/sub_command_gate.h"

namespace qx {

namespace {
const std::vector<SubCommand> kTalveraEventsSubCommands = {
    {"--enabledumpfiles", false, nullptr},
    {"--disabledumpfiles", false, nullptr},
    {"--showall", false, nullptr},
};
}  // namespace

void runTalveraEvents(const CommandContext& context) {
    runSubCommand(context, "--talveraevents", kTalveraEventsSubCommands,
                  RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
