// The agent's antivirus settings ("CMD_ANTIVIRUS", operations 0 to 14): the antivirus itself,
// hacking tools, resident scanning of compressed files and of all extensions, the excluded
// paths and extensions, resident local alerts and their message. Each returns a kit result
// code; outputs are written only on 0. The configuration values at 15 and above are the
// accessors of kit/kit_accessors.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/kit_handle.h"

namespace qx {

// Setters: {"OPT", "VALUE"} with a container whose answer is not read; 0 or the kit's code.
int setAntivirusEnabled(KitHandle& handle, bool on);                                       // 0
int setExclusionsPathList(KitHandle& handle, const std::vector<std::string>& paths);       // 1
int setExtensionsExclusionsList(KitHandle& handle, const std::vector<std::string>& list);  // 2
int setHackingToolsEnabled(KitHandle& handle, bool on);                                    // 3
int setResidentScanCompressedFiles(KitHandle& handle, bool on);                            // 4
int setResidentScanAllExtensions(KitHandle& handle, bool on);                              // 5
int setResidentLocalAlerts(KitHandle& handle, bool on);                                    // 13
int setResidentLocalAlertsMessage(KitHandle& handle, const std::string& message);          // 14

// Boolean reads of the answer's "VALUE": a missing or null one gives 18; a failed call gives
// the kit's code, except getResidentScanAllExtensions, which gives 18. A non-boolean value or
// an answer that is not JSON (the empty one included) raises the library's exception.
int getAntivirusEnabled(KitHandle& handle, bool* out);             // 6
int getResidentScanCompressedFiles(KitHandle& handle, bool* out);  // 10
int getResidentScanAllExtensions(KitHandle& handle, bool* out);    // 11
int getResidentLocalAlerts(KitHandle& handle, bool* out);          // 12

// List reads of the answer's "VALUE", which replaces *out whole. An empty answer, or one that
// is not an object, is traced and gives 0 with *out kept; a "VALUE" that is not an array of
// strings raises the library's type error. The optional forms hold a list only when the
// answer gave one, so a caller can tell "no list" from an empty list.
int getExclusionsPathList(KitHandle& handle, std::vector<std::string>* out);        // 7
int getExtensionsExclusionsList(KitHandle& handle, std::vector<std::string>* out);  // 8
int getExclusionsPathList(KitHandle& handle, std::optional<std::vector<std::string>>* out);
int getExtensionsExclusionsList(KitHandle& handle, std::optional<std::vector<std::string>>* out);

}  // namespace qx
