/*
 * Sends setting requests whose answer is ignored, and reads one member of a setting's answer.
 * readSettingValue checks readiness, calls the kit, parses the answer and extracts the named
 * member; readSettingBool adds a boolean conversion on top.
 */
#include "kit/setting_values.h"

#include <string>

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

int sendSetting(KitHandle& handle, const nlohmann::json& request, const char* function) {
    return sendKitRequestIgnoringAnswer(handle, request, function);
}

int sendSettingValue(KitHandle& handle, const char* command, unsigned operation,
                     nlohmann::json value, const char* function) {
    nlohmann::json request = makeKitRequest(command, operation);
    // The value is moved in, so a JSON value of any type goes out as "VALUE".
    request["VALUE"] = std::move(value);
    return sendSetting(handle, request, function);
}

int readSettingValue(KitHandle& handle, const nlohmann::json& request, const char* member,
                     CallFailure onFailure, const char* function, nlohmann::json* value) {
    const int ready = checkKitReady(handle, function);
    if (ready != kKitSuccess) {
        // The readiness code is returned unchanged and the kit is not called.
        return ready;
    }
    std::string answer;
    const int rc = callKit(handle, request, function, &answer);
    if (rc != kKitSuccess) {
        // callKit has traced the kit's own code.
        return onFailure == CallFailure::kInternalError ? kKitInternalError : rc;
    }
    nlohmann::json parsed = parseKitAnswer(answer);
    // Member access turns a null answer into an empty object and raises the library's type
    // error for an answer that is neither.
    nlohmann::json& found = parsed[member];
    // operator[] inserts an absent member as null, so missing and null members both end here.
    if (found.is_null()) {
        traceKitMessage(kKitTraceError, __LINE__, function, kKitMsgEmptyResult);
        return kKitInternalError;
    }
    *value = std::move(found);
    return kKitSuccess;
}

int readSettingBool(KitHandle& handle, const nlohmann::json& request, const char* member,
                    CallFailure onFailure, const char* function, bool* out) {
    nlohmann::json value;
    const int rc = readSettingValue(handle, request, member, onFailure, function, &value);
    if (rc != kKitSuccess) {
        return rc;
    }
    *out = value.get<bool>();
    return kKitSuccess;
}

}  // namespace qx
