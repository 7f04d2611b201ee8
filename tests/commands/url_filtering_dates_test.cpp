// The counters' date filters: 30 consecutive UTC days, newest first, whatever the time of day,
// the month, the year or the machine's time zone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <set>
#include <string>

#include "commands/url_filtering_counters.h"

namespace qx::url_filtering {
namespace {

constexpr std::time_t k20240305 = 1709596800;  // 2024-03-05 00:00:00 UTC
constexpr std::time_t kDay = 86400;

// The single day key of a filter, and its bounds.
std::string dayOf(const DateFilter& filter) { return filter.begin()->first; }
std::uint64_t sinceOf(const DateFilter& filter) { return filter.begin()->second.at("SINCE"); }
std::uint64_t toOf(const DateFilter& filter) { return filter.begin()->second.at("TO"); }

// Every filter holds one day with "SINCE" and "TO" a day apart, each a day before the last.
void expectConsecutiveDays(const DateFilterList& filters, const std::string& label) {
    ASSERT_EQ(filters.size(), 30u) << label;
    std::set<std::string> days;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        ASSERT_EQ(filters[i].size(), 1u) << label;
        ASSERT_EQ(filters[i].begin()->second.size(), 2u) << label;
        EXPECT_EQ(toOf(filters[i]), sinceOf(filters[i]) + kDay - 1) << label;
        if (i > 0) {
            EXPECT_EQ(sinceOf(filters[i]), sinceOf(filters[i - 1]) - kDay) << label;
        }
        days.insert(dayOf(filters[i]));
    }
    EXPECT_EQ(days.size(), 30u) << label;
}

TEST(UrlFilteringDates, TheCurrentUtcDayComesFirstWhateverTheTimeOfDay) {
    for (const std::time_t now :
         {k20240305, k20240305 + 5, k20240305 + 12 * 3600 + 2096, k20240305 + kDay - 1}) {
        const DateFilterList filters = buildDateFilters(now);
        expectConsecutiveDays(filters, std::to_string(now));
        EXPECT_EQ(dayOf(filters.front()), "2024-03-05");
        EXPECT_EQ(sinceOf(filters.front()), static_cast<std::uint64_t>(k20240305));
        EXPECT_EQ(toOf(filters.front()), static_cast<std::uint64_t>(k20240305 + kDay - 1));
        EXPECT_EQ(dayOf(filters.back()), "2024-02-05");
    }
}

TEST(UrlFilteringDates, DaysRollOverMonthsLeapDaysAndYears) {
    const DateFilterList march = buildDateFilters(k20240305 - 4 * kDay + 36000);  // 03-01 10:00
    EXPECT_EQ(dayOf(march[0]), "2024-03-01");
    EXPECT_EQ(dayOf(march[1]), "2024-02-29");
    EXPECT_EQ(dayOf(march[2]), "2024-02-28");
    const DateFilterList newYear = buildDateFilters(1735689600);  // 2025-01-01 00:00:00
    EXPECT_EQ(dayOf(newYear[0]), "2025-01-01");
    EXPECT_EQ(dayOf(newYear[1]), "2024-12-31");
    EXPECT_EQ(dayOf(newYear[29]), "2024-12-03");
    expectConsecutiveDays(newYear, "new year");
}

// The machine's zone plays no part: near midnight UTC, the local day is another one.
TEST(UrlFilteringDates, TheMachinesTimeZonePlaysNoPart) {
    const char* previous = getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    // POSIX zone texts need no time-zone database: UTC+14 and UTC-12.
    for (const char* zone : {"KIR-14", "AOE+12"}) {
        setenv("TZ", zone, 1);
        tzset();
        const std::time_t now = k20240305 + (zone[0] == 'K' ? kDay - 1800 : 1800);
        std::tm local{};
        localtime_r(&now, &local);
        ASSERT_NE(local.tm_mday, 5) << zone << ": the zone did not take effect";
        EXPECT_EQ(formatDay(now), "2024-03-05") << zone;
        EXPECT_EQ(dayBounds(now), std::make_pair(k20240305, k20240305 + kDay - 1)) << zone;
        EXPECT_EQ(dayOf(buildDateFilters(now).front()), "2024-03-05") << zone;
    }
    if (previous != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// A clock before 1970 reads as the epoch, and bounds before it as 0, never as wrapped
// unsigned numbers.
TEST(UrlFilteringDates, AClockBeforeTheEpochGivesNoWrappedBounds) {
    const DateFilterList filters = buildDateFilters(-1);
    EXPECT_EQ(dayOf(filters[0]), "1970-01-01");
    EXPECT_EQ(sinceOf(filters[0]), 0u);
    EXPECT_EQ(toOf(filters[0]), 86399u);
    EXPECT_EQ(dayOf(filters[1]), "1969-12-31");
    EXPECT_EQ(sinceOf(filters[1]), 0u);
    EXPECT_EQ(toOf(filters[1]), 0u);
}

}  // namespace
}  // namespace qx::url_filtering
