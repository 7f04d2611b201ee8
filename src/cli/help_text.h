// The usage text: five head lines, then one block per group of granted commands. A filter
// keeps only the blocks that contain it, compared case-insensitively for ASCII letters.
#pragma once

#include <string>

namespace qx {

// The whole text; the watchdog block only when includeWatchdog (not on 32-bit systems).
std::string buildHelpText(const std::string& programName, const std::string& filter,
                          bool includeWatchdog);

// Writes buildHelpText(programName, filter, !is32BitSystem) to standard output and flushes.
void printHelp(const std::string& programName, const std::string& filter, bool is32BitSystem);

}  // namespace qx
