/*
 * Turns the agent-log options into agent_logs calls: each handler reads its values from the
 * CommandContext, prints an error and stops on bad input, and otherwise hands one request to
 * agent_logs, which sends it and prints the outcome. levelMap and logCountValue are the parsing
 * steps behind --setloglevel and the two count options. runEnableDefaultLogs alone chains several
 * requests and prints only one refusal or a single OK.
 */
#include "commands/agent_log_options.h"

#include <string>
#include <vector>

#include "commands/agent_logs.h"
#include "commands/boot_traces.h"
#include "commands/handlers.h"
#include "commands/option_values.h"
#include "commands/sub_command_gate.h"
#include "logging/trace_levels.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/system/host_checks.h"
#include "support/text/number_conversion.h"
#include "support/text/string_utils.h"
#include "support/text/utf8.h"

namespace qx {

namespace agent_logs {

LogAreaLevels levelMap(unsigned level, const char* areaList, const char* moduleList) {
    LogAreaLevels areas;
    if (moduleList != nullptr) {
        for (const std::string& module : split(moduleList, '|')) {
            // A module name becomes the pattern for all of its areas, so "VRGP" sets "VRGP_*"; a
            // repeated piece only rewrites the same key with the same level.
            areas[module + "_*"] = level;
        }
    } else if (areaList != nullptr) {
        for (const std::string& area : split(areaList, '|')) {
            areas[area] = level;
        }
    } else {
        areas["ALL"] = level;
    }
    return areas;
}

std::optional<unsigned> logCountValue(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    // Without digits strtol gives 0 (kept: "abc" is a size of 0); only its range error, a
    // number outside the signed 64-bit range, is refused rather than saturated.
    const std::optional<long long> value = parseLeadingInteger(text);
    if (!value && leadingIntegerOrZero(text) != 0) {
        return std::nullopt;
    }
    // value_or(0) keeps the no-digit case as 0; any other number is cut to its low 32 bits, so
    // "5000000000" becomes 705032704 and "4294967296" becomes 0.
    return narrowWrapping<unsigned>(value.value_or(0));
}

}  // namespace agent_logs

namespace {

constexpr char kInvalidLogPath[] = "Invalid param. After --setlogpath must be a valid path";
constexpr char kInvalidLevelParams[] =
    "Invalid param. It must be include the --level and --area params";
constexpr char kInvalidLogLevel[] =
    "Invalid log level. Must be one of: (OFF,FATAL,ERROR,WARN,INFO,DEBUG,TRACE)";
constexpr char kErrorSettingLevels[] = "Error setting log levels";
constexpr char kMustBeAdmin[] = "This command must be launched as admin";
constexpr char kErrorEnablingBootTraces[] = "Error enabling boot traces";

// Numeric standard levels, TRACE as 0 and OFF as 6: runSetLogLevel refuses any converted level
// above kLevelOff, so OFF is the highest value a user can set.
constexpr unsigned kLevelTrace = 0;
constexpr unsigned kLevelOff = 6;

// The agent's own chatty areas, silenced again after everything was set to TRACE.
const LogAreaLevels kQuietAreas = {
    {"VRGP_*", kLevelOff},      {"ELASTIC_THREADPOOL_AREA", kLevelOff},
    {"MIVOCRYPT_*", kLevelOff}, {"MIVOCFGSTORE_*", kLevelOff},
    {"VRCFGMGR_*", kLevelOff},  {"VRNOTIFMGR_*", kLevelOff},
    {"TYXXIPC_*", kLevelOff},
};

// --setlogsize and --setlognumfiles: the value read, or the refusal printed.
std::optional<unsigned> countOption(const CommandContext& context, const char* option) {
    // A null value is refused here with the same generic text as an out-of-range number, and the
    // caller sends nothing.
    const std::optional<unsigned> count = agent_logs::logCountValue(context.value(option));
    if (!count) {
        printError(status::kInvalidParameters, kInvalidInputParams, 0);
    }
    return count;
}

void printIncomplete(const char* description) {
    printError(status::kInCompletedOperation, description, 0);
}

}  // namespace

void runSetLogPath(const CommandContext& context) {
    const char* path = nullptr;
    if (readRequiredValue(context, "--setlogpath", kInvalidLogPath, kInvalidLogPath, &path)) {
        agent_logs::setPath(path);
    }
}

void runGetLogPath(const CommandContext&) { agent_logs::getPath(); }

void runGetLogLevel(const CommandContext&) { agent_logs::showAreas(); }

void runGetLogModules(const CommandContext&) { agent_logs::showModules(); }

void runDisableLogs(const CommandContext&) { agent_logs::configure({{"ALL", kLevelOff}}, true); }

void runGetLogSize(const CommandContext&) { agent_logs::showSize(); }

void runGetLogNumFiles(const CommandContext&) { agent_logs::showNumFiles(); }

void runSetLogSize(const CommandContext& context) {
    if (const std::optional<unsigned> size = countOption(context, "--setlogsize")) {
        agent_logs::setTracingSize(*size);
    }
}

void runSetLogNumFiles(const CommandContext& context) {
    if (const std::optional<unsigned> count = countOption(context, "--setlognumfiles")) {
        agent_logs::setTracingFiles(*count);
    }
}

void runEnableDefaultLogs(const CommandContext&) {
    // The quiet areas go second so they end at OFF over the TRACE just given to ALL. With print
    // false neither request prints, and a failure of the first skips the second. Nothing is rolled
    // back: if the second fails, ALL stays at TRACE.
    if (!agent_logs::configure({{"ALL", kLevelTrace}}, false) ||
        !agent_logs::configure(kQuietAreas, false)) {
        printIncomplete(kErrorSettingLevels);
        return;
    }
    // Tested only now: the levels above are the agent's and stay set for any caller; the boot
    // traces edit a root-only file.
    if (!isRoot()) {
        printIncomplete(kMustBeAdmin);
        return;
    }
    if (!setBootTraces(true, false)) {
        printIncomplete(kErrorEnablingBootTraces);
        return;
    }
    printResultOk();
}

void runSetLogLevel(const CommandContext& context) {
    const char* level = context.value("--level");
    const char* areas = context.value("--area");
    const char* modules = context.value("--module");
    // Only --level is required; with neither --area nor --module, levelMap sets every area through
    // "ALL".
    if (level == nullptr) {
        printError(status::kInvalidParameters, kInvalidLevelParams, 0);
        return;
    }
    const logging::StandardLogLevel standard = logging::convertLoglevelStringToStandard(level);
    if (standard > kLevelOff) {
        printError(status::kInvalidParameters, kInvalidLogLevel, 0);
        return;
    }
    // The list used becomes the request's member names, which must be UTF-8.
    const char* used = modules != nullptr ? modules : areas;
    // Only the list levelMap will actually use is checked, so with --module present a malformed
    // --area is ignored rather than refused.
    if (used != nullptr && !isValidUtf8(used)) {
        printError(status::kInvalidParameters, kInvalidLevelParams, 0);
        return;
    }
    // The boolean is not needed: with print true, configure has already printed OK or the failure
    // naming the areas text.
    agent_logs::configure(agent_logs::levelMap(standard, areas, modules), true);
}

}  // namespace qx
