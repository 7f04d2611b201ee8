/*
 * Wraps the scheduled-analysis command in four calls: add or change sends the caller's own
 * request, while remove and list build theirs with scheduledScanRequest. Both add-or-change
 * overloads share one template, which differs only in which readAnswer overload turns the answer
 * text into the result, either parsed JSON or checked text.
 */
#include "kit/scheduled_analyses.h"

#include <utility>

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kScheduledScanCommand = "CMD_SCHEDULED_SCAN";

constexpr unsigned kActionRemove = 2;
constexpr unsigned kActionList = 3;

nlohmann::json scheduledScanRequest(unsigned action) {
    // No operation number: this command selects its work through "ACTION" instead of "OPT".
    nlohmann::json request = makeKitRequest(kScheduledScanCommand);
    request["ACTION"] = action;
    return request;
}

void readAnswer(std::string answer, nlohmann::json& out) { out = parseKitAnswer(answer); }
void readAnswer(std::string answer, JsonText& out) { out = checkKitAnswer(std::move(answer)); }

template <typename Out>
int addOrChange(KitHandle& handle, const nlohmann::json& request, Out& result) {
    // Both overloads trace under this one public name, since __func__ here would give the
    // template's own name.
    constexpr const char* kFunction = "AddChangeScheduledAnalysis";
    std::string answer;
    const int rc = sendKitRequest(handle, request, kFunction, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    if (answer.empty()) {
        // The agent may accept an analysis without describing it: not a failure.
        traceKitMessage(kKitTraceWarn, __LINE__, kFunction, "WARNING: The result data is empty.\n");
        return kKitSuccess;
    }
    // Overload resolution on Out picks the parsed reader or the text reader.
    readAnswer(std::move(answer), result);
    return kKitSuccess;
}

}  // namespace

int AddChangeScheduledAnalysis(KitHandle& handle, const nlohmann::json& request,
                               nlohmann::json& result) {
    return addOrChange(handle, request, result);
}

int AddChangeScheduledAnalysis(KitHandle& handle, const nlohmann::json& request, JsonText& result) {
    return addOrChange(handle, request, result);
}

int RemoveScheduledAnalysis(KitHandle& handle, const std::string& identifier) {
    nlohmann::json request = scheduledScanRequest(kActionRemove);
    // The identifier goes out as a JSON string, whatever it holds.
    request["ID"] = identifier;
    return sendKitRequestIgnoringAnswer(handle, request, __func__);
}

int GetAllScheduledAnalysis(KitHandle& handle, nlohmann::json& output) {
    return requestKitJson(handle, scheduledScanRequest(kActionList), __func__, output);
}

int GetAllScheduledAnalysis(KitHandle& handle, JsonText& output) {
    return requestKitJson(handle, scheduledScanRequest(kActionList), __func__, output);
}

}  // namespace qx
