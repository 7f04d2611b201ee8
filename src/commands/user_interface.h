// The user-interface settings: two values the agent keeps (the console interface on or off,
// the refresh interval of analyses) and the debug traces of the console and systray components,
// which live in the enciphered catalogs/product/ui.dat under the data directory. Each operation
// prints its document ({"RESULT": ...}, with "EXTEND_ERROR_INFO" on some failures) and returns
// whether it succeeded.
#pragma once

#include <string>

namespace qx::user_interface {

// The file under the data directory, and the mode of one the tool creates.
inline constexpr char kUiConfigRelativePath[] = "catalogs/product/ui.dat";
inline constexpr unsigned kUiConfigNewFileMode = 0644;

bool GetRefreshAnalysisInterval();
bool SetRefreshAnalysisInterval(const std::string& interval);
bool showUIEnabled();
bool setUIEnabled(bool enable);

// Switches both components' traces and sets their areas from the "AREA:LEVEL,..." text in
// ui.dat, enciphered under the settings file's UI_CONFIG_KEY; the data directory's log folder
// is first opened to every user (mode 1777) so that the components can write their traces.
bool activateDebugTraces(const std::string& areas, bool enable);

}  // namespace qx::user_interface
