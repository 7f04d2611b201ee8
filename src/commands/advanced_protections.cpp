#include "commands/advanced_protections.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/kit_outcome.h"
#include "commands/sub_command_gate.h"
#include "kit/advanced_protection.h"
#include "kit/kit_handle.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/options.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_ANTIVIRUS");

namespace qx {

namespace {

void runGlobalAudit(const CommandContext& context) {
    if (context.has("--get")) {
        showGlobalAudit();
        return;
    }
    bool value = false;
    const ToolStatusCode word = getOptionBool(context.begin, context.end, "--set", &value);
    if (word == status::kSuccess) {
        changeGlobalAudit(value);
    } else if (word == status::kInvalidParameters) {
        // The tool's common wording for a bad boolean word.
        printError(status::kInvalidParameters, "Invalid value for debugtraces params.", 0);
    } else {  // no --set, or --set as the last word
        printError(status::kInvalidParameters, kInvalidInputParams, 0);
    }
}

// --globalaudit counts only with a word after it (that word is not used: it is usually
// --get or --set itself); a refused sub-command is passed over, ending in "Invalid input
// params.".
const std::vector<SubCommand> kAdvancedProtectionSubCommands = {
    {"--globalaudit", true, &runGlobalAudit},
};

}  // namespace

void showGlobalAudit() {
    bool value = false;
    if (callKitChecked([&] { return getGlobalAudit(*getKitHandle(), &value); }) !=
        status::kSuccess) {
        printJson({{"RESULT", "FAILED"}});
        return;
    }
    printJson({{"RESULT", value}});
}

void changeGlobalAudit(bool value) {
    if (setGlobalAudit(*getKitHandle(), value) != 0) {
        // The requested value, not the agent's code.
        TRACE_LOG(ERROR, "Error setting global audit configuration with: %d", value ? 1 : 0);
        printJson({{"RESULT", "FAILED"}});
        return;
    }
    printResultOk();
}

void runAdvancedProtections(const CommandContext& context) {
    runSubCommand(context, "--advancedprotections", kAdvancedProtectionSubCommands,
                  RefusedSubCommand::kSkip);
}

}  // namespace qx
