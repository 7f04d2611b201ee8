/*
 * Handles the --whitemark command family. runWhitemark passes the context to runSubCommand, which
 * knows only the --change sub-command. runChange checks --id and --file, and only then does change
 * ask the process-wide kit to change the white mark. Each path prints one document: an error for
 * bad parameters, otherwise a RESULT.
 */
#include "commands/whitemark.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/sub_command_gate.h"
#include "kit/kit_handle.h"
#include "kit/product_identity.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/text/utf8.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_WHITEMARK");

namespace qx {

namespace whitemark {

void change(const std::string& id, const std::string& filePath) {
    // Only a result of 0 counts as accepted; every other code from changeWhitemark is folded into
    // FAILED.
    const bool changed = changeWhitemark(*getKitHandle(), id, filePath) == 0;
    if (!changed) {
        TRACE_LOG(ERROR, "Error changing whitemark status");
    }
    printJson({{"RESULT", changed ? "OK" : "FAILED"}});
}

namespace {

constexpr const char* kInvalidParam = "Invalid param.";

void runChange(const CommandContext& context) {
    const char* id = context.value("--id");
    const std::string filePath = context.valueText("--file");
    // --id must be present, and both texts must be valid UTF-8 before anything reaches the kit; a
    // failure here prints the invalid-parameters error.
    if (id == nullptr || !isValidUtf8(id) || !isValidUtf8(filePath)) {
        printError(status::kInvalidParameters, kInvalidParam, 0);
        return;
    }
    change(id, filePath);
}

const std::vector<SubCommand> kWhitemarkSubCommands = {
    {"--change", false, &runChange},
};

}  // namespace

}  // namespace whitemark

// Without --change the family answers like the others without a sub-command, so every
// invocation still prints one document.
void runWhitemark(const CommandContext& context) {
    runSubCommand(context, "--whitemark", whitemark::kWhitemarkSubCommands,
                  RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
