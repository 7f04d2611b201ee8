#include "kit/diagnostic_logs.h"

#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

// Each switch is a pair of operations: the first turns the log on, the next one off.
constexpr unsigned kOptEventLogsOn = 0;
constexpr unsigned kOptFileResidentTracesOn = 2;
constexpr unsigned kOptNetworkInterceptionLogsOn = 4;

int sendSwitch(KitHandle& handle, unsigned onOperation, bool on, const char* function) {
    const nlohmann::json request =
        makeKitRequest("TOOLS_UTILS", on ? onOperation : onOperation + 1);
    return sendKitRequestIgnoringAnswer(handle, request, function);
}

}  // namespace

int talvreaEventsLogs(KitHandle& handle, bool on) {
    return sendSwitch(handle, kOptEventLogsOn, on, __func__);
}

int setFileResidentTracesEnabled(KitHandle& handle, bool on) {
    return sendSwitch(handle, kOptFileResidentTracesOn, on, __func__);
}

int networkInterceptionLogs(KitHandle& handle, bool on) {
    return sendSwitch(handle, kOptNetworkInterceptionLogsOn, on, __func__);
}

}  // namespace qx
