// The command dispatcher: chooses the first command of the chain whose gate passes (none for
// a help request), runs its step before the kit, starts the command kit, then runs the command
// or prints the help text. Always returns 0;
// no exception leaves it (a JSON error prints ParsingError, any other InternalError).
#pragma once

#include <functional>
#include <vector>

#include "cli/command_chain.h"
#include "commands/command_context.h"

namespace qx {

// Loads and initialises the command kit for this command line; the outcome is not
// reported (the commands meet an unloaded or uninitialised kit themselves).
using KitStarter = std::function<void(const CommandContext& context)>;

// Everything the dispatcher takes from outside; the shipped tool passes the built-in
// whitelist and chain, tests pass their own.
struct DispatchEnvironment {
    const IWhitelist& whitelist;         // decides the gated rows and sub-commands
    const std::vector<ChainRow>& chain;  // rows in testing order
    KitStarter startKit;                 // run once, before the command runs
    bool is32BitSystem;                  // skips the watchdog row and help block when true
};

int dispatch(int argc, const char* const* argv, const DispatchEnvironment& environment);

}  // namespace qx
