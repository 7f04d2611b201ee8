// The appenders and levels of the set-up, on log4cplus's root logger.
#include "logging/trace_setup.h"

#include <cstdlib>
#include <memory>

#include <log4cplus/consoleappender.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include "logging/backend/checked_file_appender.h"
#include "logging/trace_areas.h"
#include "logging/trace_log.h"

QX_TRACE_AREA_WITH_LIST("LOGGER_AREA_MAIN", "");

namespace qx::logging {

namespace {

// Root holds the two appenders under these names; the has-functions, the thresholds,
// replaceFileAppender and setPath all find them this way.
const char kConsoleAppenderName[] = "console_appender";
const char kFileAppenderName[] = "file_appender";

// Cleared for good by TORVO_TRACING_FLUSH=FALSE; used by the appenders created later.
bool tracingFlushEnabled = true;

// Exact, case-sensitive comparison of an environment variable; unset never matches.
bool environmentIs(const char* name, const char* expected) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string(value) == expected;
}

// Names the appender, gives it the layout (and a threshold when asked) and adds it to root.
void attach(log4cplus::SharedAppenderPtr appender, const std::string& name, bool setThreshold,
            log4cplus::LogLevel threshold) {
    // makeFileAppender returns null after a refused open; then nothing is attached and root has no
    // file appender.
    if (!appender) {
        return;
    }
    appender->setName(name);
    appender->setLayout(std::make_unique<log4cplus::PatternLayout>(kTraceLayoutPattern));
    if (setThreshold) {
        appender->setThreshold(threshold);
    }
    log4cplus::Logger::getRoot().addAppender(appender);
}

void createConsoleAppender(bool enabled) {
    // A disabled console is still created, with threshold OFF, so hasConsoleAppender is true and
    // setConsoleThreshold can open it later.
    attach(log4cplus::SharedAppenderPtr(new log4cplus::ConsoleAppender(false, false)),
           kConsoleAppenderName, true,
           enabled ? log4cplus::TRACE_LOG_LEVEL : log4cplus::OFF_LOG_LEVEL);
}

// The file is opened through the tool's checked open only; a refused one gives no file
// output and one line on standard error (standard output carries the command's document).
log4cplus::SharedAppenderPtr makeFileAppender(const std::string& path, long maxFileSize,
                                              int maxBackupIndex, bool immediateFlush) {
    // The checked open fills this with the reason when it refuses, and tellFileTracesOff reports
    // it.
    std::string refusal;
    log4cplus::SharedAppenderPtr appender =
        CheckedFileAppender::open(path, maxFileSize, maxBackupIndex, immediateFlush, &refusal);
    if (!appender) {
        tellFileTracesOff(refusal);
    }
    return appender;
}

// Steps shared by initialize and initializeWithAreas.
void addStartupAppenders(const char* logFilePath, bool console, bool file, bool immediateFlush) {
    log4cplus::helpers::LogLog::getLogLog()->setQuietMode(true);
    if (!hasConsoleAppender()) {
        createConsoleAppender(console);
    }
    // A second call keeps the first file, because an attached file appender blocks a new one.
    if (logFilePath != nullptr && file && *logFilePath != '\0' && !hasFileAppender()) {
        attach(makeFileAppender(logFilePath, kDefaultMaxFileSize, getMaxBackupIndex(1),
                                immediateFlush),
               kFileAppenderName, true, log4cplus::TRACE_LOG_LEVEL);
    }
}

void setRootLibraryLevel(log4cplus::LogLevel level) {
    log4cplus::Logger::getRoot().setLogLevel(level);
}

// False when the root logger has no appender of that name.
bool setNamedThreshold(const char* name, unsigned int level) {
    // The appender is looked up by name among the root's appenders only.
    log4cplus::SharedAppenderPtr appender = log4cplus::Logger::getRoot().getAppender(name);
    if (!appender) {
        return false;
    }
    // level is cast straight to a log4cplus level, so callers pass library values such as 10000,
    // not standard levels.
    TRACE_LOG(DEBUG, "Set level %d", static_cast<int>(level));
    appender->setThreshold(static_cast<log4cplus::LogLevel>(level));
    return true;
}

}  // namespace

// argc and argv are ignored; the table passes 0 and null.
long initialize(int, char**, const char* logFilePath, bool console, bool file,
                bool immediateFlush) {
    addStartupAppenders(logFilePath, console, file, immediateFlush);
    // A file request without a path still turns tracing on, as the console would.
    setRootLibraryLevel(console || file ? log4cplus::TRACE_LOG_LEVEL : log4cplus::OFF_LOG_LEVEL);
    return 0;
}

long initializeWithAreas(int, char**, const std::map<std::string, int>& areas,
                         const char* logFilePath, bool console, bool file, bool immediateFlush) {
    addStartupAppenders(logFilePath, console, file, immediateFlush);
    // An empty map behaves exactly like initialize.
    if (areas.empty()) {
        setRootLibraryLevel(console || file ? log4cplus::TRACE_LOG_LEVEL
                                            : log4cplus::OFF_LOG_LEVEL);
        return 0;
    }
    for (const auto& [name, value] : areas) {
        // value is set as a log4cplus level without conversion, e.g. 10000 for DEBUG; each listed
        // area is created when missing.
        log4cplus::Logger::getInstance(name).setLogLevel(value);
    }
    // Only the listed areas (and what inherits from them) write records.
    setRootLibraryLevel(log4cplus::OFF_LOG_LEVEL);
    return 0;
}

long initializeFromEnvironment(int, char**, const char* logFilePath) {
    log4cplus::helpers::LogLog::getLogLog()->setQuietMode(true);
    // Only the exact text "TRUE" enables tracing; "true" or "1" leave it off.
    const bool console = environmentIs("TORVO_TRACING_CONSOLE_ENABLED", "TRUE");
    const bool file = environmentIs("TORVO_TRACING_ENABLED", "TRUE");

    if (!hasConsoleAppender()) {
        createConsoleAppender(console);
    }
    // Unlike addStartupAppenders, the file appender is created even when TORVO_TRACING_ENABLED is
    // not "TRUE".
    if (logFilePath != nullptr && *logFilePath != '\0' && !hasFileAppender()) {
        // The flag is only ever cleared; once false, it also holds for the files of
        // addFileAppender, replaceFileAppender and setPath.
        if (environmentIs("TORVO_TRACING_FLUSH", "FALSE")) {
            tracingFlushEnabled = false;
        }
        // Without TORVO_TRACING_ENABLED the file keeps no threshold, so areas listed in
        // TORVO_TRACING_AREA still reach it.
        attach(makeFileAppender(logFilePath, kDefaultMaxFileSize, getMaxBackupIndex(1),
                                tracingFlushEnabled),
               kFileAppenderName, file, log4cplus::TRACE_LOG_LEVEL);
    }

    const char* areaList = std::getenv("TORVO_TRACING_AREA");
    const bool tracedAreas = areaList != nullptr && *areaList != '\0';
    if (tracedAreas) {
        // splitString does not trim, so "A, B" sets the areas "A" and " B".
        for (const std::string& name : splitString(areaList, ',')) {
            log4cplus::Logger::getInstance(name).setLogLevel(log4cplus::TRACE_LOG_LEVEL);
        }
        setRootLibraryLevel(log4cplus::OFF_LOG_LEVEL);
    }
    // This function never raises the root: when either flag is set and no areas are listed, the
    // root keeps the level it already had.
    if (!console && !file) {
        setRootLibraryLevel(log4cplus::OFF_LOG_LEVEL);
    }
    return 0;
}

bool hasAppender(const std::string& name) {
    return static_cast<bool>(log4cplus::Logger::getRoot().getAppender(name));
}

bool hasConsoleAppender() { return hasAppender(kConsoleAppenderName); }

bool hasFileAppender() { return hasAppender(kFileAppenderName); }

// Unlike the other attachers, the appender takes the caller's name, and no existing appender is
// checked for.
void addFileAppender(const std::string& name, const std::string& path, long maxFileSize) {
    attach(makeFileAppender(path, maxFileSize, getMaxBackupIndex(1), tracingFlushEnabled), name,
           true, log4cplus::TRACE_LOG_LEVEL);
    // The root is raised to TRACE even when the open was refused and nothing was attached.
    setRootLibraryLevel(log4cplus::TRACE_LOG_LEVEL);
}

void addFileAppender(const std::string& path, long maxFileSize) {
    addFileAppender(kFileAppenderName, path, maxFileSize);
}

void replaceFileAppender(const std::string& path, long maxFileSize, int maxBackupIndex) {
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    // The old file goes first, so a refused open leaves no file appender at all.
    if (hasFileAppender()) {
        root.removeAppender(kFileAppenderName);
    }
    attach(makeFileAppender(path, maxFileSize, maxBackupIndex, tracingFlushEnabled),
           kFileAppenderName, true, log4cplus::TRACE_LOG_LEVEL);
    setRootLibraryLevel(log4cplus::TRACE_LOG_LEVEL);
}

void setConsoleThreshold(unsigned int level) {
    // A missing appender is only reported; none is created.
    if (!setNamedThreshold(kConsoleAppenderName, level)) {
        TRACE_LOG(ERROR, "Error, not exists console threshold");
    }
}

void setFileThreshold(unsigned int level) {
    if (!setNamedThreshold(kFileAppenderName, level)) {
        TRACE_LOG(ERROR, "Error, not exists file threshold");
    }
}

void setPath(const std::string& path) {
    if (path.empty()) {
        TRACE_LOG(ERROR, "Error,file path is empty");
        return;
    }
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    // Without an old file appender the threshold stays OFF, so the new file writes nothing until
    // setFileThreshold raises it.
    log4cplus::LogLevel threshold = log4cplus::OFF_LOG_LEVEL;
    if (log4cplus::SharedAppenderPtr old = root.getAppender(kFileAppenderName)) {
        threshold = old->getThreshold();
    } else {
        TRACE_LOG(ERROR, "Error, not exists file threshold");
    }
    root.removeAppender(kFileAppenderName);
    log4cplus::SharedAppenderPtr appender =
        makeFileAppender(path, kDefaultMaxFileSize, getMaxBackupIndex(1), tracingFlushEnabled);
    // Attached without a threshold; it is set below, and only when the open produced an appender.
    attach(appender, kFileAppenderName, false, threshold);
    TRACE_LOG(DEBUG, "Set level %d", static_cast<int>(threshold));
    if (appender) {
        appender->setThreshold(threshold);
    }
}

}  // namespace qx::logging
