// Shared steps of the settings wrappers (antivirus, advanced protection, user-interface reads):
// a setter that passes a container without reading the answer, and the single-value read of
// one answer member. Both follow the request convention of kit/kit_request.h.
#pragma once

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"

namespace qx {

// What a read returns when the call itself fails (the kit's code, or 2 when DoCommandEx is
// missing): that code, or InternalError for the wrappers that hide it. Readiness (2, 6) is
// returned as it is either way.
enum class CallFailure { kKitCode, kInternalError };

// Sends the request with a result container whose answer is not read: 0 or the kit's code.
int sendSetting(KitHandle& handle, const nlohmann::json& request, const char* function);
// The same for {"CMD": command, "OPT": operation, "VALUE": value}.
int sendSettingValue(KitHandle& handle, const char* command, unsigned operation,
                     nlohmann::json value, const char* function);

// The single-value read: sends the request, parses the answer with no emptiness test (an
// empty answer is the library's parse error) and looks `member` up on it (the library's type
// error for an answer that is neither an object nor null). Absent or null: "ERROR: The
// result data is empty.\n" at level 4 and 18. On 0, *value holds the member (never null).
int readSettingValue(KitHandle& handle, const nlohmann::json& request, const char* member,
                     CallFailure onFailure, const char* function, nlohmann::json* value);

// readSettingValue read as a boolean (any other JSON type raises the library's type error);
// *out is written only on 0.
int readSettingBool(KitHandle& handle, const nlohmann::json& request, const char* member,
                    CallFailure onFailure, const char* function, bool* out);

}  // namespace qx
