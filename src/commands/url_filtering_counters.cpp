/*
 * Reads one user's URL-filtering counters for the last 30 UTC days and prints them.
 * buildDateFilters steps back from now one 86400-second day at a time, labelling each step with
 * formatDay and bounding it with dayBounds; showCounters builds that list once and runs the chosen
 * wrapper inside runRead.
 */
#include "commands/url_filtering_counters.h"

#include <cstdint>
#include <cstdio>

#include "commands/url_filtering_result.h"
#include "kit/kit_handle.h"
#include "kit/url_filtering_queries.h"

namespace qx::url_filtering {

namespace {

constexpr int kDays = 30;
constexpr std::time_t kSecondsPerDay = 86400;

// t's UTC calendar fields; a time whose year does not fit reads as the epoch's.
std::tm utcFields(std::time_t t) {
    std::tm fields{};
    if (gmtime_r(&t, &fields) == nullptr) {
        const std::time_t epoch = 0;
        gmtime_r(&epoch, &fields);
    }
    return fields;
}

// Takes the fields by value so each call starts from the same day, and timegm reads them as UTC:
// for t = 90000 (1970-01-02 01:00:00) the bounds are 86400 and 172799.
std::time_t atTimeOfDay(std::tm fields, int hour, int minute, int second) {
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return timegm(&fields);
}

// The cast alone would wrap a negative time to a value near 2^64, so the bounds of days before
// 1970 are sent as 0 instead.
std::uint64_t secondsSinceEpoch(std::time_t t) { return t > 0 ? static_cast<std::uint64_t>(t) : 0; }

template <typename Wrapper>
void showCounters(Wrapper wrapper, const std::string& user, const char* errorText,
                  const char* function) {
    const DateFilterList dateFilters = buildDateFilters();
    runRead(
        [&](nlohmann::json& value) {
            UrlFilteringCounters counters;
            const int rc = wrapper(*getKitHandle(), user, dateFilters, counters);
            value = counters;
            return rc;
        },
        errorText, function);
}

}  // namespace

std::pair<std::time_t, std::time_t> dayBounds(std::time_t t) {
    const std::tm fields = utcFields(t);
    return {atTimeOfDay(fields, 0, 0, 0), atTimeOfDay(fields, 23, 59, 59)};
}

std::string formatDay(std::time_t t) {
    const std::tm fields = utcFields(t);
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday);
    return text;
}

DateFilterList buildDateFilters(std::time_t now) {
    if (now < 0) {
        now = 0;
    }
    DateFilterList filters;
    for (int day = 0; day < kDays; ++day) {
        // For now = 172800 (1970-01-03 00:00:00), days 0 to 2 cover 1970-01-03 back to 1970-01-01;
        // from day 3 on t is negative, so both bounds of those days are sent as 0.
        const std::time_t t = now - day * kSecondsPerDay;
        const auto [since, to] = dayBounds(t);
        filters.push_back(
            {{formatDay(t), {{"SINCE", secondsSinceEpoch(since)}, {"TO", secondsSinceEpoch(to)}}}});
    }
    return filters;
}

DateFilterList buildDateFilters() { return buildDateFilters(std::time(nullptr)); }

void showCategoriesCounters(const std::string& user) {
    showCounters(get_url_filtering_categories_counters, user, "Error getting category counters",
                 __func__);
}

void showMalwareCounters(const std::string& user) {
    showCounters(getUrlFilteringMalwarePhisingCounters, user, "Error getting malware counters",
                 __func__);
}

}  // namespace qx::url_filtering
