#include "commands/reports.h"

#include <unistd.h>

#include <cerrno>
#include <list>

#include "commands/handlers.h"
#include "commands/kit_outcome.h"
#include "commands/sub_command_gate.h"
#include "kit/kit_handle.h"
#include "kit/reports.h"
#include "logging/trace_log.h"
#include "support/files/safe_walk.h"
#include "support/output/result_printer.h"
#include "support/text/number_conversion.h"
#include "support/text/utf8.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

constexpr char kReportFamily[] = "--report";
constexpr char kNoListingChosen[] =
    "Invalid param. It must have include the --showdetections or --showquarantine or --showall";

// Every report the agent holds, from the first.
constexpr unsigned kFirstReport = 0;
constexpr unsigned kAllReports = 4294967295u;
constexpr unsigned kNoPredefinedTime = 0;

// Printed name -> the agent's name, in the order they are copied.
constexpr struct {
    const char* printed;
    const char* agent;
} kStatisticsMembers[] = {
    {"VIRUS", "VIRUS"},
    {"WORMS", "WORMS"},
    {"TROYANS", "TROYANS"},
    {"SPYWARE", "SPYWARE"},
    {"ADWARE", "ADWARE"},
    {"DIALERS", "DIALERS"},
    {"JOKES", "JOKES"},
    {"OTHES", "OTHERS"},
    {"COOKIES", "COOKIES"},
    {"SUSPICIOUS", "SUSPICIOUS"},
    {"SUSPICIOUSOPERATIONS", "SUSPICIOUS_OPERATIONS"},
    {"PUIS", "PUIS"},
    {"BLOCKED", "BLOCKED"},
};

// The request's REPORT_TYPE for a listing type; 0 for a type the agent does not know.
unsigned reportTypeOf(unsigned filterType) {
    return filterType >= 1 && filterType <= 4 ? filterType : 0;
}

// strtol's reading (no number is 0), then the bit pattern as unsigned: "-1" is the largest.
std::uint64_t timestampOption(const CommandContext& context, const char* option) {
    return narrowWrapping<std::uint64_t>(leadingIntegerOrZero(context.value(option)));
}

// The listing the command line chooses, or 0 once the refusal is printed. Only the first
// present of detections, quarantine and all counts, wherever it stands.
unsigned chooseListing(const CommandContext& context) {
    const struct {
        const char* word;
        unsigned filterType;
    } listings[] = {{"--showdetections", kReportFilterDetections},
                    {"--showquarantine", kReportFilterQuarantine}};
    for (const auto& listing : listings) {
        if (context.has(listing.word)) {
            if (context.isGranted(kReportFamily, listing.word)) {
                return listing.filterType;
            }
            printError(status::kInvalidParameters, kCommandNotAllowed, 0);
            return 0;
        }
    }
    if (context.has("--showall") && context.isGranted(kReportFamily, "--showall")) {
        return kReportFilterAll;
    }
    printError(status::kInvalidParameters, kNoListingChosen, 0);
    return 0;
}

}  // namespace

nlohmann::json buildStatisticsDocument(const nlohmann::json& answer) {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& member : kStatisticsMembers) {
        const auto found = answer.find(member.agent);  // end() for a null answer
        document[member.printed] = found != answer.end() ? *found : nlohmann::json();
    }
    return document;
}

void showStatistics() {
    TRACE_LOG(DEBUG, "ENTER");
    nlohmann::json answer;
    nlohmann::json document;
    // A malformed answer prints what a failed call prints.
    if (callKitChecked([&] { return getStatistics(*getKitHandle(), &answer, 0); }) ==
        status::kSuccess) {
        TRACE_LOG(DEBUG, "Response OK");
        if (answer.is_null() || answer.is_object()) {
            document = buildStatisticsDocument(answer);
        } else {
            TRACE_LOG(ERROR, "Statistics answer is not an object");
        }
    }
    printJson(document);
    TRACE_LOG(DEBUG, "EXIT");
}

ToolStatusCode showReport(JsonText* result, unsigned filterType, const std::string& filterName,
                          const std::string& filterValue, std::uint64_t fromTimestamp,
                          std::uint64_t toTimestamp) {
    TRACE_LOG(DEBUG,
              "ENTER with FilterName: %s FilterValue: %s FromTimeStamp: %lu ToTimestamp: %lu",
              filterName.c_str(), filterValue.c_str(), static_cast<unsigned long>(fromTimestamp),
              static_cast<unsigned long>(toTimestamp));
    const unsigned reportType = reportTypeOf(filterType);
    const std::list<std::uint64_t> noEventIds;
    JsonText answer;
    const ToolStatusCode code = callKitChecked([&] {
        if (fromTimestamp != 0 || toTimestamp != 0) {
            TRACE_LOG(DEBUG, "Call with timestamps.");
            return getReportsByTimeRangeText(*getKitHandle(), &answer, reportType, fromTimestamp,
                                             toTimestamp, kFirstReport, kAllReports, noEventIds,
                                             filterName, filterValue);
        }
        TRACE_LOG(DEBUG, "Call with no time filters.");
        return getReportsText(*getKitHandle(), &answer, reportType, kNoPredefinedTime, kFirstReport,
                              kAllReports, noEventIds, filterName, filterValue);
    });
    if (code == status::kSuccess) {
        *result = std::move(answer);
    }
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

void showReports(unsigned filterType, const std::string& filterName, const std::string& filterValue,
                 std::uint64_t fromTimestamp, std::uint64_t toTimestamp) {
    TRACE_LOG(DEBUG, "ENTER with filterType:%lu and FilterName:%s and FilterValue:%s",
              static_cast<unsigned long>(filterType), filterName.c_str(), filterValue.c_str());
    JsonText result;
    const ToolStatusCode code =
        showReport(&result, filterType, filterName, filterValue, fromTimestamp, toTimestamp);
    if (code != status::kSuccess) {
        printErrorFormat(code, 0, "Cannot get reports.");
    } else {
        printJson(result);
    }
    TRACE_LOG(DEBUG, "EXIT");
}

ToolStatusCode clearReport() {
    TRACE_LOG(DEBUG, "ENTER");
    nlohmann::json answer;
    // After a malformed answer whether the agent cleared anything is unknown: the marker stays.
    const ToolStatusCode code =
        callKitChecked([&] { return clearReports(*getKitHandle(), &answer); });
    if (code != status::kSuccess) {
        printError(status::kInternalError, "Error clearing reports", 0);
        TRACE_LOG(DEBUG, "EXIT");
        return code;
    }
    // One unlink in the folder as the safe walk reaches it: no window between a test and the
    // removal, a directory of that name is never removed, and no link on the way picks what
    // root removes. A marker that is not there (nor its folder) is no error.
    const WalkedName marker = walkToName(kReportsMarkerPath, WalkRule::kWrite);
    const bool removed =
        marker.ok() && ::unlinkat(marker.folderFd(), marker.name().c_str(), 0) == 0;
    if (!removed && errno != ENOENT && errno != ENOTDIR) {
        TRACE_LOG(ERROR, "Error removing file %s", kReportsMarkerPath);
        printError(status::kAccessDenied, "Error clearing reports marker", 0);
        TRACE_LOG(DEBUG, "EXIT");
        return status::kAccessDenied;
    }
    printJson(answer);
    TRACE_LOG(DEBUG, "EXIT");
    return status::kSuccess;
}

void runStatistics(const CommandContext&) { showStatistics(); }

void runReport(const CommandContext& context) {
    // A --clear the whitelist refuses is ignored: the listing below runs instead.
    if (context.isSubOptionGranted(kReportFamily, "--clear")) {
        clearReport();
        return;
    }
    const std::string filterName = context.valueText("--filtername");
    const std::string filterValue = context.valueText("--filtervalue");
    const std::uint64_t fromTimestamp = timestampOption(context, "--filterfromtimestamp");
    const std::uint64_t toTimestamp = timestampOption(context, "--filtertotimestamp");
    const unsigned filterType = chooseListing(context);
    if (filterType == 0) {
        return;
    }
    // The agent's request carries them as JSON strings, which must be UTF-8.
    if (!isValidUtf8(filterName) || !isValidUtf8(filterValue)) {
        printError(status::kInvalidParameters, kInvalidInputParams, 0);
        return;
    }
    showReports(filterType, filterName, filterValue, fromTimestamp, toTimestamp);
}

}  // namespace qx
