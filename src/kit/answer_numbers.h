// Reading unsigned integers out of kit answers: the JSON library's own conversion, except
// that a floating value outside the target's range is refused instead of cast (undefined).
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace qx {

// A JSON number as T, the library's way: a wider or negative integer keeps its low bits, a
// fraction is truncated, and a boolean is accepted as 0 or 1 except for the 64-bit type.
// nullopt for a floating value whose truncation does not fit T (NaN and infinities included);
// any other JSON type raises the library's type error 302.
template <typename T>
std::optional<T> answerToUnsigned(const nlohmann::json& value) {
    static_assert(std::is_unsigned<T>::value, "unsigned targets only");
    if (!value.is_number_float()) {
        return value.get<T>();
    }
    const double truncated = std::trunc(value.get<double>());
    // 2^digits is exact as a double; every value below it truncates into T.
    const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (!(truncated >= 0.0 && truncated < limit)) {
        return std::nullopt;
    }
    return static_cast<T>(truncated);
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
