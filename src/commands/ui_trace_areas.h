// The trace areas of the user-interface components as the debug-traces command takes them:
// "AREA:LEVEL" pieces separated by commas, each level a trace-level word.
#pragma once

#include <map>
#include <string>

#include "logging/trace_levels.h"

namespace qx {

// Area name -> standard trace level, in byte order of the names.
using UiTraceAreaMap = std::map<std::string, logging::StandardLogLevel>;

// Pieces of the text cut at "," (inner empty pieces kept, none after a trailing comma); a piece
// that cuts at ":" into exactly two parts sets its area to the level of the second ("TRACE" 0 ..
// "OFF" 6, any other word 7); other pieces are skipped, and a later piece of the same area wins.
UiTraceAreaMap parseUiTraceAreas(const std::string& text);

}  // namespace qx
