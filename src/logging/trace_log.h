// TRACE_LOG, the one statement that writes a trace record, and the per-file
// registration of the tool's trace areas. A statement never throws, formats only
// when its area is enabled for its level, and does nothing once tracing is shut down.
#pragma once

#include <atomic>

#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

// How a source file logs:
//
//     #include "logging/trace_log.h"
//
//     QX_TRACE_AREA("KVELQXTOOLS_AREA_STATUS");   // once, at global scope, after the includes
//
//     void f(const std::string& name) {
//         TRACE_LOG(DEBUG, "ENTER with %s", name.c_str());
//         ...
//         TRACE_LOG(ERROR, "Error getting status");
//     }
//
// The level is one of the words TRACE, DEBUG, INFO, WARN, ERROR, FATAL. The format is
// checked against its arguments at compile time like printf; the arguments are evaluated
// only when the area is enabled for the level. Anything the statement throws (its
// arguments included) is swallowed and the function goes on. The first statement that
// runs in a file creates the tool's thirteen trace areas, so that they exist for later
// level settings; the file's area itself comes into being on its first look-up.
//
// QX_TRACE_AREA gives the file its own copies (internal linkage) of the area name, the
// area definition list and the registration flag. The logging layer's own files use
// QX_TRACE_AREA_WITH_LIST("LOGGER_AREA_MAIN", "") so that they register nothing.
//
// After shutdownTraceLibrary() (logging/trace_library.h) every statement is a no-op,
// so exit handlers and late threads cannot reach a log4cplus that is gone.

namespace qx::logging {

// The definition list every tool source file registers: 13 "WPP_DEFINE_BIT(<area>)"
// items separated by single blanks.
extern const char kToolAreaDefinitionList[];

// Creates (without a level of its own) every area named in a definition list:
// blank-separated items, the name between the first '(' and the following ')' (or the
// end of the item). Items without '(' or with an empty name are skipped.
void registerAreas(const char* definitionList);

// True once log4cplus has been (or is being) shut down; statements then do nothing.
bool isTraceShutDown();

namespace detail {

constexpr log4cplus::LogLevel kTraceLevel_TRACE = log4cplus::TRACE_LOG_LEVEL;
constexpr log4cplus::LogLevel kTraceLevel_DEBUG = log4cplus::DEBUG_LOG_LEVEL;
constexpr log4cplus::LogLevel kTraceLevel_INFO = log4cplus::INFO_LOG_LEVEL;
constexpr log4cplus::LogLevel kTraceLevel_WARN = log4cplus::WARN_LOG_LEVEL;
constexpr log4cplus::LogLevel kTraceLevel_ERROR = log4cplus::ERROR_LOG_LEVEL;
constexpr log4cplus::LogLevel kTraceLevel_FATAL = log4cplus::FATAL_LOG_LEVEL;

// Quiet mode for log4cplus's internal log, then the file's one-time registration.
void beginStatement(std::atomic<bool>& areasRegistered, const char* definitionList);

// printf-style formatting in log4cplus's per-thread buffer; null when it fails (for
// instance a wide string the current locale cannot convert).
const char* formatTraceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands the message (or the fixed fallback text when it is null) to log4cplus.
void writeRecord(const log4cplus::Logger& logger, log4cplus::LogLevel level, const char* message,
                 const char* file, int line, const char* function);

}  // namespace detail
}  // namespace qx::logging

#define QX_TRACE_AREA_WITH_LIST(areaName, definitionList)                   \
    namespace qx::logging {                                                 \
    namespace {                                                             \
    [[maybe_unused]] constexpr const char* kFileTraceArea = areaName;       \
    [[maybe_unused]] const char* const AreaDefinitionList = definitionList; \
    [[maybe_unused]] std::atomic<bool> areasRegistered{false};              \
    }                                                                       \
    }                                                                       \
    static_assert(true, "")

#define QX_TRACE_AREA(areaName) \
    QX_TRACE_AREA_WITH_LIST(areaName, ::qx::logging::kToolAreaDefinitionList)

// As TRACE_LOG, the record naming `function` instead of the enclosing one: for code that
// logs on behalf of another function, such as a parser the dispatcher calls.
#define TRACE_LOG_AS(function, level, ...)                                                     \
    do {                                                                                       \
        try {                                                                                  \
            if (!::qx::logging::isTraceShutDown()) {                                           \
                ::qx::logging::detail::beginStatement(::qx::logging::areasRegistered,          \
                                                      ::qx::logging::AreaDefinitionList);      \
                const ::log4cplus::Logger qxTraceLogger_ =                                     \
                    ::log4cplus::Logger::getInstance(::qx::logging::kFileTraceArea);           \
                if (qxTraceLogger_.isEnabledFor(::qx::logging::detail::kTraceLevel_##level)) { \
                    ::qx::logging::detail::writeRecord(                                        \
                        qxTraceLogger_, ::qx::logging::detail::kTraceLevel_##level,            \
                        ::qx::logging::detail::formatTraceMessage(__VA_ARGS__), __FILE__,      \
                        __LINE__, function);                                                   \
                }                                                                              \
            }                                                                                  \
        } catch (...) {                                                                        \
        }                                                                                      \
    } while (false)

#define TRACE_LOG(level, ...) TRACE_LOG_AS(__func__, level, __VA_ARGS__)
