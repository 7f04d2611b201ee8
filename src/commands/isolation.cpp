// The --isolation family as the dispatcher reads it: the first granted sub-command decides, and
// a bad value is refused before anything reaches the agent.
#include <string>

#include "commands/handlers.h"
#include "commands/network_interception.h"
#include "commands/option_values.h"
#include "commands/sub_command_gate.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/options.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

void refuse(const std::string& description) {
    printError(status::kInvalidParameters, description, 0);
}

void runDisableIsolation(const CommandContext& /*context*/) { isolate(false); }

// Exactly true/TRUE/false/FALSE; anything else, or no value, is refused.
void runIsolate(const CommandContext& context) {
    bool enable = false;
    if (getOptionBool(context.begin, context.end, "--isolate", &enable) != status::kSuccess) {
        refuse("Invalid value for isolate params.");
        return;
    }
    isolate(enable);
}

// The value split at "|" with empty items dropped; the agent receives only UTF-8.
void runExclusions(const CommandContext& context, const std::string& name,
                   void (*change)(const std::vector<std::string>&)) {
    const std::string option = "--" + name;
    const std::string refusal = "Invalid value for " + name + " params.";
    const char* value = nullptr;
    if (!readRequiredValue(context, option, refusal, refusal, &value)) {
        return;
    }
    TRACE_LOG(DEBUG, "Setting %s: '%s'", name.c_str(), value);
    change(getOptionList(context.begin, context.end, option, "|"));
}

void runProgramExclusions(const CommandContext& context) {
    runExclusions(context, "programexclusions", changeIsolationProgramExclusions);
}

void runFriendProcessExclusions(const CommandContext& context) {
    runExclusions(context, "friendprocessexclusions", changeIsolationThirdExclusions);
}

}  // namespace

void runIsolation(const CommandContext& context) {
    static const std::vector<SubCommand> subCommands = {
        {"--disableisolation", false, &runDisableIsolation},
        {"--isolate", false, &runIsolate},
        {"--programexclusions", false, &runProgramExclusions},
        {"--friendprocessexclusions", false, &runFriendProcessExclusions},
    };
    runSubCommand(context, "--isolation", subCommands, RefusedSubCommand::kSkip);
}

}  // namespace qx
