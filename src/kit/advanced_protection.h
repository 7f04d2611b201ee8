// The agent's advanced protections ("CMD_ADV_PROTECTION"): the event-monitoring module, the
// event agent and its protection mode, the EDR actuation mode and event-detection version,
// sample upload, global audit and the shield. Each returns a kit result code; outputs are
// written only on 0.
#pragma once

#include <optional>
#include <string>

#include "kit/kit_handle.h"

namespace qx {

// Setters with a container whose answer is not read; 0 or the kit's code. "VALUE" holds the
// argument (a boolean or an unsigned number); setShieldEnabled sends no "VALUE", the
// operation alone says on (15) or off (16).
int setTalveraEnabled(KitHandle& handle, bool on);                     // 0
int setEventAgEnabled(KitHandle& handle, bool on);                     // 2
int setEventAgProtectionMode(KitHandle& handle, unsigned mode);        // 4
int setQvrSampleUploadAllowed(KitHandle& handle, bool allowed);        // 7
int setQvrHourQuota(KitHandle& handle, unsigned samplesPerHour);       // 9
int setQvrSampleFileMaxSize(KitHandle& handle, unsigned maximumSize);  // 11
int setGlobalAudit(KitHandle& handle, bool on);                        // 13
int setShieldEnabled(KitHandle& handle, bool on);                      // 15 / 16

// Boolean reads of the answer's "VALUE": any failed call, and a missing or null "VALUE", give
// 18. A non-boolean value or an answer that is not JSON (the empty one included) raises the
// library's exception.
int getTalveraEnabled(KitHandle& handle, bool* out);  // 1
int getEventAgEnabled(KitHandle& handle, bool* out);  // 3
int getGlobalAudit(KitHandle& handle, bool* out);     // 14

// {"OPT": 5}: "VALUE" as an unsigned 32-bit number (a fraction truncated). An empty answer,
// or a "VALUE" that is not a number fitting 32 bits, is traced and gives 0 with *out kept.
int getEDRActuationMode(KitHandle& handle, unsigned* out);

// {"OPT": 12}: the answer's "VALUE" string. An empty answer is traced and gives 0 with *out
// kept; an answer that is not an object with a string "VALUE" gives 20 (ParsingError).
int getEDR_EvtDetVersion(KitHandle& handle, std::string* out);

// The same two reads, *out holding a value only when the answer gave one (pass it empty).
int getEDRActuationMode(KitHandle& handle, std::optional<unsigned>* out);
int getEDR_EvtDetVersion(KitHandle& handle, std::optional<std::string>* out);

}  // namespace qx
