#include "commands/antivirus.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/antivirus_values.h"
#include "commands/handlers.h"
#include "commands/kit_outcome.h"
#include "commands/sub_command_gate.h"
#include "kit/antivirus.h"
#include "kit/kit_handle.h"
#include "kit/status.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/options.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_ANTIVIRUS");

namespace qx {

namespace {

constexpr const char* kAllExtensions = "--allextensions";

// The switches test the kit's code directly and only say whether the agent accepted.
void changeSwitch(int (*set)(KitHandle&, bool), bool value, const char* what) {
    const bool accepted = set(*getKitHandle(), value) == 0;
    if (!accepted) {
        // The requested value, not the agent's code.
        TRACE_LOG(ERROR, "Error setting %s with: %d", what, value ? 1 : 0);
    }
    printResultStatus(accepted);
}

// --allextensions takes exactly true/TRUE/false/FALSE, unlike the value family's --set.
void runAllExtensions(const CommandContext& context) {
    bool value = false;
    switch (getOptionBool(context.begin, context.end, kAllExtensions, &value)) {
        case status::kSuccess:
            changeResidentScanAllExtensions(value);
            break;
        case status::kElementNotFound:  // the last word
            printError(status::kInvalidParameters, kInvalidInputParams, 0);
            break;
        default:
            printError(status::kInvalidParameters, "Invalid value for allextensions params.", 0);
            break;
    }
}

// The first sub-option present decides, in this order, wherever it stands on the line.
const std::vector<SubCommand>& antivirusSubCommands() {
    static const std::vector<SubCommand> subCommands = [] {
        std::vector<SubCommand> table = {{kAllExtensions, false, &runAllExtensions}};
        // The gate runs the first present one, so the value family's handler finds the same.
        for (const char* option : antivirusValueOptions()) {
            table.push_back({option, false, &runAntivirusValue});
        }
        return table;
    }();
    return subCommands;
}

}  // namespace

void showProductPaths() {
    nlohmann::json answer;
    if (callKitChecked([&] { return getProductPaths(*getKitHandle(), &answer); }) !=
        status::kSuccess) {
        TRACE_LOG(ERROR, "Error getting product paths");
        printJson({{"Result", "FAILED"}});
        return;
    }
    TRACE_LOG(DEBUG, "Show product paths");
    printJson(answer);
}

void getAntivirusExcludedPaths() {
    std::vector<std::string> paths;
    if (callKitChecked([&] { return getExclusionsPathList(*getKitHandle(), &paths); }) !=
        status::kSuccess) {
        TRACE_LOG(ERROR, "Error getting antivirus excluded paths");
        printJson({{"RESULT", "FAILED"}});
        return;
    }
    TRACE_LOG(DEBUG, "Show antivirus excluded paths");
    printJson({{"RESULT", paths}});
}

void changeResidentScanAllExtensions(bool value) {
    changeSwitch(&setResidentScanAllExtensions, value, "all resident extensions");
}

void changeResidentLocalAlerts(bool value) {
    changeSwitch(&setResidentLocalAlerts, value, "resident local alerts");
}

void runProductPaths(const CommandContext&) { showProductPaths(); }

void runGetExcludedPaths(const CommandContext&) { getAntivirusExcludedPaths(); }

void runAntivirus(const CommandContext& context) {
    runSubCommand(context, "--antivirus", antivirusSubCommands(), RefusedSubCommand::kNotAllowed,
                  kNoAntivirusAction);
}

}  // namespace qx
