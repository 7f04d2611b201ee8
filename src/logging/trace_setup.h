// The outputs of the trace: the "console_appender" (standard output) and the rolling
// "file_appender" on log4cplus's root logger, their layout and thresholds, and the root
// level. They work in the trace module: load it and call startTraceLibrary()
// (logging/trace_library.h) before any of these; without it they do nothing.
//
// kTraceLayoutPattern and getMaxBackupIndex need no logger and are built into both binaries
// from trace_setup_values.cpp. The rest is defined twice: in the tool by
// trace_setup_forwarding.cpp (to the loaded module), in the trace module by
// backend/log4cplus_setup.cpp.
#pragma once

#include <map>
#include <string>

namespace qx::logging {

// Every appender's record layout.
extern const char kTraceLayoutPattern[];
// Size at which the file appender rolls over unless the caller gives one (1 GiB).
constexpr long kDefaultMaxFileSize = 1073741824L;

// Start-up set-up of main. Adds the console appender (threshold TRACE when console, else
// OFF) unless it exists; with file and a non-empty logFilePath adds the file appender
// (threshold TRACE) unless it exists. Root level TRACE when console or file, else OFF.
// argc and argv are not used. Returns 0.
long initialize(int argc, char** argv, const char* logFilePath, bool console, bool file,
                bool immediateFlush);

// As initialize, then: an empty map sets the root as initialize does; otherwise each listed
// area gets its log4cplus level and the root goes OFF. Returns 0.
long initializeWithAreas(int argc, char** argv, const std::map<std::string, int>& areas,
                         const char* logFilePath, bool console, bool file, bool immediateFlush);

// Set-up from TORVO_TRACING_CONSOLE_ENABLED, TORVO_TRACING_ENABLED ("TRUE"),
// TORVO_TRACING_FLUSH ("FALSE") and TORVO_TRACING_AREA (areas traced at TRACE). Returns 0.
long initializeFromEnvironment(int argc, char** argv, const char* logFilePath);

// TORVO_TRACING_MAX_LOG_FILES_BACKUPS read like std::stoi; defaultValue when it is unset,
// does not start with a number or is outside the int range. Zero and negatives pass.
int getMaxBackupIndex(int defaultValue);

bool hasConsoleAppender();
bool hasFileAppender();
bool hasAppender(const std::string& name);

// Adds a rolling file appender (threshold TRACE) without looking for an existing one of
// the same name, and sets the root level to TRACE.
void addFileAppender(const std::string& name, const std::string& path, long maxFileSize);
void addFileAppender(const std::string& path, long maxFileSize);

// Replaces the "file_appender" (threshold TRACE) and sets the root level to TRACE.
void replaceFileAppender(const std::string& path, long maxFileSize, int maxBackupIndex);

// Thresholds as log4cplus values; a missing appender gives an ERROR record only.
void setConsoleThreshold(unsigned int level);
void setFileThreshold(unsigned int level);

// Moves the "file_appender" to path, keeping its threshold (OFF when there was none).
void setPath(const std::string& path);

}  // namespace qx::logging
