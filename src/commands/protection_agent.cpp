#include "commands/protection_agent.h"

#include <nlohmann/json.hpp>

#include "kit/diagnostic_logs.h"
#include "kit/kit_handle.h"
#include "logging/trace_log.h"
#include "support/result_printer.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_PROTECTION_AGENT");

namespace qx {

namespace {

void printResultStatus(bool ok) { printJson({{"RESULT", ok ? "OK" : "FAILED"}}); }

}  // namespace

void ActivateProtectionAgentTraces(bool enable) {
    if (setFileResidentTracesEnabled(*getKitHandle(), enable) != 0) {
        TRACE_LOG(ERROR, "Error setting driver log level.");
        printResultStatus(false);
        return;
    }
    // At ERROR like the failure, so a log filtered to errors shows both outcomes.
    TRACE_LOG(ERROR, "driver log level set ok.");
    printResultStatus(true);
}

}  // namespace qx
