// The agent's own trace configuration: the level of each of its trace areas, the folder of its
// log files, their size and their number. The tool keeps none of it; each operation is one
// "CMD_LOGS" request to the agent and prints one document.
#pragma once

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/agent_logs.h"

namespace qx::agent_logs {

// The map as text for traces and failure descriptions: "key:level" entries in map order joined
// by "|" ("ALL:6", "TYXXIPC_*:6|VRGP_*:6").
std::string areasText(const LogAreaLevels& areas);

// The modules of the agent's area names: the part before the first "_" of every name that has
// one ("VRGP_SYNC_AREA" gives "VRGP", "_X" the empty name, "ALL" and "A_" nothing).
std::set<std::string> moduleNames(const nlohmann::json& areas);

// {"RESULT": "OK"} when ok; otherwise InternalError "Cannot set the tracing areas \"<text>\"".
void printLogsResult(const std::string& text, bool ok);

// Readers: {"AREAS": {name: level name}}, {"MODULES": [...]}, {"SIZE": n}, {"NUM_FILES": n};
// {"RESULT": "FAILED"} when the agent fails or its answer is unusable. An agent that reports
// no area at all makes showAreas print null.
void showAreas();
void showModules();
void showSize();
void showNumFiles();

// {"PATH": folder}, or the failure object of printLogsResult; returns the kit's code.
int getPath();

// Setters: {"RESULT": "OK"} or the failure object of printLogsResult; they return the kit's
// code. An empty path sends nothing and counts as done.
int setPath(const std::string& path);
int setTracingSize(unsigned megabytes);
int setTracingFiles(unsigned count);

// Sends the area levels; true when the agent accepted them. With print, the outcome is printed
// through printLogsResult with the areas text.
bool configure(LogAreaLevels areas, bool print);

}  // namespace qx::agent_logs
