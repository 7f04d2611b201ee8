// The --antivirus configuration values read with --get and changed with --set: ask-to-user,
// resident local alerts, on-demand compressed files, the resident and on-demand PUI filters
// and the on-access process alert time. One table gives each its wrappers, word rule and
// documents.
#pragma once

#include <vector>

#include "commands/command_context.h"

namespace qx {

// The family's answer to a command line without any of its sub-options.
inline constexpr char kNoAntivirusAction[] = "Invalid param. It must be include a action as param";

// The value sub-options, in the order the family tests them.
const std::vector<const char*>& antivirusValueOptions();

// --get (which wins over --set) or --set for the first value sub-option on the command line;
// the family's gate has granted it already.
void runAntivirusValue(const CommandContext& context);

}  // namespace qx
