// The item reading shared by the area-specification operations (trace_areas.h), built into
// the tool and the trace module from trace_areas_text.cpp.
#pragma once

#include <functional>
#include <string>

#include "logging/trace_levels.h"

namespace qx::logging {

// strtol rules (blanks, sign, stops at the first non-digit, nothing read is 0), then
// the low 32 bits, so "-1" becomes 4294967295 and is refused by the level conversion.
StandardLogLevel parseLevelNumber(const std::string& text);

// Calls apply(area part, level part) for every two-part item of an area list ("AREA:LEVEL,...").
// Its records carry caller's name: the operation that reads the list.
void forEachSpecItem(const std::string& spec, const char* caller,
                     const std::function<void(const std::string&, const std::string&)>& apply);

}  // namespace qx::logging
