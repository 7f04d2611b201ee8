// The start and shutdown of log4cplus for the whole process, once the trace module is loaded
// (logging/trace_module_loader.h). Before that both do nothing.
//
// Defined in the tool only (trace_library_forwarding.cpp); both go on to startModule and
// shutdownModule of the module (backend/log4cplus_lifetime.cpp), which holds log4cplus's
// initialiser.
#pragma once

namespace qx::logging {

// Creates log4cplus's initialiser (once) and silences log4cplus's internal log.
// Call after loading the module, before initialize() of logging/trace_setup.h.
void startTraceLibrary();

// Turns every later TRACE_LOG into a no-op, then destroys the initialiser, which shuts
// log4cplus down. Call at the very end of main, after its last log statement; exit
// handlers that run later then log nothing. Stop threads that log before calling it.
// Runs by itself at exit when main never got there. Further calls do nothing.
void shutdownTraceLibrary();

}  // namespace qx::logging
