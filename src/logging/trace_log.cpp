/*
 * Carries out the trace statement's steps directly on log4cplus. beginStatement runs first in a
 * statement: it silences log4cplus's internal log and registers the tool's trace areas once per
 * source file, through that file's flag. formatTraceMessage then builds the text in log4cplus's
 * per-thread buffer. writeRecord hands that text to the logger, using fixed fallback text when
 * formatting gave null. registerAreas creates a logger for each area named in a definition list,
 * so that level settings made later find the area.
 */
#include "logging/trace_log.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/snprintf.h>
#include <log4cplus/loggingmacros.h>

namespace qx::logging {

const char kToolAreaDefinitionList[] =
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_QX_TOOLS) "
    "WPP_DEFINE_BIT(MIVO_APP_COMMON_AREA_CONFIGMNG) "
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_QX_CONFIG) "
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_WHITEMARK) "
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_PROTECTION_AGENT) "
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_USERINTERFACE) "
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_URLFILTERING) "
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_LOGGINGS) "
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_STATUS) "
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_ANTIVIRUS) "
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_NETWORK) "
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_PRODUCT) "
    "WPP_DEFINE_BIT(KVELQXTOOLS_AREA_VPN)";

void registerAreas(const char* definitionList) {
    if (definitionList == nullptr || *definitionList == '\0') {
        return;
    }
    const std::string list(definitionList);
    std::size_t start = 0;
    // The loop walks blank-separated items. start may equal list.size(), so a trailing blank
    // yields one last empty item, which the '(' test skips; after the last item start is size + 1
    // and the loop ends. For "WPP_DEFINE_BIT(X)", open is 14 and close is 16, giving the name "X".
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
        // Without a ')' the name runs to the end of the item.
        const std::string name = item.substr(
            open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        if (!name.empty()) {
            // Only creates the area; it keeps no level and follows the root.
            log4cplus::Logger::getInstance(name);
        }
    }
}

namespace detail {

namespace {
const char kInvalidFormatText[] =
    "INVALID_TRACE_FORMAT. Check wchar_t printing with different locale";
}  // namespace

void beginStatement(std::atomic<bool>& areasRegistered, const char* definitionList) {
    log4cplus::helpers::LogLog::getLogLog()->setQuietMode(true);
    // Set before registering: a failed registration is not retried.
    if (!areasRegistered.exchange(true)) {
        registerAreas(definitionList);
    }
}

const char* formatTraceMessage(const char* format, ...) {
    log4cplus::helpers::snprintf_buf& buffer = log4cplus::detail::get_macro_body_snprintf_buf();
    const char* text = nullptr;
    int printed = 0;
    std::va_list args;
    va_start(args, format);
    // -1 asks for another round with a larger buffer; a conversion error gives 0 and no text.
    do {
        std::va_list round;
        // Each round gets its own copy because print_va_list consumes the va_list it is given;
        // reusing args in a second round would read the arguments from where the first round left
        // them.
        va_copy(round, args);
        printed = buffer.print_va_list(text, format, round);
        va_end(round);
    } while (printed == -1);
    va_end(args);
    return text;
}

void writeRecord(const log4cplus::Logger& logger, log4cplus::LogLevel level, const char* message,
                 const char* file, int line, const char* function) {
    // The fallback text marks a failed format in the log rather than dropping the record.
    log4cplus::detail::macro_forced_log(logger, level, message ? message : kInvalidFormatText, file,
                                        line, function);
}

}  // namespace detail
}  // namespace qx::logging
