/*
 * Handles --protectionagent. runProtectionAgent reads --debugtraces as a boolean and passes it to
 * ActivateProtectionAgentTraces, or prints an InvalidParameters error.
 * ActivateProtectionAgentTraces makes one kit call and prints the accepted or failed result.
 */
#include "commands/protection_agent.h"

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/sub_command_gate.h"
#include "kit/diagnostic_logs.h"
#include "kit/kit_handle.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/options.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_PROTECTION_AGENT");

namespace qx {

void ActivateProtectionAgentTraces(bool enable) {
    // Any nonzero kit result counts as failure; the code itself is neither converted nor logged.
    if (setFileResidentTracesEnabled(*getKitHandle(), enable) != 0) {
        TRACE_LOG(ERROR, "Error setting driver log level.");
        printResultStatus(false);
        return;
    }
    // At ERROR like the failure, so a log filtered to errors shows both outcomes.
    TRACE_LOG(ERROR, "driver log level set ok.");
    printResultStatus(true);
}

void runProtectionAgent(const CommandContext& context) {
    bool enable = false;
    // The status from getOptionBool picks the branch; on success, enable holds the parsed value.
    switch (getOptionBool(context.begin, context.end, "--debugtraces", &enable)) {
        case status::kSuccess:
            ActivateProtectionAgentTraces(enable);
            break;
        case status::kElementNotFound:  // missing, or the last word
            printError(status::kInvalidParameters, kInvalidInputParams, 0);
            break;
        // Every other status from getOptionBool gets the debugtraces-specific text rather than the
        // generic one.
        default:
            printError(status::kInvalidParameters, "Invalid value for debugtraces params.", 0);
            break;
    }
}

}  // namespace qx
