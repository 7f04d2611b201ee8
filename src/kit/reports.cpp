/*
 * Builds the statistics and report requests, sends them through the kit and stores the answers.
 * The report queries share reportQuery for their common members; reportRequest adds a predefined
 * time and timeRangeRequest adds explicit signed bounds. requestReports sends either request and
 * hands the answer text to a reader: readDocument for a parsed JSON value or readText for checked
 * text. Each public query therefore differs only in its request builder and its reader. Statistics
 * use their own command with unsigned bounds, and clearReports, unlike the queries, treats an
 * empty answer as a failure.
 */
#include "kit/reports.h"

#include <ctime>

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kStatisticsCommand = "CMD_GET_STATS_COUNTER";
constexpr const char* kReportsCommand = "CMD_GET_REPORTS";
// Both report queries trace under this name.
constexpr const char* kGetReports = "getReports";

// 86400 = 24 * 60 * 60; the windows below are whole multiples of it, for example 7 days = 604800
// seconds.
constexpr std::uint64_t kSecondsPerDay = 86400;

// Seconds since the epoch; a clock before the epoch (or a failed read) counts as 0.
std::uint64_t secondsNow() {
    const std::time_t now = std::time(nullptr);
    // std::time gives -1 on failure, which this test folds into 0 before the unsigned cast.
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

// Width of a statistics window; 0 for a period without one.
std::uint64_t statisticsWindow(int period) {
    switch (period) {
        case kStatisticsLast30Days:
            return 30 * kSecondsPerDay;
        case kStatisticsLast7Days:
            return 7 * kSecondsPerDay;
        case kStatisticsLastDay:
            return kSecondsPerDay;
        // Any period outside the three constants, 0 included, yields 0, which getStatistics turns
        // into both bounds 0.
        default:
            return 0;
    }
}

// The members both report queries send.
nlohmann::json reportQuery(unsigned reportType, unsigned firstIndex, unsigned maxCount,
                           const std::list<std::uint64_t>& eventIds, const std::string& filterName,
                           const std::string& filterValue) {
    // Option 1 of the report command; clearReports uses option 2 of the same command.
    nlohmann::json request = makeKitRequest(kReportsCommand, 1);
    request["REPORT_TYPE"] = reportType;
    request["BEGINFROMREPORTINDEX"] = firstIndex;
    request["MAXRESULTRETURNED"] = maxCount;
    if (!eventIds.empty()) {
        // The list becomes a JSON array of numbers in list order.
        request["FILTER_EVENT_IDS_LIST"] = eventIds;
    }
    if (!filterName.empty()) {
        // When a name is given the value is sent too, even if it is empty.
        request["FILTER_NAME"] = filterName;
        request["FILTER_VALUE"] = filterValue;
    }
    return request;
}

nlohmann::json reportRequest(unsigned reportType, unsigned predefinedTime, unsigned firstIndex,
                             unsigned maxCount, const std::list<std::uint64_t>& eventIds,
                             const std::string& filterName, const std::string& filterValue) {
    nlohmann::json request =
        reportQuery(reportType, firstIndex, maxCount, eventIds, filterName, filterValue);
    // 0 means no predefined window, so the member is left out.
    if (predefinedTime != 0) {
        request["FILTER_PREDEFINED_TIME"] = predefinedTime;
    }
    return request;
}

nlohmann::json timeRangeRequest(unsigned reportType, std::uint64_t since, std::uint64_t until,
                                unsigned firstIndex, unsigned maxCount,
                                const std::list<std::uint64_t>& eventIds,
                                const std::string& filterName, const std::string& filterValue) {
    nlohmann::json request =
        reportQuery(reportType, firstIndex, maxCount, eventIds, filterName, filterValue);
    // The agent reads the bounds as signed numbers; a bound above the signed range goes out
    // in two's complement, as the agent expects.
    request["FILTER_SINCE_TIME"] = static_cast<std::int64_t>(since);
    // For example an until of 2^64 - 1 is sent as -1.
    request["FILTER_TO_TIME"] = static_cast<std::int64_t>(until);
    return request;
}

// An empty report answer is normal (INFO, *out untouched); an answer with nothing in it is
// stored but noted. `read` turns the answer text into *out and tells whether it is empty.
template <typename Out, typename Read>
int requestReports(KitHandle& handle, const nlohmann::json& request, Out* out, Read read) {
    std::string answer;
    // On a send failure the kit's code is returned and *out is untouched.
    const int rc = sendKitRequest(handle, request, kGetReports, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    if (answer.empty()) {
        traceKitMessage(kKitTraceInfo, __LINE__, kGetReports, kKitMsgEmptyResult);
        return kKitSuccess;
    }
    // The reader has already replaced *out by now, so a parsed but empty answer is stored and only
    // traced; the call still succeeds.
    if (read(std::move(answer), out)) {
        traceKitMessage(kKitTraceInfo, __LINE__, kGetReports, "ERROR: Error parsing results.\n");
    }
    return kKitSuccess;
}

bool readDocument(std::string answer, nlohmann::json* out) {
    *out = parseKitAnswer(answer);
    // A number, string or boolean answer counts as not empty here.
    return out->empty();  // null, {} or []
}

bool readText(std::string answer, JsonText* out) {
    *out = checkKitAnswer(std::move(answer));
    return out->isEmptyValue();
}

}  // namespace

int getStatistics(KitHandle& handle, nlohmann::json* out, int period) {
    // Option 0 asks for counters over the bounds set below; getQuarantineCounters uses option 1
    // with no bounds.
    nlohmann::json request = makeKitRequest(kStatisticsCommand, 0);
    std::uint64_t until = secondsNow();
    std::uint64_t since = 0;
    const std::uint64_t window = statisticsWindow(period);
    if (window == 0) {
        // No window: both bounds go out as 0, whatever the clock says.
        until = 0;
    } else {
        // The clock is read again for the lower bound; clamped so it never wraps.
        const std::uint64_t now = secondsNow();
        // For example, with the clock at 2000000 and the 7-day window of 604800, the lower bound
        // is 1395200; with the 30-day window of 2592000 it clamps to 0.
        since = now > window ? now - window : 0;
    }
    request["FILTER_TO_TIME"] = until;
    request["FILTER_SINCE_TIME"] = since;
    return requestKitJson(handle, request, __func__, *out);
}

int getQuarantineCounters(KitHandle& handle, nlohmann::json* out) {
    return requestKitJson(handle, makeKitRequest(kStatisticsCommand, 1), __func__, *out);
}

int getReports(KitHandle& handle, nlohmann::json* out, unsigned reportType, unsigned predefinedTime,
               unsigned firstIndex, unsigned maxCount, const std::list<std::uint64_t>& eventIds,
               const std::string& filterName, const std::string& filterValue) {
    // Same request as getReportsText; only the reader differs, parsing the answer into a JSON
    // value.
    return requestReports(handle,
                          reportRequest(reportType, predefinedTime, firstIndex, maxCount, eventIds,
                                        filterName, filterValue),
                          out, readDocument);
}

int getReportsByTimeRange(KitHandle& handle, nlohmann::json* out, unsigned reportType,
                          std::uint64_t since, std::uint64_t until, unsigned firstIndex,
                          unsigned maxCount, const std::list<std::uint64_t>& eventIds,
                          const std::string& filterName, const std::string& filterValue) {
    return requestReports(handle,
                          timeRangeRequest(reportType, since, until, firstIndex, maxCount, eventIds,
                                           filterName, filterValue),
                          out, readDocument);
}

int getReportsText(KitHandle& handle, JsonText* out, unsigned reportType, unsigned predefinedTime,
                   unsigned firstIndex, unsigned maxCount, const std::list<std::uint64_t>& eventIds,
                   const std::string& filterName, const std::string& filterValue) {
    return requestReports(handle,
                          reportRequest(reportType, predefinedTime, firstIndex, maxCount, eventIds,
                                        filterName, filterValue),
                          out, readText);
}

int getReportsByTimeRangeText(KitHandle& handle, JsonText* out, unsigned reportType,
                              std::uint64_t since, std::uint64_t until, unsigned firstIndex,
                              unsigned maxCount, const std::list<std::uint64_t>& eventIds,
                              const std::string& filterName, const std::string& filterValue) {
    return requestReports(handle,
                          timeRangeRequest(reportType, since, until, firstIndex, maxCount, eventIds,
                                           filterName, filterValue),
                          out, readText);
}

int clearReports(KitHandle& handle, nlohmann::json* out) {
    std::string answer;
    const int rc = sendKitRequest(handle, makeKitRequest(kReportsCommand, 2), __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    if (answer.empty()) {
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, kKitMsgEmptyResult);
        // Unlike the report queries, an empty answer to a clear is a warning and a failure code,
        // and *out keeps its old value.
        return kKitInvalidResponse;
    }
    *out = parseKitAnswer(answer);
    return kKitSuccess;
}

}  // namespace qx
