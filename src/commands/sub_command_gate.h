// How a command family picks the one sub-command it acts on from the command line, and
// what the family answers when the command line names none or the whitelist refuses it.
#pragma once

#include <string>
#include <vector>

#include "commands/command_context.h"

namespace qx {

inline constexpr char kCommandNotAllowed[] = "Command is not allowed";
inline constexpr char kInvalidInputParams[] = "Invalid input params.";

struct SubCommand {
    // The sub-command's option word.
    const char* word;
    // Counts only when another word follows it on the command line.
    bool needsValue;
    // Carries the granted sub-command out; null while its operation is not in this build.
    CommandHandler run;
};

enum class RefusedSubCommand {
    kNotAllowed,  // the first sub-command that counts decides; refused: "Command is not allowed"
    kSkip,        // a refused sub-command counts as absent and the next one is tried
};

// Runs the first sub-command, in table order, that counts and is granted for the family.
// None left: noneText ("Invalid input params." unless the family has its own). Every answer
// is an InvalidParameters error object with extended code 0, except a granted sub-command
// without an operation (NotImplemented).
void runSubCommand(const CommandContext& context, const std::string& family,
                   const std::vector<SubCommand>& subCommands, RefusedSubCommand refused,
                   const char* noneText = kInvalidInputParams);

}  // namespace qx
