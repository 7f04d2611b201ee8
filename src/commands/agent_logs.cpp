/*
 * Carries out the agent-log operations through the kit handle and prints at most one JSON document
 * per call. Readers call the kit through callReader, which turns a JSON library exception into the
 * parsing-error code. The area, size and count readers print FAILED on any failure; area answers
 * are also shape-checked by areaLevelsOf before levels become names or area names become module
 * prefixes. getPath and the writers report through printLogsResult, and configure can stay silent
 * so that callers may chain requests and print once.
 */
#include "commands/agent_logs.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "kit/kit_handle.h"
#include "kit/kit_request.h"
#include "logging/trace_levels.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/string_utils.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_LOGGINGS");

namespace qx::agent_logs {

namespace {

using nlohmann::json;

// The answer's "AREAS" object when every level in it is an integer; null for any other
// answer, which the readers report as a failure.
const json* areaLevelsOf(const json& answer) {
    if (!answer.is_object()) {
        return nullptr;
    }
    const auto areas = answer.find("AREAS");
    if (areas == answer.end() || !areas->is_object()) {
        return nullptr;
    }
    // All or nothing: one non-integer level, such as a string, rejects the whole answer, so
    // levelName may call get<std::int64_t> without further checks.
    for (const json& level : *areas) {
        if (!level.is_number_integer()) {
            return nullptr;
        }
    }
    return &*areas;
}

// The standard level's name: "INVALID_TYPE" for anything but 0..7, negatives included.
std::string levelName(const json& level) {
    using logging::StandardLogLevel;
    // Out-of-range values become the type's maximum instead of being cast, so a large or negative
    // value cannot be narrowed into a valid level.
    constexpr StandardLogLevel kUnnamed = std::numeric_limits<StandardLogLevel>::max();
    const std::int64_t value = level.get<std::int64_t>();  // beyond 63 bits reads negative
    const bool fits = value >= 0 && value <= static_cast<std::int64_t>(kUnnamed);
    return logging::convertStandardLogLeveltoString(fits ? static_cast<StandardLogLevel>(value)
                                                         : kUnnamed);
}

// A reader's kit code, with an answer the JSON library refused counted as ParsingError.
template <typename Read>
int callReader(Read read) {
    try {
        return read();
    } catch (const json::exception& error) {
        TRACE_LOG(ERROR, "Invalid answer from the agent: %s", error.what());
        return kKitParsingError;
    }
}

// The agent's area levels, or null after the failure was logged and printed.
const json* readAreas(json& answer) {
    // The answer lives in the caller's json because the returned pointer points into it; the
    // pointer is valid only while that object lives.
    const int rc = callReader([&] { return getLogsAreas(*getKitHandle(), answer); });
    // The shape is checked only after the kit reported success, so a failed call and a malformed
    // answer both end in the same FAILED.
    const json* areas = rc == kKitSuccess ? areaLevelsOf(answer) : nullptr;
    if (areas == nullptr) {
        TRACE_LOG(ERROR, "Error getting areas");
        printResultStatus(false);
    }
    return areas;
}

// showSize and showNumFiles: {member: value}, or {"RESULT": "FAILED"}.
void showNumber(int (*read)(KitHandle&, unsigned&), const char* member) {
    unsigned value = 0;
    const int rc = callReader([&] { return read(*getKitHandle(), value); });
    if (rc != kKitSuccess) {
        TRACE_LOG(ERROR, "Error %d getting %s", rc, member);
        printResultStatus(false);
        return;
    }
    printJson({{member, value}});
}

}  // namespace

std::string areasText(const LogAreaLevels& areas) {
    std::string text;
    // An empty map gives an empty text, which a failure then prints as empty quotes.
    for (const auto& [area, level] : areas) {
        if (!text.empty()) {
            text += '|';
        }
        text += area + ':' + std::to_string(level);
    }
    return text;
}

std::set<std::string> moduleNames(const json& areas) {
    std::set<std::string> modules;
    for (const auto& area : areas.items()) {
        const std::vector<std::string> pieces = split(area.key(), '_');
        // The set sorts and merges, so "VRGP_A" and "VRGP_B" give "VRGP" only once.
        if (pieces.size() >= 2) {
            modules.insert(pieces.front());
        }
    }
    return modules;
}

void printLogsResult(const std::string& text, bool ok) {
    if (ok) {
        printResultOk();
        return;
    }
    // The path, size and count setters pass an empty text, so their failure also reads "Cannot set
    // the tracing areas" with empty quotes.
    printErrorFormat(status::kInternalError, 0, "Cannot set the tracing areas \"%s\"",
                     text.c_str());
}

void showAreas() {
    json answer;
    const json* areas = readAreas(answer);
    if (areas == nullptr) {
        return;
    }
    // Members are added one by one, so an agent that reports no area prints null.
    json document;
    for (const auto& area : areas->items()) {
        document["AREAS"][area.key()] = levelName(area.value());
    }
    printJson(document);
}

void showModules() {
    json answer;
    const json* areas = readAreas(answer);
    if (areas == nullptr) {
        return;
    }
    printJson({{"MODULES", moduleNames(*areas)}});
}

void showSize() { showNumber(&getLogsSize, "SIZE"); }

void showNumFiles() { showNumber(&getLogsNumFiles, "NUM_FILES"); }

int getPath() {
    std::string path;
    // On failure getPath prints the writers' InternalError object rather than FAILED, and returns
    // the kit's code to its caller.
    const int rc = callReader([&] { return getLogsPath(*getKitHandle(), path); });
    if (rc != kKitSuccess) {
        TRACE_LOG(ERROR, "Error %d getting path", rc);
        printLogsResult("", false);
        return rc;
    }
    TRACE_LOG(DEBUG, "Path: \"%s\"", path.c_str());
    printJson({{"PATH", path}});
    return kKitSuccess;
}

int setPath(const std::string& path) {
    TRACE_LOG(DEBUG, "Enter with path %s", path.c_str());
    // An empty path is answered with OK and success without any request, although it is traced as
    // an error.
    if (path.empty()) {
        TRACE_LOG(ERROR, "The path is empty");
        printLogsResult("", true);
        return kKitSuccess;
    }
    const int rc = setLogsPath(*getKitHandle(), path);
    printLogsResult("", rc == kKitSuccess);
    return rc;
}

int setTracingSize(unsigned megabytes) {
    TRACE_LOG(DEBUG, "Enter with size %u MB", megabytes);
    const int rc = setLogsSize(*getKitHandle(), megabytes);
    printLogsResult("", rc == kKitSuccess);
    return rc;
}

int setTracingFiles(unsigned count) {
    TRACE_LOG(DEBUG, "Enter with num files %u", count);
    const int rc = setLogsNumFiles(*getKitHandle(), count);
    printLogsResult("", rc == kKitSuccess);
    return rc;
}

bool configure(LogAreaLevels areas, bool print) {
    // The text is built before sending, so the trace and any failure description show exactly the
    // map that was sent.
    const std::string text = areasText(areas);
    TRACE_LOG(DEBUG, "Enter with areas '%s'", text.c_str());
    const bool accepted = setLogsAreas(*getKitHandle(), areas) == kKitSuccess;
    if (print) {
        printLogsResult(text, accepted);
    }
    return accepted;
}

}  // namespace qx::agent_logs
