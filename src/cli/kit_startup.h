// Loading and initialising the agent's command kit for one invocation: the tool's log file
// as the kit's trace file, the kit's noisiest areas excluded, and the caller key from the
// root-only settings file. The outcome is left for the commands to meet.
#pragma once

#include <string>

#include "commands/command_context.h"

namespace qx {

// Initialises the process-wide kit once per call (a kit already held is replaced). Without a
// readable caller key the library is loaded but not initialised.
void startCommandKit(const CommandContext& context);

}  // namespace qx
