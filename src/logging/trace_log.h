// TRACE_LOG, the one statement that writes a trace record, and the per-file
// registration of the tool's trace areas. A statement never throws, formats only
// when its area is enabled for its level, and does nothing once tracing is shut down.
//
// log4cplus itself lives in the trace module (logging/trace_library.h), loaded only when a
// command line asks for traces: until then every statement is one flag test and evaluates
// nothing, so a command without traces never pays for the logging library.
#pragma once

#include <atomic>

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
// Before the trace module is loaded (logging/trace_module_loader.h) and after
// shutdownTraceLibrary() (logging/trace_library.h) every statement is a no-op, so exit
// handlers and late threads cannot reach a log4cplus that is gone.
//
// Two binaries define what this header declares, each its own copy:
// - the tool (qx_logging): trace_log_forwarding.cpp hands every step to the loaded module,
//   and there detail::traceOn starts false and is set by the loader; isTraceShutDown() is in
//   trace_library_forwarding.cpp. kToolAreaDefinitionList exists in the tool only.
// - the trace module: backend/log4cplus_statement.cpp does the work with log4cplus, and
//   there detail::traceOn starts true (the module's own statements run from load on);
//   isTraceShutDown() is in backend/log4cplus_lifetime.cpp.

namespace qx::logging {

// The definition list every tool source file registers: 13 "WPP_DEFINE_BIT(<area>)"
// items separated by single blanks.
extern const char kToolAreaDefinitionList[];

// Creates (without a level of its own) every area named in a definition list:
// blank-separated items, the name between the first '(' and the following ')' (or the
// end of the item). Items without '(' or with an empty name are skipped. Does nothing
// while the trace module is not loaded.
void registerAreas(const char* definitionList);

// True once log4cplus has been (or is being) shut down; statements then do nothing.
bool isTraceShutDown();

namespace detail {

// log4cplus's level values.
constexpr int kTraceLevel_TRACE = 0;
constexpr int kTraceLevel_DEBUG = 10000;
constexpr int kTraceLevel_INFO = 20000;
constexpr int kTraceLevel_WARN = 30000;
constexpr int kTraceLevel_ERROR = 40000;
constexpr int kTraceLevel_FATAL = 50000;

// True while statements reach log4cplus: the trace module is loaded and not shut down.
extern std::atomic<bool> traceOn;

inline bool isTraceOn() { return traceOn.load(std::memory_order_acquire); }

// Quiet mode for log4cplus's internal log, the file's one-time registration, then whether
// the file's area (looked up, so created, by name) is enabled for the level.
bool beginStatement(std::atomic<bool>& areasRegistered, const char* definitionList,
                    const char* area, int level);

// printf-style formatting in log4cplus's per-thread buffer; null when it fails (for
// instance a wide string the current locale cannot convert).
const char* formatTraceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands the message (or the fixed fallback text when it is null) to the area's logger.
void writeRecord(const char* area, int level, const char* message, const char* file, int line,
                 const char* function);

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
#define TRACE_LOG_AS(function, level, ...)                                                         \
    do {                                                                                           \
        if (::qx::logging::detail::isTraceOn()) {                                                  \
            try {                                                                                  \
                if (::qx::logging::detail::beginStatement(                                         \
                        ::qx::logging::areasRegistered, ::qx::logging::AreaDefinitionList,         \
                        ::qx::logging::kFileTraceArea,                                             \
                        ::qx::logging::detail::kTraceLevel_##level)) {                             \
                    ::qx::logging::detail::writeRecord(                                            \
                        ::qx::logging::kFileTraceArea, ::qx::logging::detail::kTraceLevel_##level, \
                        ::qx::logging::detail::formatTraceMessage(__VA_ARGS__), __FILE__,          \
                        __LINE__, function);                                                       \
                }                                                                                  \
            } catch (...) {                                                                        \
            }                                                                                      \
        }                                                                                          \
    } while (false)

#define TRACE_LOG(level, ...) TRACE_LOG_AS(__func__, level, __VA_ARGS__)
