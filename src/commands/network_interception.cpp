/*
 * Sends the agent's network isolation and interception requests. Each request is a lambda that
 * reaches the process's kit handle and is passed to printOutcome. printOutcome runs it through
 * callKitChecked and prints only whether the status was success. The failure text goes to the
 * trace log under the given operation name, not to the output.
 */
#include "commands/network_interception.h"

#include <functional>

#include "commands/kit_outcome.h"
#include "kit/diagnostic_logs.h"
#include "kit/kit_handle.h"
#include "kit/network_isolation.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_NETWORK");

namespace qx {

namespace {

constexpr char kIsolationError[] = "Error changing isolation status";

// The agent's code decides the document; the code itself is never shown. A request the JSON
// library cannot write (text that is not UTF-8) fails like a refusal.
void printOutcome(const std::function<int()>& call, const char* errorText, const char* function) {
    // Any status other than success counts as refused, including the ParsingError that
    // callKitChecked returns for a malformed answer.
    const bool accepted = callKitChecked(call) == status::kSuccess;
    if (!accepted) {
        TRACE_LOG_AS(function, ERROR, "%s", errorText);
    }
    printResultStatus(accepted);
}

}  // namespace

void activateTraces(bool enable) {
    // The lambda captures enable by reference; it runs inside printOutcome before this function
    // returns. __func__ logs a failure under activateTraces.
    printOutcome([&] { return networkInterceptionLogs(*getKitHandle(), enable); },
                 "Error changing network interception log level status", __func__);
}

void isolate(bool enable) {
    printOutcome([&] { return setIsolation(*getKitHandle(), enable); }, kIsolationError, __func__);
}

void changeIsolationProgramExclusions(const std::vector<std::string>& programs) {
    // The log name is a literal here, so these failures log under the kit function's name rather
    // than this wrapper's.
    printOutcome([&] { return setIsolationProgramExclusions(*getKitHandle(), programs); },
                 kIsolationError, "setIsolationProgramExclusions");
}

void changeIsolationThirdExclusions(const std::vector<std::string>& processes) {
    printOutcome([&] { return setIsolationThirdExclusions(*getKitHandle(), processes); },
                 kIsolationError, "setIsolationThirdExclusions");
}

void changeDpifRules(const std::string& rules) {
    printOutcome([&] { return setDpifRules(*getKitHandle(), rules); }, "Error setting dpif rules",
                 __func__);
}

}  // namespace qx
