// Loading the trace module (libqx-tools-trace.so, all of the layer's log4cplus code). Until a
// module is loaded every statement and every operation of the layer does nothing, and
// log4cplus is not even in the process. Defined in the tool only (trace_module_loader.cpp).
#pragma once

#include <string>

namespace qx::logging {

// Opens the library file at path, or gives null with the reason. The tool hands in its
// checked load (support/system/shared_library.h), which the layer, below the support
// library, cannot call by itself: a module is code run with the tool's rights.
using LibraryOpener = void* (*)(const std::string& path, std::string* reason);

// The reasons a load gives when the process has no room to start the module: for want of
// memory, or of threads (a limit on tasks).
inline constexpr char kNoRoomForTraceModule[] = "not enough memory";
inline constexpr char kNoThreadsForTraceModule[] = "threads cannot start";

// Loads the module at path once, through open. False with the reason in *error when open
// refuses, the library is no trace module of this build, or the process lacks the memory or
// the threads to start it (kNoRoomForTraceModule, kNoThreadsForTraceModule; the file is then
// not even opened). True when a module is loaded already.
bool loadTraceModule(const std::string& path, LibraryOpener open, std::string* error = nullptr);

// Loads libqx-tools-trace.so from the folder of the running executable (/proc/self/exe):
// never from the working directory, a search path or the environment.
bool loadTraceModuleBesideExecutable(LibraryOpener open, std::string* error = nullptr);

bool isTraceModuleLoaded();

}  // namespace qx::logging
