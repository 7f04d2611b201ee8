// Linked only into the shipped qx-tools: the built-in whitelist, nothing that widens it.
#include "cli/tool_main.h"
#include "cli/whitelist.h"

namespace qx {

const IWhitelist& processWhitelist() { return builtInWhitelist(); }

}  // namespace qx
