// The watchdog's own settings, edited in its JSON configuration file without the agent: debug
// traces, memory limits and the launch environment of the services it starts. Every operation
// is for root only and prints one document; a configuration file that is missing, malformed
// or of unexpected shape gives {"RESULT": "FAILED"}, and a failed change leaves it as it was. A
// failed read or write is said on standard error with the file and the reason.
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
// an array; every service is an object whose "Path", where present, is a text (or null: it
// matches nothing) and whose "Enviroment", where present, is an object of texts. Any other frame
// counts as a malformed file, before anything reads or changes it.
bool hasWatchdogLayout(const nlohmann::json& document);

// How a failed read or write of the file is said when nothing else is at stake.
inline constexpr char kWatchdogConfigNotRead[] = "watchdog configuration not read";
inline constexpr char kWatchdogConfigNotWritten[] = "watchdog configuration not written";

// "qx-tools: <consequence>: <detail>" on standard error and the same as an ERROR record, the
// detail escaped as in the log. Never throws.
void tellWatchdogConfigProblem(const char* consequence, const char* detail) noexcept;
// The same with the detail "<file> <problem>", the file the one config loaded.
void tellWatchdogConfigProblem(const char* consequence, const CJsonConfigFile& config,
                               const char* problem) noexcept;

// Loads the configuration file (the DATA_DIR of deploy.conf followed by
// "watchdog/cfgFile.cfg") as a file root writes back; a file that cannot be loaded (missing,
// refused, unreadable, not valid JSON, memory short: CJsonConfigFile::loadFailure) is said
// with `consequence` (with `memoryConsequence`, where given, when memory ran short) and gives
// false.
bool loadWatchdogConfig(CJsonConfigFile& config, const char* consequence = kWatchdogConfigNotRead,
                        const char* memoryConsequence = nullptr);
// The same in two steps, so that the caller may keep the bytes read (CJsonConfigFile::read and
// parse), each failure said as above.
bool readWatchdogConfig(CJsonConfigFile& config, std::string& text, const char* consequence,
                        const char* memoryConsequence = nullptr);
bool parseWatchdogConfig(CJsonConfigFile& config, const std::string& text, const char* consequence,
                         const char* memoryConsequence = nullptr) noexcept;
// Saves it; a save that fails (a document too large to be loaded again, a write the system
// refused, memory short: CJsonConfigFile::saveFailure) is said with `consequence`, the old file
// left whole. Never throws.
bool saveWatchdogConfig(CJsonConfigFile& config,
                        const char* consequence = kWatchdogConfigNotWritten) noexcept;
// Writes `text`, serialised earlier (CJsonConfigFile::saveText), in place of the file config
// last read, a failure said as above. Never throws.
bool writeWatchdogConfig(CJsonConfigFile& config, const std::string& text,
                         const char* consequence) noexcept;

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
