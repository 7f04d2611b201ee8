// Boot traces: the agent's tracing, switched through its host daemon's launch environment in
// the watchdog configuration, with an optional restart of the agent's service around the change.
#pragma once

namespace qx {

// True when the variable was written, or was already as asked; false on any failure. Prints
// nothing.
bool setBootTraces(bool enable, bool restartService);

}  // namespace qx
