#include "support/text/date_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace qx {
namespace {

// Sets TZ for one test and puts the old value back.
class TimeZone {
  public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::optional<std::string> m_old;
};

TEST(FormatLocalDateTime, RendersInTheLocalZone) {
    const struct {
        const char* zone;
        std::uint64_t seconds;
        const char* expected;
    } cases[] = {
        {"UTC", 0, "1970-01-01T00:00:00"},
        {"UTC", 1700000000, "2023-11-14T22:13:20"},
        // POSIX zone text: two hours east of UTC, so local time is UTC + 2 h.
        {"XST-2", 1700000000, "2023-11-15T00:13:20"},
        {"XST+5", 0, "1969-12-31T19:00:00"},
        // A year past 9999 keeps every digit rather than being cut or overflowing a buffer.
        {"UTC", 253402300800ULL, "10000-01-01T00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
        TimeZone zone(c.zone);
        EXPECT_EQ(formatLocalDateTime(c.seconds), std::optional<std::string>(c.expected));
    }
}

TEST(FormatLocalDateTime, RefusesSecondsNoLocalTimeHolds) {
    TimeZone zone("UTC");
    // Beyond the time type, and within it but past the largest year an int holds.
    EXPECT_EQ(formatLocalDateTime(std::numeric_limits<std::uint64_t>::max()), std::nullopt);
    EXPECT_EQ(
        formatLocalDateTime(static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())),
        std::nullopt);
    EXPECT_EQ(formatLocalDateTime(std::uint64_t{1} << 62), std::nullopt);
}

}  // namespace
}  // namespace qx
