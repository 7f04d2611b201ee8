// The one checked conversion of a JSON number to an integer type. Each caller names what a
// number that does not fit becomes; converting an out-of-range floating value with a plain
// cast would be undefined, so no policy ever does.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace qx {

// What a JSON number outside the target's range becomes. Fractions are always truncated
// toward zero. A caller that wants a sentinel takes kRefuse or kWrap and uses value_or.
enum class JsonNumberFit {
    kRefuse,          // nothing (nullopt), integer or floating
    kWrap,            // an integer keeps its low bits, as a cast does; a floating value: nothing
    kCastSaturating,  // an integer keeps its low bits, as a cast does; a floating value clamps
                      // to the nearest bound, NaN gives 0
};

// The number as T under the fit; nullopt for a value that is no JSON number (booleans
// included) and wherever the fit says nothing.
template <typename T>
std::optional<T> jsonNumberAs(const nlohmann::json& value, JsonNumberFit fit) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "integer targets only");
    using Limits = std::numeric_limits<T>;
    const bool castWhenOutside = fit != JsonNumberFit::kRefuse;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        const bool fits = number <= static_cast<std::uint64_t>(Limits::max());
        return fits || castWhenOutside ? std::optional<T>(static_cast<T>(number)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        const bool fits = Limits::is_signed
                              ? number >= static_cast<std::int64_t>(Limits::min()) &&
                                    number <= static_cast<std::int64_t>(Limits::max())
                              : number >= 0 && static_cast<std::uint64_t>(number) <=
                                                   static_cast<std::uint64_t>(Limits::max());
        return fits || castWhenOutside ? std::optional<T>(static_cast<T>(number)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        const double truncated = std::trunc(number);
        // Both bounds are powers of two, exact as doubles: [-2^digits or 0, 2^digits).
        const double upper = std::ldexp(1.0, Limits::digits);
        const double lower = Limits::is_signed ? -upper : 0.0;
        if (truncated >= lower && truncated < upper) {
            return static_cast<T>(truncated);
        }
        if (fit != JsonNumberFit::kCastSaturating) {
            return std::nullopt;
        }
        if (std::isnan(number)) {
            return T{0};
        }
        return truncated < 0 ? Limits::lowest() : Limits::max();
    }
    return std::nullopt;
}

}  // namespace qx
