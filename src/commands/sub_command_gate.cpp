/*
 * Walks a family's sub-command table in order and runs the first row that is on the command line
 * and granted. A refused row either ends the walk with an error or is passed over, as the caller
 * chose.
 */
#include "commands/sub_command_gate.h"

#include "support/output/result_printer.h"
#include "support/output/status.h"

namespace qx {

void runSubCommand(const CommandContext& context, const std::string& family,
                   const std::vector<SubCommand>& subCommands, RefusedSubCommand refused,
                   const char* noneText) {
    for (const SubCommand& subCommand : subCommands) {
        // A value-taking row with no word after it counts as absent, so the loop moves on to the
        // next row or, at the end, to noneText.
        const bool counts = subCommand.needsValue ? context.value(subCommand.word) != nullptr
                                                  : context.has(subCommand.word);
        if (!counts) {
            continue;
        }
        if (!context.isGranted(family, subCommand.word)) {
            if (refused == RefusedSubCommand::kSkip) {
                continue;
            }
            printError(status::kInvalidParameters, kCommandNotAllowed, 0);
            return;
        }
        if (subCommand.run == nullptr) {
            printError(status::kNotImplemented, "Command is not implemented", 0);
            return;
        }
        subCommand.run(context);
        return;
    }
    printError(status::kInvalidParameters, noneText, 0);
}

}  // namespace qx
