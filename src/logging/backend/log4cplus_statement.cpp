// The statement's log4cplus side: registration, the area look-up and level test, the
// formatting buffer and the forced log. The module's own statements use it directly; the
// tool's arrive through trace_log_forwarding.cpp, which has its own detail::traceOn.
#include <cstdarg>
#include <cstring>
#include <string>

#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/snprintf.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "logging/backend/trace_module.h"
#include "logging/trace_line.h"
#include "logging/trace_log.h"

namespace qx::logging {

void registerAreas(const char* definitionList) {
    if (definitionList == nullptr || *definitionList == '\0') {
        return;
    }
    const std::string list(definitionList);
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(' ', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        const std::string item = list.substr(start, end - start);
        start = end + 1;

        const std::size_t open = item.find('(');
        if (open == std::string::npos) {
            continue;
        }
        const std::size_t close = item.find(')', open + 1);
        const std::string name = item.substr(
            open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        if (!name.empty()) {
            // Only creates the area; it keeps no level and follows the root.
            log4cplus::Logger::getInstance(name);
        }
    }
}

namespace detail {

// Inside the module statements run from load until shutdown.
std::atomic<bool> traceOn{true};

namespace {
const char kInvalidFormatText[] =
    "INVALID_TRACE_FORMAT. Check wchar_t printing with different locale";
}  // namespace

bool beginStatement(std::atomic<bool>& areasRegistered, const char* definitionList,
                    const char* area, int level) {
    log4cplus::helpers::LogLog::getLogLog()->setQuietMode(true);
    // Set before registering: a failed registration is not retried.
    if (!areasRegistered.exchange(true)) {
        registerAreas(definitionList);
    }
    return log4cplus::Logger::getInstance(area).isEnabledFor(level);
}

const char* formatTraceMessage(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const char* text = formatTraceMessageList(format, args);
    va_end(args);
    return text;
}

// Every record of the tool and of the module passes here, escaped on its way to the appenders.
void writeRecord(const char* area, int level, const char* message, const char* file, int line,
                 const char* function) {
    log4cplus::detail::macro_forced_log(log4cplus::Logger::getInstance(area), level,
                                        traceLine(message ? message : kInvalidFormatText), file,
                                        line, function);
}

}  // namespace detail

const char* formatTraceMessageList(const char* format, std::va_list args) {
    log4cplus::helpers::snprintf_buf& buffer = log4cplus::detail::get_macro_body_snprintf_buf();
    const char* text = nullptr;
    int printed = 0;
    // -1 asks for another round with a larger buffer; a conversion error gives 0 and no text.
    do {
        std::va_list round;
        va_copy(round, args);
        printed = buffer.print_va_list(text, format, round);
        va_end(round);
    } while (printed == -1);
    return text;
}

}  // namespace qx::logging
