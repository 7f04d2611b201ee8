/*
 * Runs one kit call and prints its outcome. callKitChecked runs the call and converts its integer
 * result through convertKitErrorCode. If the JSON library throws, it returns the caller's
 * malformed code instead. The two print helpers take that status and print either the error object
 * or the success document.
 */
#include "commands/kit_outcome.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "logging/trace_log.h"
#include "support/output/result_printer.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

ToolStatusCode callKitChecked(const std::function<int()>& call, ToolStatusCode malformed) {
    try {
        // The int result is reinterpreted as unsigned 32 bits before conversion, so a result of -1
        // reaches convertKitErrorCode as 4294967295.
        return convertKitErrorCode(static_cast<std::uint32_t>(call()));
    } catch (const nlohmann::json::exception& error) {
        // Only the JSON library's exceptions are caught here; any other exception leaves this
        // function.
        TRACE_LOG(ERROR, "Invalid answer from the agent: %s", error.what());
        return malformed;
    }
}

ToolStatusCode printActionOutcome(ToolStatusCode code, const char* failureText) {
    if (code != status::kSuccess) {
        printError(code, failureText, 0);
    } else {
        printResultOk();
    }
    return code;
}

ToolStatusCode printDocumentOutcome(ToolStatusCode code, const char* failureText,
                                    const nlohmann::json& document) {
    if (code != status::kSuccess) {
        printError(code, failureText, 0);
    } else {
        printJson(document);
    }
    return code;
}

}  // namespace qx
