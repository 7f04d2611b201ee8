// Boot traces: the agent's tracing, switched through its host daemon's launch environment in
// the watchdog configuration, with an optional restart of the agent's service around the change.
#pragma once

#include <chrono>

namespace qx {

// True when the variable was written, or was already as asked, or holds a value neither TRUE
// nor FALSE (left as it is); false on any failure. Prints no document; standard error says what
// was left of the service when a restart did not go through, that none was made when the value
// was already as asked, and that nothing was written over a value neither TRUE nor FALSE. Once
// the stop program has run, the start program runs on every way out. One restart runs at a time
// on a machine: another one waits for it to end, for a bounded time.
bool setBootTraces(bool enable, bool restartService);

// Test seam, set only by the test build before main: how long the restart's stop program may
// run before its process group is ended (30 s).
void setStopProgramLimit(std::chrono::seconds limit);
// The same for how long a restart waits for another one to end before it gives up (180 s).
void setRestartLockWait(std::chrono::seconds wait);

}  // namespace qx
