// The URL-filtering module's one document, {"RESULT": ...}, and the two ways its operations
// end: a change prints "OK" or "FAILED", a read prints the value or "FAILED". A failure never
// says why; a change or read given an error text also logs it at ERROR.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"

namespace qx::url_filtering {

// {"RESULT": "OK"} or {"RESULT": "FAILED"}, the latter with "EXTEND_ERROR_INFO" when
// `extendedInformation` is not empty.
void printResult(bool ok, const std::string& extendedInformation);

// Prints {"RESULT": value}.
void printResultValue(const nlohmann::json& value);

// Calls `change` (a kit wrapper's result code). 0 prints "OK"; anything else, or an error of
// the JSON library, logs `errorText` at ERROR under `function`'s name and prints "FAILED".
void runChange(const std::function<int()>& change, const char* errorText, const char* function);

// Calls `read`, which fills the value and returns a kit wrapper's result code. 0 prints the
// value; anything else, or an agent answer the JSON library refused, prints "FAILED", after
// logging `errorText` at ERROR under `function`'s name when it is not null. True on 0.
bool runRead(const std::function<int(nlohmann::json& value)>& read, const char* errorText,
             const char* function);

// runRead through a wrapper of the form (kit, Value&) into a value that starts as Value{}
// (false, empty), so an answer without a usable value prints that.
template <typename Value, typename Wrapper>
bool runValueRead(Wrapper wrapper, const char* errorText, const char* function) {
    return runRead(
        [&](nlohmann::json& value) {
            Value read{};
            const int rc = wrapper(*getKitHandle(), read);
            value = read;
            return rc;
        },
        errorText, function);
}

}  // namespace qx::url_filtering
