/*
 * Turns a kit call's result code into the module's printed answer. codeOf maps errors of the JSON
 * library to -1, so runChange and runRead treat them like a non-zero code; exceptions of any other
 * kind are not caught here.
 */
#include "commands/url_filtering_result.h"

#include "logging/trace_log.h"
#include "support/output/result_printer.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_URLFILTERING");

namespace qx::url_filtering {

namespace {

// The wrapper's code, or -1 when the JSON library refused what the agent answered (or a
// request it could not serialise): either way the operation failed.
template <typename Call>
int codeOf(const Call& call, const char* function) {
    try {
        return call();
    } catch (const nlohmann::json::exception& error) {
        TRACE_LOG_AS(function, DEBUG, "Unusable agent answer: %s", error.what());
        return -1;
    }
}

}  // namespace

void printResult(bool ok, const std::string& extendedInformation) {
    printResultStatus(ok, extendedInformation);
}

void printResultValue(const nlohmann::json& value) {
    // Starting from an empty object keeps RESULT the only key.
    nlohmann::json document = nlohmann::json::object();
    document["RESULT"] = value;
    printJson(document);
}

void runChange(const std::function<int()>& change, const char* errorText, const char* function) {
    if (codeOf(change, function) != 0) {
        TRACE_LOG_AS(function, ERROR, "%s", errorText);
        printResult(false, "");
        return;
    }
    printResult(true, "");
}

bool runRead(const std::function<int(nlohmann::json& value)>& read, const char* errorText,
             const char* function) {
    nlohmann::json value;
    // The value is printed only when the code is 0, so whatever read left in it on failure is
    // dropped.
    if (codeOf([&] { return read(value); }, function) != 0) {
        // A null errorText skips only the log; FAILED is still printed.
        if (errorText != nullptr) {
            TRACE_LOG_AS(function, ERROR, "%s", errorText);
        }
        printResult(false, "");
        return false;
    }
    printResultValue(value);
    return true;
}

}  // namespace qx::url_filtering
