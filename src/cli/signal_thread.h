// The hold of SIGINT and SIGTERM that --info keeps for its whole run: one thread of the
// tool's own waits for them and logs "Signal <n> raised" for the first; none of them stops the
// report or ends the tool, also when a thread of the command kit opens its mask to them.
#pragma once

namespace qx {

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread started after it),
// gives both, unless the caller ignores them, a process-wide action that passes them on to the
// waiting thread, and starts that thread. Failures are logged and the command goes on. Call
// once per process, before the kit is loaded.
void createSignalThread();

// Puts the hold's actions back once the kit is loaded and initialised, which may have changed
// them (its own handler, or the default action back).
void reclaimSignalActions();

// Ends the hold: the waiting thread logs nothing more (a record it is writing is finished
// first) and ends, and the caller's actions for SIGINT and SIGTERM are back. Both stay blocked
// in the calling thread, so a signal that comes later stays pending until the process ends.
// Call after the kit is released, before trace logging shuts down. Also runs at exit, for
// exits that skip the normal shutdown; does nothing more without a hold.
void endSignalHold();

}  // namespace qx
