#include "support/text/number_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace qx {
namespace {

TEST(NumberConversion, ReadingRules) {
    const struct {
        const char* text;
        std::optional<long long> leading;
        std::optional<long long> whole;
        long long orZero;
    } cases[] = {
        {"42", 42, 42, 42},
        {"  -7", -7, -7, -7},
        {"+3", 3, 3, 3},
        {"12abc", 12, std::nullopt, 12},
        {"abc", std::nullopt, std::nullopt, 0},
        {"", std::nullopt, std::nullopt, 0},
        {"-", std::nullopt, std::nullopt, 0},
        {nullptr, std::nullopt, std::nullopt, 0},
        {"9223372036854775807", 9223372036854775807LL, 9223372036854775807LL,
         9223372036854775807LL},
        {"9223372036854775808", std::nullopt, std::nullopt, 9223372036854775807LL},
        {"-9223372036854775809", std::nullopt, std::nullopt, -9223372036854775807LL - 1},
    };
    for (const auto& c : cases) {
        const char* shown = c.text ? c.text : "(null)";
        EXPECT_EQ(parseLeadingInteger(c.text), c.leading) << shown;
        EXPECT_EQ(parseWholeInteger(c.text), c.whole) << shown;
        EXPECT_EQ(leadingIntegerOrZero(c.text), c.orZero) << shown;
    }
}

TEST(NumberConversion, UnsignedReadingWrapsASignAndRefusesOverflow) {
    const struct {
        const char* text;
        std::optional<unsigned long long> value;
    } cases[] = {
        {"30days", 30ULL},
        {" \t+5", 5ULL},
        {"-1", 18446744073709551615ULL},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"-18446744073709551616", std::nullopt},
        {"x1", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseLeadingUnsigned(c.text), c.value) << (c.text ? c.text : "(null)");
    }
}

TEST(NumberConversion, NarrowingPolicies) {
    EXPECT_EQ(narrowChecked<int>(2147483647LL), 2147483647);
    EXPECT_EQ(narrowChecked<int>(2147483648LL), std::nullopt);
    EXPECT_EQ(narrowChecked<int>(-2147483648LL), -2147483647 - 1);
    EXPECT_EQ(narrowChecked<std::uint32_t>(-1), std::nullopt);
    EXPECT_EQ(narrowChecked<std::uint32_t>(4294967295LL), 4294967295u);
    EXPECT_EQ(narrowChecked<std::uint32_t>(4294967296LL), std::nullopt);
    EXPECT_EQ(narrowChecked<std::uint64_t>(-1), std::nullopt);

    EXPECT_EQ(narrowWrapping<std::uint32_t>(-1), 4294967295u);
    EXPECT_EQ(narrowWrapping<std::uint32_t>(4294967297LL), 1u);
    EXPECT_EQ(narrowWrapping<std::int32_t>(4294967295LL), -1);

    EXPECT_EQ(parseLeadingNumber<int>("99999999999"), std::nullopt);
    EXPECT_EQ(parseLeadingNumber<unsigned>("-1"), std::nullopt);
    EXPECT_EQ(parseLeadingNumber<unsigned short>("65535x"), 65535);
}

}  // namespace
}  // namespace qx
