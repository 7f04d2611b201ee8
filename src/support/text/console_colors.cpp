/*
 * Wraps text in ANSI escape codes for red, green or bold, and ends each with kReset so the style
 * stops after the text.
 */
#include "support/text/console_colors.h"

namespace qx {

namespace {
constexpr const char* kRed = "\033[31m";
constexpr const char* kGreen = "\033[32m";
constexpr const char* kBold = "\033[1m";
// Resets attributes and the foreground colour.
constexpr const char* kReset = "\033[0;39m";
}  // namespace

// An empty text still gets both codes.
std::string colorizeRed(const std::string& text) { return kRed + text + kReset; }

std::string colorizeGreen(const std::string& text) { return kGreen + text + kReset; }

std::string colorizeBold(const std::string& text) { return kBold + text + kReset; }

}  // namespace qx
