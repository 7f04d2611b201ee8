// Expansion of "$(dotted.path)" and "$CONFILE(KEY)" references in configuration texts, and
// the launch environment ("Enviroment") of the watchdog's services. JSON type errors (302,
// 305, 306) reach the caller; missing members looked up on the way are added as null.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "support/files/install_files.h"

namespace qx {

// Expansion stops, leaving the text as it stands, after this many references were replaced
// or when a replacement would grow the text beyond this many bytes (reference cycles).
inline constexpr size_t kMaxExpansionReplacements = 1024;
inline constexpr size_t kMaxExpandedLength = 64 * 1024;

// Replaces every occurrence of from, left to right, never searching inserted text again.
// An empty from changes nothing. Always returns std::string::npos.
unsigned long replaceAll(std::string& text, const std::string& from, const std::string& to);

// The string at dotted name (last piece: the member key), or the default when missing.
std::string getStringByPath(nlohmann::json& document, const std::string& name,
                            std::string defaultValue);

// text with document references, then deploy.conf references, replaced until none is left
// (within the limits above). Missing values expand to the empty text.
std::string expandVariables(nlohmann::json& document, std::string text,
                            const std::string& deployConfigPath = kDeployConfigPath);

// The string member key of the object at path (or the default), expanded.
std::string getExpandedString(nlohmann::json& document, const std::string& path,
                              const std::string& key, std::string defaultValue);

// Services of "ProtectionSettings.WatchdogService.Services" whose "Path" contains
// processText: all their variables merged into out (a later service wins) ...
void getServiceEnvironment(nlohmann::json& document, const std::string& processText,
                           std::map<std::string, std::string>& out);
// ... the variable of the first matching service, or the default ...
std::string getServiceEnvironmentValue(nlohmann::json& document, const std::string& processText,
                                       const std::string& variable, std::string defaultValue);
// ... or set in the first matching service (in memory); false when none matches.
bool setServiceEnvironmentValue(nlohmann::json& document, const std::string& processText,
                                const std::string& variable, const std::string& value);

}  // namespace qx
