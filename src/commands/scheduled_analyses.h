// --scheduledanalysis: adds, changes, removes and lists the agent's scheduled analyses. Each
// operation prints one document: the agent's answer, {"RESULT": "OK"/"FAILED"} or, for a bad
// command line, the error object.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace qx {

// One item of the analysis: "ANALYSIS_TYPE", and "ANALYSIS_PATH" for a custom one.
using AnalysisElement = std::map<std::string, std::string>;

// The trigger periods the agent knows; 0 is what goes out when the periodicity was not one.
inline constexpr std::uint32_t kTriggerDaily = 3;
inline constexpr std::uint32_t kTriggerWeekly = 4;
inline constexpr std::uint32_t kTriggerMonthly = 5;

// One analysis as the command line describes it. Trigger numbers the command line did not set
// stay 0, so the request never carries an undefined value.
struct ScheduledAnalysisDefinition {
    std::string id;  // change only; empty when adding
    std::string name;
    bool active = false;
    bool scanCompressedFiles = false;
    bool scanVirus = false;
    bool scanSpyware = false;
    bool scanHackingTools = false;
    bool scanSuspicious = false;
    bool scanPups = false;
    std::list<std::string> excludedExtensions;
    std::list<std::string> excludedPaths;
    std::vector<AnalysisElement> analysisElements;
    std::uint32_t triggerPeriod = 0;
    std::string triggerHour;  // passed on as written
    std::int32_t triggerDay = 0;
    std::int32_t triggerMonth = 0;  // nothing on the command line sets it
};

// "name:kind|name:kind|...": one element per item whose kind is "quick", "complete" or holds
// "custom=PATH" (PATH is the text after the first '='; a ':' ends it). Other items are skipped.
std::vector<AnalysisElement> parseAnalysisElements(const std::string& text);

// Adding prints the agent's answer (null when it sent none), changing {"RESULT": "OK"};
// {"RESULT": "FAILED"} when the kit fails, whatever the reason.
void addOrChangeScheduledAnalysis(bool adding, const ScheduledAnalysisDefinition& definition);
// {"RESULT": "OK"} or {"RESULT": "FAILED"}.
void deleteScheduledAnalysis(const std::string& id);
// The agent's list as received (null when it sent none), or {"RESULT": "FAILED"}.
void GetScheduledAnalysisList();

}  // namespace qx
