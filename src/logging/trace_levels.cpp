/*
 * Converts between standard levels 0 to 7, their names and log4cplus's values through one table
 * indexed by the standard level. Each conversion writes a DEBUG record of its input and result.
 * Unknown input falls back differently by direction: -1 toward the library, 7 (NOT_SET) toward
 * standard levels, 60000 (OFF) for an unknown name and "INVALID_TYPE" for text.
 */
#include "logging/trace_levels.h"

#include <cstddef>

#include "logging/trace_log.h"

QX_TRACE_AREA_WITH_LIST("LOGGER_AREA_MAIN", "");

namespace qx::logging {

namespace {

struct LevelRow {
    const char* name;
    int libraryValue;
};

// Indexed by the standard level.
constexpr LevelRow kLevels[] = {
    {"TRACE", 0},     {"DEBUG", 10000}, {"INFO", 20000}, {"WARN", 30000},
    {"ERROR", 40000}, {"FATAL", 50000}, {"OFF", 60000},  {"NOT_SET", -1},
};
constexpr StandardLogLevel kNotSet = 7;
constexpr std::size_t kLevelCount = sizeof(kLevels) / sizeof(kLevels[0]);

// Index of an exact name in the table, kLevelCount when none matches.
std::size_t findLevelName(const std::string& name) {
    for (std::size_t i = 0; i < kLevelCount; ++i) {
        if (name == kLevels[i].name) {
            return i;
        }
    }
    return kLevelCount;
}

}  // namespace

int convertStandardLogLevelToLoggerLibraryType(StandardLogLevel level) {
    int result = -1;
    // 7 passes the check and gives -1 (NOT_SET); 8 or more also gives -1, but with an ERROR
    // record.
    if (level < kLevelCount) {
        result = kLevels[level].libraryValue;
    } else {
        TRACE_LOG(ERROR, "Invalid standard level %d", static_cast<int>(level));
    }
    TRACE_LOG(DEBUG, "Convert %d to %d", static_cast<int>(level), result);
    return result;
}

StandardLogLevel convertLoggerLibraryToSimpleLogLevel(int value) {
    StandardLogLevel result = kNotSet;
    // The loop stops before NOT_SET, so -1 and unknown values such as 15000 both give 7.
    for (StandardLogLevel i = 0; i < kNotSet; ++i) {
        if (kLevels[i].libraryValue == value) {
            result = i;
        }
    }
    TRACE_LOG(DEBUG, "Convert %d to %d", value, static_cast<int>(result));
    return result;
}

int convertLoglevelStringToLoggerLibraryLevel(const std::string& name) {
    const std::size_t index = findLevelName(name);
    // An unknown name gives OFF (60000), while "NOT_SET" matches and gives -1.
    const int result = index < kLevelCount ? kLevels[index].libraryValue : 60000;
    TRACE_LOG(DEBUG, "Convert %s to %d", name.c_str(), result);
    return result;
}

StandardLogLevel convertLoglevelStringToStandard(const std::string& name) {
    const std::size_t index = findLevelName(name);
    // NOT_SET is not a level a user may choose: it reads like an unknown name.
    const StandardLogLevel result =
        index < kNotSet ? static_cast<StandardLogLevel>(index) : kNotSet;
    TRACE_LOG(DEBUG, "Convert %s to %d", name.c_str(), static_cast<int>(result));
    return result;
}

std::string convertStandardLogLeveltoString(StandardLogLevel level) {
    // 7 gives "NOT_SET"; 8 or more gives "INVALID_TYPE".
    const std::string result = level < kLevelCount ? kLevels[level].name : "INVALID_TYPE";
    TRACE_LOG(DEBUG, "Convert %d to %s", static_cast<int>(level), result.c_str());
    return result;
}

}  // namespace qx::logging
