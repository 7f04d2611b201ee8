// The agent's activity records: --report lists its reports (all, detections or quarantine,
// optionally filtered) or clears them together with the management agent's marker file;
// --statistics prints its detection counters under the tool's own names.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/output/json_relay.h"
#include "support/output/status.h"

namespace qx {

// Removed after the agent cleared its reports; outside the product's folders.
inline constexpr char kReportsMarkerPath[] = "/usr/local/management-agent/etc/marker_storage.dat";

// Listing types the command line chooses.
inline constexpr unsigned kReportFilterAll = 1;
inline constexpr unsigned kReportFilterDetections = 2;
inline constexpr unsigned kReportFilterQuarantine = 4;

// Prints the counters document, or null when the agent gave none.
void showStatistics();

// Prints the reports as the agent sent them (members sorted), or the error object "Cannot get
// reports." with the failure's code. Timestamps of 0 mean no bound.
void showReports(unsigned filterType, const std::string& filterName, const std::string& filterValue,
                 std::uint64_t fromTimestamp, std::uint64_t toTimestamp);

// Runs the query; on success *result holds the agent's answer (the null document when it sent
// none). A malformed answer gives ParsingError.
ToolStatusCode showReport(JsonText* result, unsigned filterType, const std::string& filterName,
                          const std::string& filterValue, std::uint64_t fromTimestamp,
                          std::uint64_t toTimestamp);

// Asks the agent to clear its reports, removes the marker file and prints the agent's answer,
// or the error object of the step that failed.
ToolStatusCode clearReport();

// The printed statistics: the thirteen counters copied from the agent's answer, two of them
// under other names, each null when the answer lacks it.
nlohmann::json buildStatisticsDocument(const nlohmann::json& answer);

}  // namespace qx
