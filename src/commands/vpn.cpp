#include "commands/handlers.h"
#include "commands/sub_command_gate.h"

namespace qx {

namespace {
const std::vector<SubCommand> kVpnSubCommands = {
    {"--login", false, nullptr},          {"--start", false, nullptr},
    {"--stop", false, nullptr},           {"--getcurrentcountry", false, nullptr},
    {"--getcountrylist", false, nullptr}, {"--gettrafficcounters", false, nullptr},
    {"--getstatus", false, nullptr},
};
}  // namespace

void runVpn(const CommandContext& context) {
    runSubCommand(context, "--vpn", kVpnSubCommands, RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
