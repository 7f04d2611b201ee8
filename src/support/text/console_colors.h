// ANSI colour wrappers for text written to a terminal.
#pragma once

#include <string>

namespace qx {

// "\033[31m" + text + "\033[0;39m"
std::string colorizeRed(const std::string& text);
// "\033[32m" + text + "\033[0;39m"
std::string colorizeGreen(const std::string& text);
// "\033[1m" + text + "\033[0;39m"
std::string colorizeBold(const std::string& text);

}  // namespace qx
