// Loading the trace module (libqx-tools-trace.so, all of the layer's log4cplus code). Until a
// module is loaded every statement and every operation of the layer does nothing, and
// log4cplus is not even in the process. Defined in the tool only (trace_module_loader.cpp).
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

}  // namespace qx::logging
