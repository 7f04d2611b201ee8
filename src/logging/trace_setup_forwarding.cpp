// The set-up goes to the trace module; without one there are no appenders and nothing to
// set up.
#include "logging/trace_setup.h"

#include "logging/trace_backend.h"

namespace qx::logging {

namespace {
// hasConsoleAppender, hasFileAppender and the two-argument addFileAppender pass these names to the
// backend. A file appender added under any other name is not seen by hasFileAppender.
const char kConsoleAppenderName[] = "console_appender";
const char kFileAppenderName[] = "file_appender";
}  // namespace

// The argc/argv pair is ignored and the loaded backend table does the work. With no table loaded
// the call answers 0 and sets nothing up.
long initialize(int, char**, const char* logFilePath, bool console, bool file,
                bool immediateFlush) {
    const TraceBackend* table = loadedTraceBackend();
    return table != nullptr ? table->initialize(logFilePath, console, file, immediateFlush) : 0;
}

long initializeWithAreas(int, char**, const std::map<std::string, int>& areas,
                         const char* logFilePath, bool console, bool file, bool immediateFlush) {
    const TraceBackend* table = loadedTraceBackend();
    return table != nullptr
               ? table->initializeWithAreas(areas, logFilePath, console, file, immediateFlush)
               : 0;
}

long initializeFromEnvironment(int, char**, const char* logFilePath) {
    const TraceBackend* table = loadedTraceBackend();
    return table != nullptr ? table->initializeFromEnvironment(logFilePath) : 0;
}

// Answers false when no backend is loaded, so a caller cannot tell a missing appender from a
// missing backend.
bool hasAppender(const std::string& name) {
    const TraceBackend* table = loadedTraceBackend();
    return table != nullptr && table->hasAppender(name);
}

bool hasConsoleAppender() { return hasAppender(kConsoleAppenderName); }

bool hasFileAppender() { return hasAppender(kFileAppenderName); }

// Like every setter below, this does nothing, without any report, when no backend is loaded. The
// name lets this appender sit beside the default one.
void addFileAppender(const std::string& name, const std::string& path, long maxFileSize) {
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->addFileAppender(name, path, maxFileSize);
    }
}

void addFileAppender(const std::string& path, long maxFileSize) {
    addFileAppender(kFileAppenderName, path, maxFileSize);
}

void replaceFileAppender(const std::string& path, long maxFileSize, int maxBackupIndex) {
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->replaceFileAppender(path, maxFileSize, maxBackupIndex);
    }
}

void setConsoleThreshold(unsigned int level) {
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->setConsoleThreshold(level);
    }
}

void setFileThreshold(unsigned int level) {
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->setFileThreshold(level);
    }
}

void setPath(const std::string& path) {
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->setPath(path);
    }
}

}  // namespace qx::logging
