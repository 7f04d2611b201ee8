// The standard trace levels (0 TRACE .. 6 OFF, 7 NOT_SET), their names, and the
// conversions to and from log4cplus level values. Every input has a result.
#pragma once

#include <cstdint>
#include <string>

namespace qx::logging {

using StandardLogLevel = std::uint32_t;

// 0..7 -> 0, 10000, ..., 60000, -1; above 7: -1 after the ERROR record "Invalid standard level".
int convertStandardLogLevelToLoggerLibraryType(StandardLogLevel level);

// Exactly 0, 10000, ..., 60000 -> 0..6; every other value -> 7.
StandardLogLevel convertLoggerLibraryToSimpleLogLevel(int value);

// "OFF".."TRACE" and "NOT_SET" (exact, case-sensitive) -> log4cplus value; other text -> 60000.
int convertLoglevelStringToLoggerLibraryLevel(const std::string& name);

// "OFF".."TRACE" -> 6..0; any other text, "NOT_SET" included, -> 7.
StandardLogLevel convertLoglevelStringToStandard(const std::string& name);

// 0..7 -> "TRACE".."NOT_SET"; other numbers -> "INVALID_TYPE".
std::string convertStandardLogLeveltoString(StandardLogLevel level);

}  // namespace qx::logging
