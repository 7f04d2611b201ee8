// Trace areas (named log4cplus loggers) by name: area specifications such as
// "ALL:0,TYXXIPC*:6", levels of areas and of the root logger, and reading them back.
//
// The text helpers (formatAreasAsContainer, formatContainerAsAreas, splitString) need no
// logger and are built into both binaries from trace_areas_text.cpp. The operations on
// loggers are defined twice: in the tool by trace_areas_forwarding.cpp (to the loaded module;
// without one nothing is set and a level reads 7), in the trace module by
// backend/log4cplus_areas.cpp.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "logging/trace_levels.h"

namespace qx::logging {

// Area name -> standard level, ordered by name.
using AreaLevelMap = std::map<std::string, StandardLogLevel>;

// Comma-separated "area:level" items, applied in order. "ALL" and a name beginning or
// ending with '*' (matched as a substring without its '*') act only on areas that exist
// now; any other name is an exact area, created when missing. Malformed items are skipped.
void setAreas(const std::string& spec);

// Adds spec's "area:level" items to areas as written (no wildcards, no range check).
void formatAreasAsContainer(const std::string& spec, AreaLevelMap& areas);

// "name:level" entries joined by ','; empty for an empty map.
std::string formatContainerAsAreas(const AreaLevelMap& areas);

// Adds every current area with its effective standard level (the root's when it has none).
void getAreas(AreaLevelMap& areas);

// The current areas and effective levels as "name:level" entries joined by ','.
std::string getAreasFormatted();

// An area's own standard level; 7 when it has none or does not exist (never creates it).
StandardLogLevel getAreaLevel(const std::string& name);

StandardLogLevel getRootLevel();
void setRootLevel(StandardLogLevel level);

// Items between delimiters, untrimmed; "" gives none, a final delimiter no empty last item.
std::vector<std::string> splitString(const std::string& text, char delimiter);

}  // namespace qx::logging
