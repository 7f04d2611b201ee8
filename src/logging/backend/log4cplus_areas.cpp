// The area operations that work on log4cplus's loggers.
#include "logging/trace_areas.h"

#include <log4cplus/logger.h>

#include "logging/trace_areas_text.h"
#include "logging/trace_log.h"

QX_TRACE_AREA_WITH_LIST("LOGGER_AREA_MAIN", "");

namespace qx::logging {

namespace {

// The cap applies to each entry before the ',' joins them, so the whole text may be longer than
// this.
constexpr std::size_t kMaxEntryLength = 510;

// The records of setAreas carry its name, also those written by its helpers.
constexpr char kSetAreas[] = "setAreas";

// value is already a log4cplus level, so a standard level out of range arrives as -1, the table's
// NOT_SET value, and the area then follows the root.
void setLevelOf(log4cplus::Logger& area, int value) {
    TRACE_LOG_AS(kSetAreas, DEBUG, "Set area \"%s\" with level %d", area.getName().c_str(), value);
    area.setLogLevel(value);
}

}  // namespace

void setAreas(const std::string& spec) {
    TRACE_LOG(DEBUG, "ENTER with %s", spec.c_str());
    // Only two-part items reach the lambda, so "ALL:0,TYXXIPC*:6" calls it with ("ALL","0") and
    // then ("TYXXIPC*","6").
    forEachSpecItem(spec, kSetAreas, [](const std::string& areaPart, const std::string& levelPart) {
        // "6" parses to 6 and maps to 60000 (OFF); text with no digits parses to 0 and becomes
        // TRACE (0).
        const int value = convertStandardLogLevelToLoggerLibraryType(parseLevelNumber(levelPart));
        if (areaPart == "ALL") {
            TRACE_LOG_AS(kSetAreas, DEBUG, "Set all areas with level %d", value);
            for (log4cplus::Logger& area : log4cplus::Logger::getCurrentLoggers()) {
                setLevelOf(area, value);
            }
        } else if (!areaPart.empty() && (areaPart.front() == '*' || areaPart.back() == '*')) {
            // Every '*' is dropped, inner ones too: "*IPC*" gives "IPC" and "A*B*" gives "AB". A
            // lone "*" leaves an empty pattern, which find matches in every name.
            std::string pattern;
            for (char c : areaPart) {
                if (c != '*') {
                    pattern += c;
                }
            }
            for (log4cplus::Logger& area : log4cplus::Logger::getCurrentLoggers()) {
                if (area.getName().find(pattern) != std::string::npos) {
                    setLevelOf(area, value);
                }
            }
        } else {
            // getInstance creates the logger when missing, so an unknown name becomes a new area
            // with this level.
            log4cplus::Logger area = log4cplus::Logger::getInstance(areaPart);
            setLevelOf(area, value);
        }
    });
    TRACE_LOG(DEBUG, "EXIT");
}

void getAreas(AreaLevelMap& areas) {
    // The root's level stands in for each area whose own level is NOT_SET.
    const int rootValue = log4cplus::Logger::getRoot().getLogLevel();
    for (const log4cplus::Logger& area : log4cplus::Logger::getCurrentLoggers()) {
        const int ownValue = area.getLogLevel();
        TRACE_LOG(DEBUG, "Area \"%s\" get with level %d and GlobalLevel: %d",
                  area.getName().c_str(), ownValue, rootValue);
        // Keyed by name, so an entry already in areas is overwritten, not duplicated.
        areas[area.getName()] = convertLoggerLibraryToSimpleLogLevel(
            ownValue == log4cplus::NOT_SET_LOG_LEVEL ? rootValue : ownValue);
    }
}

std::string getAreasFormatted() {
    TRACE_LOG(DEBUG, "ENTER");
    AreaLevelMap areas;
    getAreas(areas);
    std::string text;
    for (const auto& [name, level] : areas) {
        if (!text.empty()) {
            text += ',';
        }
        // Entries are cut at 510 characters, the limit this text has always had.
        text += (name + ':' + std::to_string(static_cast<int>(level))).substr(0, kMaxEntryLength);
    }
    TRACE_LOG(DEBUG, "EXIT with %s", text.c_str());
    return text;
}

StandardLogLevel getAreaLevel(const std::string& name) {
    for (const log4cplus::Logger& area : log4cplus::Logger::getCurrentLoggers()) {
        if (area.getName() == name) {
            // This is the area's own level, not its effective one: an area that follows the root
            // reads 7 here, unlike in getAreas.
            return convertLoggerLibraryToSimpleLogLevel(area.getLogLevel());
        }
    }
    // An unknown name gives NOT_SET's standard value 7; the search never creates a logger.
    return convertLoggerLibraryToSimpleLogLevel(log4cplus::NOT_SET_LOG_LEVEL);
}

StandardLogLevel getRootLevel() {
    return convertLoggerLibraryToSimpleLogLevel(log4cplus::Logger::getRoot().getLogLevel());
}

void setRootLevel(StandardLogLevel level) {
    log4cplus::Logger::getRoot().setLogLevel(convertStandardLogLevelToLoggerLibraryType(level));
}

}  // namespace qx::logging
