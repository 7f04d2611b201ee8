// The watchdog's own settings, edited in its JSON configuration file without the agent: debug
// traces, memory limits and the launch environment of the services it starts. Every operation
// is for root only and prints one document; a configuration file that is missing, malformed
// or of unexpected shape gives {"RESULT": "FAILED"}, and a failed change leaves it as it was.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/files/json_config_file.h"

namespace qx {

// The section of the configuration file that holds every value below.
inline constexpr char kWatchdogSection[] = "ProtectionSettings.WatchdogService";

// The frame the watchdog writes: the document is an object, and "ProtectionSettings", its
// "WatchdogService" and that section's "Services", where present, are an object, an object and
// an array. Any other frame counts as a malformed file.
bool hasWatchdogLayout(const nlohmann::json& document);

// Loads the configuration file (the DATA_DIR of deploy.conf followed by
// "watchdog/cfgFile.cfg") as a file root writes back; a refused file is said on standard error
// and, like a missing one, gives false.
bool loadWatchdogConfig(CJsonConfigFile& config);
// Saves it; a document too large to be loaded again is not written, said on standard error.
// Never throws.
bool saveWatchdogConfig(CJsonConfigFile& config) noexcept;

// Switch "DebugTraces" / "DebugConsoleTraces"; the file is not rewritten when the value is
// already as asked.
void setWatchdogDebugTraces(bool enable);
void setWatchdogDebugConsoleTraces(bool enable);

// Store both limits (0 removes a limit); nothing is saved unless both steps succeeded.
void setWatchdogMemoryLimits(int64_t reserved, int64_t virtualMemory);
// {"MaxReservedMemorySize": m, "MaxVirtualMemorySize": n}, each the low 32 bits of the stored
// number as unsigned, 0 when missing.
void showWatchdogMemoryLimits();

// Set the variable in the first service whose "Path" contains process; FAILED when none does.
void setLaunchEnvironment(const std::string& process, const std::string& name,
                          const std::string& value);
// The variables of every service whose "Path" contains process, one object (a later service
// wins); {} when none.
void showLaunchEnvironment(const std::string& process);

}  // namespace qx
