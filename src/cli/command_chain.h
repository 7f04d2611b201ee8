// The dispatcher's chain: every command option or family in the order the dispatcher tests
// them, each with its gate and handler. The first row whose gate passes decides.
#pragma once

#include <vector>

#include "commands/command_context.h"

namespace qx {

enum class Gate {
    kGrantedOption,  // present and granted with an empty sub-command; refused counts as absent
    kPresentFamily,  // present; the handler asks the whitelist for the sub-command it acts on
    kPresenceOnly,   // present; the whitelist is never asked
};

struct ChainRow {
    const char* option;      // the option word, matched exactly
    Gate gate;               // how the row is selected
    CommandHandler handler;  // null while the command is not part of this build: row absent
    bool skipOn32Bit;        // not tested at all on a 32-bit system
    // Run when the row is selected, before the command kit is loaded: what must hold for the
    // kit's own threads too. Null for most rows.
    void (*beforeKit)() = nullptr;
    // Run once the kit is loaded and initialised, before the handler: what the kit may have
    // undone of beforeKit meanwhile. Null for most rows.
    void (*afterKit)() = nullptr;
};

// The shipped chain, in testing order.
const std::vector<ChainRow>& commandChain();

}  // namespace qx
