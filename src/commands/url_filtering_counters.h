// The URL-filtering counters of one user over the last 30 days, and the date filters that
// ask for them: one UTC day each, newest first, as {"YYYY-MM-DD": {"SINCE", "TO"}}.
#pragma once

#include <ctime>
#include <string>
#include <utility>

#include "kit/url_filtering_types.h"

namespace qx::url_filtering {

// The first and last second (00:00:00 and 23:59:59) of t's UTC day.
std::pair<std::time_t, std::time_t> dayBounds(std::time_t t);
// t's UTC day as YYYY-MM-DD.
std::string formatDay(std::time_t t);

// 30 filters, now's UTC day first, each day before the previous one. The current day's end
// lies in the future; nothing is clipped to now. A time before 1970 counts as 1970-01-01
// 00:00:00, and a bound before it as 0.
DateFilterList buildDateFilters(std::time_t now);
// The same for the current time, read with time().
DateFilterList buildDateFilters();

// Print {"RESULT": counters} (three levels of objects, unsigned leaves) or "FAILED".
void showCategoriesCounters(const std::string& user);
void showMalwareCounters(const std::string& user);

}  // namespace qx::url_filtering
