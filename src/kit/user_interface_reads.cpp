/*
 * Reads two user-interface values by sending "CMD_UI" with operation 0 and a numeric "ID". It
 * takes "RESULT_VALUE" through the shared setting readers, which give CallFailure::kInternalError
 * for any failed call.
 */
#include "kit/user_interface_reads.h"

#include <nlohmann/json.hpp>

#include "kit/answer_numbers.h"
#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"
#include "kit/setting_values.h"

namespace qx {

namespace {

constexpr const char* kResultValue = "RESULT_VALUE";

// The id 0 reads the console interface flag and 3 the scan refresh interval.
nlohmann::json uiReadRequest(unsigned id) {
    nlohmann::json request = makeKitRequest("CMD_UI", 0);
    request["ID"] = id;
    return request;
}

}  // namespace

int getUIEnabled(KitHandle& handle, bool* out) {
    return readSettingBool(handle, uiReadRequest(0), kResultValue, CallFailure::kInternalError,
                           __func__, out);
}

int getScanRefreshInterval(KitHandle& handle, unsigned* out) {
    nlohmann::json value;
    const int rc = readSettingValue(handle, uiReadRequest(3), kResultValue,
                                    CallFailure::kInternalError, __func__, &value);
    // *out is written only after a successful read.
    if (rc != kKitSuccess) {
        return rc;
    }
    *out = answerToUnsignedOrThrow<unsigned>(value);
    return kKitSuccess;
}

}  // namespace qx
