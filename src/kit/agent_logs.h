// The agent's own logging through the "CMD_LOGS" group: every request is "OPT" 1 and its
// "ACTION" says what is read or written. The setters pass no result container (only the kit's
// code counts); the getters pass one and hide the kit's own failure codes behind 18.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"

namespace qx {

// Area name (or pattern such as "VRGP_*") -> standard trace level (0 TRACE .. 6 OFF).
using LogAreaLevels = std::map<std::string, unsigned>;

// "ACTION" 0 (logging on) or 1 (off), nothing else sent.
int setEnableLogs(KitHandle& handle, bool on);
// "ACTION" 3 with "AREAS": one unsigned member per area (an empty map sends {}).
int setLogsAreas(KitHandle& handle, const LogAreaLevels& levels);
// "ACTION" 5 with "PATH": the folder of the agent's log files.
int setLogsPath(KitHandle& handle, const std::string& folder);
// "ACTION" 7 with "SIZE": the size of one log file, in the agent's unit (megabytes).
int setLogsSize(KitHandle& handle, unsigned size);
// "ACTION" 9 with "NUM_FILES": the number of log files kept.
int setLogsNumFiles(KitHandle& handle, unsigned count);

// Getters. Readiness gives 2 or 6 as for every wrapper; any failed call (the kit's code, or a
// missing DoCommandEx) gives 18; the output is written only on 0.

// "ACTION" 2: the parsed answer, whatever its JSON type, replaces output; an empty answer 20.
int getLogsAreas(KitHandle& handle, nlohmann::json& output);
// "ACTION" 4 / 6 / 8: the answer's "PATH" (a string), "SIZE" or "FILES" (numbers read as
// unsigned 32 bits: a wider or negative integer keeps its low bits, a fraction is truncated, a
// boolean reads 0 or 1). An empty answer gives 5, a missing or null member 20. A member of
// another type (or a fraction beyond 32 bits), an answer that is neither an object nor null,
// or text that is not JSON raises the JSON library's exception.
int getLogsPath(KitHandle& handle, std::string& output);
int getLogsSize(KitHandle& handle, unsigned& output);
int getLogsNumFiles(KitHandle& handle, unsigned& output);

}  // namespace qx
