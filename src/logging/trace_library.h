// Start and shutdown of log4cplus for the whole process: the initialiser lives in one
// process-wide holder from startTraceLibrary() until shutdownTraceLibrary() (or exit).
#pragma once

namespace qx::logging {

// Creates log4cplus's initialiser (once) and silences log4cplus's own internal log.
// Call first thing in main, before initialize() of logging/trace_setup.h.
void startTraceLibrary();

// Turns every later TRACE_LOG into a no-op, then destroys the initialiser, which shuts
// log4cplus down. Call at the very end of main, after its last log statement; exit
// handlers that run later then log nothing. Stop threads that log before calling it.
// Runs by itself at exit when main never got there. Further calls do nothing.
void shutdownTraceLibrary();

}  // namespace qx::logging
