// Decimal text to numbers, the one place that does it. Each reader names its rule, so a call
// site says which one the command uses; none throws.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace qx {

// The C++ library's std::stol / std::stoll reading: leading blanks, an optional sign, the
// decimal digits up to the first other byte ("12abc" reads 12). nullopt where those would
// throw: no digit, or a value beyond 64 bits. A null text gives nullopt.
std::optional<long long> parseLeadingInteger(const char* text);

// The same reading, but the whole text must be the number (no trailing bytes).
std::optional<long long> parseWholeInteger(const char* text);

// The C++ library's std::stoul / std::stoull reading: as parseLeadingInteger, but the value
// is unsigned 64-bit and a minus sign negates it modulo 2^64 ("-1" reads 18446744073709551615).
// nullopt for no digit, a magnitude beyond 64 bits or a null text.
std::optional<unsigned long long> parseLeadingUnsigned(const char* text);

// The C library's strtol reading without its error report: no digit (or a null text) gives
// 0, a value beyond 64 bits saturates.
long long leadingIntegerOrZero(const char* text);

// Narrowing policies, named at the call site.
// Refuse: nullopt when the value does not fit T.
template <typename T>
std::optional<T> narrowChecked(long long value) {
    static_assert(std::is_integral<T>::value, "integral targets only");
    if constexpr (std::is_unsigned<T>::value) {
        if (value < 0 || static_cast<unsigned long long>(value) > std::numeric_limits<T>::max()) {
            return std::nullopt;
        }
    } else {
        if (value < static_cast<long long>(std::numeric_limits<T>::min()) ||
            value > static_cast<long long>(std::numeric_limits<T>::max())) {
            return std::nullopt;
        }
    }
    return static_cast<T>(value);
}

// Wrap: keep the low bits of the two's-complement value (-1 as uint32_t is 4294967295).
template <typename T>
T narrowWrapping(long long value) {
    static_assert(std::is_integral<T>::value, "integral targets only");
    return static_cast<T>(static_cast<unsigned long long>(value));
}

// Checked reading into T: parseLeadingInteger, then narrowChecked.
template <typename T>
std::optional<T> parseLeadingNumber(const char* text) {
    const std::optional<long long> value = parseLeadingInteger(text);
    if (!value) {
        return std::nullopt;
    }
    return narrowChecked<T>(*value);
}

}  // namespace qx
