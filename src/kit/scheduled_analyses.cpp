#include "kit/scheduled_analyses.h"

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kScheduledScanCommand = "CMD_SCHEDULED_SCAN";

constexpr unsigned kActionRemove = 2;
constexpr unsigned kActionList = 3;

nlohmann::json scheduledScanRequest(unsigned action) {
    nlohmann::json request = makeKitRequest(kScheduledScanCommand);
    request["ACTION"] = action;
    return request;
}

}  // namespace

int AddChangeScheduledAnalysis(KitHandle& handle, const nlohmann::json& request,
                               nlohmann::json& result) {
    std::string answer;
    const int rc = sendKitRequest(handle, request, __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    if (answer.empty()) {
        // The agent may accept an analysis without describing it: not a failure.
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, "WARNING: The result data is empty.\n");
        return kKitSuccess;
    }
    result = parseKitAnswer(answer);
    return kKitSuccess;
}

int RemoveScheduledAnalysis(KitHandle& handle, const std::string& identifier) {
    nlohmann::json request = scheduledScanRequest(kActionRemove);
    request["ID"] = identifier;
    return sendKitRequestIgnoringAnswer(handle, request, __func__);
}

int GetAllScheduledAnalysis(KitHandle& handle, nlohmann::json& output) {
    return requestKitJson(handle, scheduledScanRequest(kActionList), __func__, output);
}

}  // namespace qx
