#include "commands/boot_traces.h"

namespace qx {

// Placeholder until the watchdog configuration editing lands: reports a failure, so callers
// print their "Error enabling boot traces" object.
bool setBootTraces(bool /*enable*/, bool /*restartService*/) { return false; }

}  // namespace qx
