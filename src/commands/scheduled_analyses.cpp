#include "commands/scheduled_analyses.h"

#include <optional>

#include "commands/handlers.h"
#include "commands/kit_outcome.h"
#include "commands/option_values.h"
#include "kit/kit_handle.h"
#include "kit/scheduled_analyses.h"
#include "logging/trace_log.h"
#include "support/output/json_relay.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/number_conversion.h"
#include "support/text/string_utils.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_PROTECTION_AGENT");

namespace qx {

namespace {

constexpr char kAnalysisType[] = "ANALYSIS_TYPE";
constexpr char kAnalysisPath[] = "ANALYSIS_PATH";
constexpr char kCustomMarker[] = "custom=";
constexpr char kValueInvalid[] = "Value is invalid";

constexpr unsigned kActionAdd = 0;
constexpr unsigned kActionChange = 1;

void refuse(const char* description) { printError(status::kInvalidParameters, description, 0); }

// The value of an option; absent (or the last word) is refused with missingText, one that is
// not UTF-8 with "Value is invalid". False after printing a refusal.
bool readRequired(const CommandContext& context, const char* option, const char* missingText,
                  std::string* out) {
    const char* value = nullptr;
    if (!readRequiredValue(context, option, missingText, kValueInvalid, &value)) {
        return false;
    }
    *out = value;
    return true;
}

// As readRequired, but an absent option is no refusal: nullopt.
bool readOptional(const CommandContext& context, const char* option,
                  std::optional<std::string>* out) {
    const char* value = nullptr;
    if (!readOptionalValue(context, option, kValueInvalid, &value)) {
        return false;
    }
    if (value == nullptr) {
        out->reset();
    } else {
        *out = value;
    }
    return true;
}

// Only these two spellings switch a setting on; any other word switches it off.
bool isTrueWord(const std::string& word) { return word == "TRUE" || word == "true"; }

// The day of a weekly or monthly schedule, read as std::stoi does ("12th" is 12); no number,
// or one outside the int range, is refused.
bool readTriggerDay(const CommandContext& context, const char* option, const char* missingText,
                    std::int32_t* day) {
    std::string text;
    if (!readRequired(context, option, missingText, &text)) {
        return false;
    }
    const std::optional<std::int32_t> value = parseLeadingNumber<std::int32_t>(text.c_str());
    if (!value) {
        refuse(kValueInvalid);
        return false;
    }
    *day = *value;
    return true;
}

// The periodicity and, for weekly and monthly schedules, the day. An unknown periodicity is
// let through with no period, as the agent decides what that means.
bool readTrigger(const CommandContext& context, ScheduledAnalysisDefinition* definition) {
    std::string periodicity;
    if (!readRequired(context, "--scanperiodicity", "Scan periodicity must be specified.",
                      &periodicity)) {
        return false;
    }
    if (periodicity == "daily") {
        definition->triggerPeriod = kTriggerDaily;
    } else if (periodicity == "weekly") {
        definition->triggerPeriod = kTriggerWeekly;
        return readTriggerDay(context, "--scandayofweek", "Scan day of week must be specified.",
                              &definition->triggerDay);
    } else if (periodicity == "monthly") {
        definition->triggerPeriod = kTriggerMonthly;
        return readTriggerDay(context, "--scandayofmonth", "Scan day of month must be specified.",
                              &definition->triggerDay);
    }
    return true;
}

// The optional scan flags and exclusion lists; none is required.
bool readScanOptions(const CommandContext& context, ScheduledAnalysisDefinition* definition) {
    const struct {
        const char* option;
        bool ScheduledAnalysisDefinition::*field;
    } flags[] = {
        {"--scancompressedfiles", &ScheduledAnalysisDefinition::scanCompressedFiles},
        {"--scanvirus", &ScheduledAnalysisDefinition::scanVirus},
        {"--scanspyware", &ScheduledAnalysisDefinition::scanSpyware},
        {"--scanhackingtools", &ScheduledAnalysisDefinition::scanHackingTools},
        {"--scansuspicious", &ScheduledAnalysisDefinition::scanSuspicious},
        {"--scanpups", &ScheduledAnalysisDefinition::scanPups},
    };
    std::optional<std::string> value;
    for (const auto& flag : flags) {
        if (!readOptional(context, flag.option, &value)) {
            return false;
        }
        definition->*flag.field = value && isTrueWord(*value);
    }
    if (!readOptional(context, "--excludedextensions", &value)) {
        return false;
    }
    if (value) {
        definition->excludedExtensions = splitToList(*value, ';');
    }
    if (!readOptional(context, "--excludedpaths", &value)) {
        return false;
    }
    if (value) {
        definition->excludedPaths = splitToList(*value, ';');
    }
    return true;
}

// The command line of --add or --change, in the order its refusals are checked.
bool readDefinition(const CommandContext& context, bool adding,
                    ScheduledAnalysisDefinition* definition) {
    // An added analysis gets its identifier from the agent: --scanid is ignored then.
    if (!adding && !readRequired(context, "--scanid",
                                 "Scan ID must be specified to change a scheduled analysis.",
                                 &definition->id)) {
        return false;
    }
    if (!readRequired(context, "--scanname", "Scan name must be specified.", &definition->name)) {
        return false;
    }
    std::string active;
    if (!readRequired(context, "--scanactive", "Scan active or not  must be specified.", &active)) {
        return false;
    }
    definition->active = isTrueWord(active);
    if (!readTrigger(context, definition)) {
        return false;
    }
    if (!readRequired(context, "--scanhour", "Scan hour must be specified.",
                      &definition->triggerHour)) {
        return false;
    }
    std::string elements;
    if (!readRequired(context, "--analysiselementlist", "Scan type must be specified.",
                      &elements)) {
        return false;
    }
    definition->analysisElements = parseAnalysisElements(elements);
    return readScanOptions(context, definition);
}

nlohmann::json scheduledAnalysisRequest(bool adding, const ScheduledAnalysisDefinition& d) {
    nlohmann::json request = {
        {"CMD", "CMD_SCHEDULED_SCAN"},
        {"ACTION", adding ? kActionAdd : kActionChange},
        {"ID", d.id},
        {"NAME", d.name},
        {"ACTIVE", d.active},
        {"SCAN_COMPRESSED_FILES", d.scanCompressedFiles},
        {"SCAN_VIRUS", d.scanVirus},
        {"SCAN_SPYWARE", d.scanSpyware},
        {"SCAN_HACKING_TOOLS", d.scanHackingTools},
        {"SCAN_SUSPICIOUS", d.scanSuspicious},
        {"SCAN_PUPS", d.scanPups},
        {"TRIGGER_PERIOD", d.triggerPeriod},
        {"TRIGGER_HOUR", d.triggerHour},
        {"TRIGGER_DAY", d.triggerDay},
        {"TRIGGER_MONTH", d.triggerMonth},
    };
    if (!d.excludedExtensions.empty()) {
        request["EXCLUDED_EXT"] = d.excludedExtensions;
    }
    if (!d.excludedPaths.empty()) {
        request["EXCLUDED_PATHS"] = d.excludedPaths;
    }
    if (!d.analysisElements.empty()) {
        request["ANALYSIS_ELEMENTS_LIST"] = d.analysisElements;
    }
    return request;
}

// Both outcomes are logged at ERROR, so a log filtered to errors shows every outcome; the
// records name the agent operation (`function`), as support staff search the log for it.
// True for success.
bool logOutcome(const char* function, ToolStatusCode code, const char* failureMessage,
                const char* successMessage) {
    const bool ok = code == status::kSuccess;
    TRACE_LOG_AS(function, ERROR, "%s", ok ? successMessage : failureMessage);
    return ok;
}

void runAddOrChange(const CommandContext& context, bool adding) {
    ScheduledAnalysisDefinition definition;
    if (readDefinition(context, adding, &definition)) {
        addOrChangeScheduledAnalysis(adding, definition);
    }
}

void runRemove(const CommandContext& context) {
    std::string id;
    if (readRequired(context, "--scanid", "Invalid param. After --scanid must be a valid scan ID",
                     &id)) {
        deleteScheduledAnalysis(id);
    }
}

}  // namespace

std::vector<AnalysisElement> parseAnalysisElements(const std::string& text) {
    std::vector<AnalysisElement> elements;
    for (const std::string& item : split(text, '|')) {
        // "name:kind": the name is not used, and whatever follows a second ':' is dropped.
        const std::vector<std::string> parts = split(item, ':');
        if (parts.size() < 2) {
            continue;
        }
        const std::string& kind = parts[1];
        if (kind == "quick") {
            elements.push_back({{kAnalysisType, "1002"}});
        } else if (kind == "complete") {
            elements.push_back({{kAnalysisType, "1001"}});
        } else if (kind.find(kCustomMarker) != std::string::npos) {
            elements.push_back(
                {{kAnalysisType, "10"}, {kAnalysisPath, kind.substr(kind.find('=') + 1)}});
        }
    }
    return elements;
}

void addOrChangeScheduledAnalysis(bool adding, const ScheduledAnalysisDefinition& definition) {
    const nlohmann::json request = scheduledAnalysisRequest(adding, definition);
    JsonText result;  // null until the agent answers with something
    const bool ok = logOutcome(
        "AddChangeScheduledAnalysis", callKitChecked([&] {
            return AddChangeScheduledAnalysis(*getKitHandle(), request, result);
        }),
        adding ? "Error adding scheduled analysis." : "Error changing scheduled analysis.",
        adding ? "Scheduled analysis added ok." : "Scheduled analysis changed ok.");
    if (ok && adding) {
        printJson(result);
    } else {
        printResultStatus(ok);
    }
}

void deleteScheduledAnalysis(const std::string& id) {
    printResultStatus(
        logOutcome("RemoveScheduledAnalysis",
                   callKitChecked([&] { return RemoveScheduledAnalysis(*getKitHandle(), id); }),
                   "Error removing scheduled analysis.", "Scheduled analysis removed ok."));
}

void GetScheduledAnalysisList() {
    JsonText list;  // null until the agent answers with something; relayed, never built
    if (logOutcome(__func__,
                   callKitChecked([&] { return GetAllScheduledAnalysis(*getKitHandle(), list); }),
                   "Error getting scheduled analysis.", "Scheduled analysis get ok.")) {
        printJson(list);
    } else {
        printResultStatus(false);
    }
}

void runScheduledAnalysis(const CommandContext& context) {
    const char* action = context.value("--actiontype");
    if (action == nullptr) {
        refuse("Invalid param. After --actiontype must be a valid action");
        return;
    }
    // The operation words keep their two hyphens: "--actiontype --remove".
    const std::string word = action;
    if (word == "--add" || word == "--change") {
        runAddOrChange(context, word == "--add");
    } else if (word == "--remove") {
        runRemove(context);
    } else if (word == "--get") {
        GetScheduledAnalysisList();
    } else {
        refuse("Invalid action type");
    }
}

}  // namespace qx
