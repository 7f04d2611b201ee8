// The trace module's interface: one table of entry points through which the tool reaches the
// log4cplus code of libqx-tools-trace.so. The module and the tool are built together from
// one tree, so the table may pass C++ types; kTraceBackendVersion changes with its layout.
#pragma once

#include <atomic>
#include <cstdarg>
#include <map>
#include <string>

#include "logging/log_file_opener.h"
#include "logging/trace_areas.h"
#include "logging/trace_levels.h"

namespace qx::logging {

inline constexpr int kTraceBackendVersion = 2;
// The one symbol the module exports: a function returning its table.
inline constexpr char kTraceBackendEntry[] = "qxToolsTraceBackend";
// The module's file name; it is looked for beside the executable only.
inline constexpr char kTraceModuleName[] = "libqx-tools-trace.so";

struct TraceBackend {
    int version;

    // trace_library.h (start, shutdown) and trace_log.h (isShutDown)
    void (*start)();
    void (*shutdown)();
    // True once the module's log4cplus is shut down, also by the exit handlers.
    bool (*isShutDown)();

    // The statement (trace_log.h).
    bool (*beginStatement)(std::atomic<bool>& areasRegistered, const char* definitionList,
                           const char* area, int level);
    const char* (*formatMessage)(const char* format, std::va_list args);
    void (*writeRecord)(const char* area, int level, const char* message, const char* file,
                        int line, const char* function);
    void (*registerAreas)(const char* definitionList);

    // trace_areas.h
    void (*setAreas)(const std::string& spec);
    void (*getAreas)(AreaLevelMap& areas);
    std::string (*getAreasFormatted)();
    StandardLogLevel (*getAreaLevel)(const std::string& name);
    StandardLogLevel (*getRootLevel)();
    void (*setRootLevel)(StandardLogLevel level);

    // trace_setup.h
    long (*initialize)(const char* logFilePath, bool console, bool file, bool immediateFlush);
    long (*initializeWithAreas)(const std::map<std::string, int>& areas, const char* logFilePath,
                                bool console, bool file, bool immediateFlush);
    long (*initializeFromEnvironment)(const char* logFilePath);
    bool (*hasAppender)(const std::string& name);
    void (*addFileAppender)(const std::string& name, const std::string& path, long maxFileSize);
    void (*replaceFileAppender)(const std::string& path, long maxFileSize, int maxBackupIndex);
    void (*setConsoleThreshold)(unsigned int level);
    void (*setFileThreshold)(unsigned int level);
    void (*setPath)(const std::string& path);

    // log_file_opener.h
    void (*setLogFileOpener)(const LogFileOpener& opener);
};

using TraceBackendEntry = const TraceBackend* (*)();

// The loaded module's table; null while none is loaded (trace_module_loader.cpp).
const TraceBackend* loadedTraceBackend();

}  // namespace qx::logging
