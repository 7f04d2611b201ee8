// The trace module (libqx-tools-trace.so, all of the layer's log4cplus code) and the start
// and shutdown of log4cplus for the whole process. Until a module is loaded every statement
// and every operation of the layer does nothing, and log4cplus is not even in the process.
#pragma once

#include <string>

namespace qx::logging {

// Loads the module at an absolute path once. Refused (false, the reason in *error) unless
// the file is a regular file and it and its folder are owned by root or the effective user
// and writable by nobody else: a module is code run with the tool's rights. The file that
// was checked is the one loaded. True when a module is loaded already.
bool loadTraceModule(const std::string& path, std::string* error = nullptr);

// Loads libqx-tools-trace.so from the folder of the running executable (/proc/self/exe):
// never from the working directory, a search path or the environment.
bool loadTraceModuleBesideExecutable(std::string* error = nullptr);

bool isTraceModuleLoaded();

// Creates log4cplus's initialiser (once) and silences log4cplus's internal log.
// Call after loading the module, before initialize() of logging/trace_setup.h.
void startTraceLibrary();

// Turns every later TRACE_LOG into a no-op, then destroys the initialiser, which shuts
// log4cplus down. Call at the very end of main, after its last log statement; exit
// handlers that run later then log nothing. Stop threads that log before calling it.
// Runs by itself at exit when main never got there. Further calls do nothing.
void shutdownTraceLibrary();

}  // namespace qx::logging
