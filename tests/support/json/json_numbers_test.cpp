/*
 * Checks jsonNumberAs against tables of expected results, one Case per JSON value, for int,
 * uint64_t and uint32_t targets under all three fit modes. Fractions truncate toward zero;
 * out-of-range integers are refused, or keep their low bits under kWrap; out-of-range doubles give
 * a value only under kCastSaturating, which clamps them and turns NaN into 0.
 */
#include "support/json/json_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace qx {
namespace {

using nlohmann::json;

template <typename T>
struct Case {
    // Each optional below is the result expected under the JsonNumberFit mode it is named for;
    // nullopt means no result.
    json value;
    std::optional<T> refuse;
    std::optional<T> wrap;
    std::optional<T> castSaturating;
};

template <typename T>
void expectConversions(const Case<T>& c) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(jsonNumberAs<T>(c.value, JsonNumberFit::kRefuse), c.refuse);
    EXPECT_EQ(jsonNumberAs<T>(c.value, JsonNumberFit::kWrap), c.wrap);
    EXPECT_EQ(jsonNumberAs<T>(c.value, JsonNumberFit::kCastSaturating), c.castSaturating);
}

TEST(JsonNumbers, SignedTarget) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // 4294967301 is 2^32 + 5, so wrapping keeps 5; -2147483649 is -2^31 - 1, whose low 32 bits are
    // 0x7FFFFFFF, kMax.
    const Case<int> cases[] = {
        {7, 7, 7, 7},
        {-7, -7, -7, -7},
        {2.9, 2, 2, 2},
        {-2.9, -2, -2, -2},
        {2147483647.9, kMax, kMax, kMax},
        {4294967301u, std::nullopt, 5, 5},          // low 32 bits
        {-2147483649LL, std::nullopt, kMax, kMax},  // low 32 bits
        {2147483648.0, std::nullopt, std::nullopt, kMax},
        {-1e300, std::nullopt, std::nullopt, kMin},
        {std::nan(""), std::nullopt, std::nullopt, 0},
        {true, std::nullopt, std::nullopt, std::nullopt},  // no number
        {"7", std::nullopt, std::nullopt, std::nullopt},
        {nullptr, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        expectConversions(c);
    }
}

TEST(JsonNumbers, UnsignedTargets) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // -0.5 truncates to 0 and so fits, while -1.0 does not; 2^64 - 2048 is exact as a double and
    // fits.
    const Case<std::uint64_t> wide[] = {
        {kMax, kMax, kMax, kMax},
        {-1, std::nullopt, kMax, kMax},
        {-0.5, 0, 0, 0},
        {18446744073709549568.0, 18446744073709549568u, 18446744073709549568u,
         18446744073709549568u},  // the largest double below 2^64
        {18446744073709551616.0, std::nullopt, std::nullopt, kMax},  // 2^64
        {-1.0, std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : wide) {
        expectConversions(c);
    }
    // 4294967297 is 2^32 + 1 and wraps to 1; the double just above 2^32 only saturates.
    const Case<std::uint32_t> narrow[] = {
        {4294967296.5, std::nullopt, std::nullopt, 4294967295u},
        {4294967297u, std::nullopt, 1, 1},
    };
    for (const auto& c : narrow) {
        expectConversions(c);
    }
}

}  // namespace
}  // namespace qx
