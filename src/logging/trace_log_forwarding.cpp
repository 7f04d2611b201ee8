// The tool's side of the statement: every step goes to the loaded trace module.
#include "logging/trace_log.h"

#include <cstdarg>

#include "logging/trace_backend.h"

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
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->registerAreas(definitionList);
    }
}

namespace detail {

// Set when the trace module is loaded, cleared at shutdown.
std::atomic<bool> traceOn{false};

bool beginStatement(std::atomic<bool>& areasRegistered, const char* definitionList,
                    const char* area, int level) {
    const TraceBackend* table = loadedTraceBackend();
    // After the module's own exit-time shutdown a statement must not reach log4cplus.
    if (table == nullptr || table->isShutDown()) {
        return false;
    }
    return table->beginStatement(areasRegistered, definitionList, area, level);
}

const char* formatTraceMessage(const char* format, ...) {
    const TraceBackend* table = loadedTraceBackend();
    if (table == nullptr) {
        return nullptr;
    }
    std::va_list args;
    va_start(args, format);
    const char* text = table->formatMessage(format, args);
    va_end(args);
    return text;
}

void writeRecord(const char* area, int level, const char* message, const char* file, int line,
                 const char* function) {
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->writeRecord(area, level, message, file, line, function);
    }
}

}  // namespace detail
}  // namespace qx::logging
