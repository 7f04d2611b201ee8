// Reading unsigned integers out of kit answers with the library's own typing: the shared
// checked conversion with the wrap policy, and the library's type errors for non-numbers.
#pragma once

#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "support/json/json_numbers.h"

namespace qx {

// A JSON number as T, the library's way: a wider or negative integer keeps its low bits, a
// fraction is truncated, and a boolean is accepted as 0 or 1 except for the 64-bit type.
// nullopt for a floating value whose truncation does not fit T (NaN and infinities included);
// any other JSON type raises the library's type error 302.
// (jsonNumberAs<T>(value, JsonNumberFit::kWrap) for a caller that handles the types itself.)
template <typename T>
std::optional<T> answerToUnsigned(const nlohmann::json& value) {
    static_assert(std::is_unsigned<T>::value, "unsigned targets only");
    if (!value.is_number()) {
        return value.get<T>();
    }
    return jsonNumberAs<T>(value, JsonNumberFit::kWrap);
}

// As answerToUnsigned, for readers whose wrong kinds raise: a floating value that does not
// fit T counts as the wrong type and raises the library's type error 302 too.
template <typename T>
T answerToUnsignedOrThrow(const nlohmann::json& value) {
    const std::optional<T> converted = answerToUnsigned<T>(value);
    if (!converted) {
        throw nlohmann::json::type_error::create(302, "number out of range", &value);
    }
    return *converted;
}

}  // namespace qx
