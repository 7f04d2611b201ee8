// Generic accessors that send a command named by their caller, {"CMD", "OPT" unsigned, ...},
// and the thin wrappers that are one call of them with fixed values. All return a kit result
// code; outputs are written only on success. JSON library exceptions on a malformed answer leave.
#pragma once

#include <string>

#include "kit/kit_handle.h"

namespace qx {

// Setters: {"CMD": command, "OPT": operation, key: value}; a container is passed, the answer
// is not read. 0 or the kit's code.
int setBaseValue(KitHandle& handle, const std::string& value, const char* command,
                 unsigned operation, const char* key);
int setBaseValueUInt(KitHandle& handle, unsigned value, const char* command, unsigned operation,
                     const char* key);
int setBaseValueBool(KitHandle& handle, bool value, const char* command, unsigned operation,
                     const char* key);

// Getters: {"CMD": command, "OPT": operation}, reading the answer's "RESULT_VALUE". An empty
// answer gives 12 (InvalidState); a missing or mistyped value 20 (ParsingError). getBaseValue
// accepts any number that fits an int (a fraction is truncated).
int getBaseValue(KitHandle& handle, const char* command, unsigned operation, int* out);
int getBaseValueString(KitHandle& handle, const char* command, unsigned operation,
                       std::string* out);
int getBaseValueBool(KitHandle& handle, const char* command, unsigned operation, bool* out);

// {"CMD": "CMD_ANTIVIRUS", "OPT": operation} plus "VALUE" when setting. A failed call returns
// 18 (InternalError); a missing or null "VALUE" (or one that does not fit) 18 as well. The UInt
// form reads a boolean as 0 or 1 and truncates a fraction.
int getSetAntivirusCfgValue(KitHandle& handle, unsigned operation, bool* value, bool set);
int getSetAntivirusCfgValueUInt(KitHandle& handle, unsigned operation, unsigned* value, bool set);

// Product values (CMD_PRODUCT).
int setProductMasterId(KitHandle& handle, unsigned masterId);
int getProductMasterId(KitHandle& handle, int* masterId);
int setProductWelcomeUrlEnabled(KitHandle& handle, bool enabled);
int getProductWelcomeUrlEnabled(KitHandle& handle, bool* enabled);

// Antivirus configuration values (CMD_ANTIVIRUS).
int getAntivirusCfgAskToUser(KitHandle& handle, bool* value);
int setAntivirusCfgAskToUser(KitHandle& handle, bool value);
int getAntivirusCfgResidentPUIFilter(KitHandle& handle, bool* value);
int setAntivirusCfgResidentPUIFilter(KitHandle& handle, bool value);
int getAntivirusCfgOnAccessAlertTime(KitHandle& handle, unsigned* value);
int setAntivirusCfgOnAccessAlertTime(KitHandle& handle, unsigned value);
int getAntivirusCfgBlaAutoManagementEnabled(KitHandle& handle, bool* value);
int setAntivirusCfgBlaAutoManagementEnabled(KitHandle& handle, bool value);
int getAntivirusCfgBlaAutoManagementDelayDays(KitHandle& handle, unsigned* value);
int setAntivirusCfgBlaAutoManagementDelayDays(KitHandle& handle, unsigned value);
int getAntivirusCfgOnDemandPUIFilter(KitHandle& handle, bool* value);
int setAntivirusCfgOnDemandPUIFilter(KitHandle& handle, bool value);
int getAntivirusCfgOnDemandCompressedFiles(KitHandle& handle, bool* value);
int setAntivirusCfgOnDemandCompressedFiles(KitHandle& handle, bool value);

}  // namespace qx
