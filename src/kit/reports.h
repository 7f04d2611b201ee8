// Statistics counters and event reports ("CMD_GET_STATS_COUNTER", "CMD_GET_REPORTS"). Each
// returns a kit result code; a non-empty answer replaces *out whatever its JSON type, an
// empty one leaves it (clearReports then gives 27, InvalidResponse).
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"
#include "support/output/json_relay.h"

namespace qx {

// Time windows of getStatistics; any other period asks for no window (both bounds 0).
inline constexpr int kStatisticsLast30Days = 1;
inline constexpr int kStatisticsLast7Days = 2;
inline constexpr int kStatisticsLastDay = 3;

int getStatistics(KitHandle& handle, nlohmann::json* out, int period);
int getQuarantineCounters(KitHandle& handle, nlohmann::json* out);

// "FILTER_PREDEFINED_TIME" is sent only when not 0, the event ids only when there are some,
// and the filter pair only when filterName is not empty.
int getReports(KitHandle& handle, nlohmann::json* out, unsigned reportType, unsigned predefinedTime,
               unsigned firstIndex, unsigned maxCount, const std::list<std::uint64_t>& eventIds,
               const std::string& filterName, const std::string& filterValue);
// As getReports with both time bounds always sent (as signed 64-bit numbers) in place of the
// predefined time.
int getReportsByTimeRange(KitHandle& handle, nlohmann::json* out, unsigned reportType,
                          std::uint64_t since, std::uint64_t until, unsigned firstIndex,
                          unsigned maxCount, const std::list<std::uint64_t>& eventIds,
                          const std::string& filterName, const std::string& filterValue);

// The same two queries with the answer kept as text, mended and checked as parseKitAnswer does
// but never built, for answers that may hold every report the agent has. A malformed answer
// throws the library's exception, as getReports does; an empty one leaves *out.
int getReportsText(KitHandle& handle, JsonText* out, unsigned reportType, unsigned predefinedTime,
                   unsigned firstIndex, unsigned maxCount, const std::list<std::uint64_t>& eventIds,
                   const std::string& filterName, const std::string& filterValue);
int getReportsByTimeRangeText(KitHandle& handle, JsonText* out, unsigned reportType,
                              std::uint64_t since, std::uint64_t until, unsigned firstIndex,
                              unsigned maxCount, const std::list<std::uint64_t>& eventIds,
                              const std::string& filterName, const std::string& filterValue);

int clearReports(KitHandle& handle, nlohmann::json* out);

}  // namespace qx
