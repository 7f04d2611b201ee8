// The text side of area specifications; no logger involved. Built into the tool and into
// the trace module, whose setAreas (backend/log4cplus_areas.cpp) reads its items here.
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "logging/trace_areas.h"
#include "logging/trace_areas_text.h"
#include "logging/trace_log.h"

QX_TRACE_AREA_WITH_LIST("LOGGER_AREA_MAIN", "");

namespace qx::logging {

StandardLogLevel parseLevelNumber(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<StandardLogLevel>(static_cast<std::uint64_t>(value));
}

void forEachSpecItem(const std::string& spec, const char* caller,
                     const std::function<void(const std::string&, const std::string&)>& apply) {
    // Items are split on ',' first and then on ':'. "A:1:2" has three parts and "A:" has one
    // (getline drops a final empty item), so both are skipped, while ":1" passes with an empty
    // area.
    for (const std::string& item : splitString(spec, ',')) {
        TRACE_LOG_AS(caller, DEBUG, "Splitted string \"%s\"", item.c_str());
        const std::vector<std::string> parts = splitString(item, ':');
        if (parts.size() != 2) {
            continue;
        }
        TRACE_LOG_AS(caller, DEBUG, "Splitted string with Area \"%s\" and Level \"%s\"",
                     parts[0].c_str(), parts[1].c_str());
        apply(parts[0], parts[1]);
    }
}

// getline keeps the empty items between delimiters: "a,,b" gives "a", "", "b".
std::vector<std::string> splitString(const std::string& text, char delimiter) {
    std::vector<std::string> items;
    std::istringstream stream(text);
    std::string item;
    while (std::getline(stream, item, delimiter)) {
        items.push_back(item);
    }
    return items;
}

void formatAreasAsContainer(const std::string& spec, AreaLevelMap& areas) {
    forEachSpecItem(spec, __func__,
                    [&areas](const std::string& areaPart, const std::string& levelPart) {
                        // A later duplicate overwrites an earlier one, and the level is stored
                        // unchecked, so "9" is kept as 9.
                        areas[areaPart] = parseLevelNumber(levelPart);
                    });
}

std::string formatContainerAsAreas(const AreaLevelMap& areas) {
    std::string text;
    for (const auto& [name, level] : areas) {
        if (!text.empty()) {
            text += ',';
        }
        // The level is written as a number, e.g. "MAIN:1", the same form that
        // formatAreasAsContainer reads back.
        text += name + ':' + std::to_string(level);
    }
    return text;
}

}  // namespace qx::logging
