// The product's identity as the agent keeps it: the white mark change ("CMD_WHITEMARK"), the
// custom product identifier ("CMD_PRODUCT") and the customer, client and device identifiers
// ("CMD_LICENSE"). Each returns a kit result code; outputs are written only on success.
#pragma once

#include <string>

#include "kit/kit_handle.h"

namespace qx {

// {"OPT": 1, "ID": id, "FILEPATH": path}, both strings; no result container is passed.
int changeWhitemark(KitHandle& handle, const std::string& id, const std::string& filePath);

// {"OPT": 4, "VALUE": value as an unsigned number}.
int setCustomID(KitHandle& handle, unsigned value);
// {"OPT": 5}: the answer's numeric "RESULT_VALUE" (an integer keeps its low 32 bits, a
// fraction is truncated). 2 or 6 when the kit is not ready; 18 for any failed call; 20 for
// an empty answer, a missing or non-numeric value, or a fraction outside the 32-bit range.
int getCustomID(KitHandle& handle, unsigned& output);

// Setters send the text under "CUSTOMERID" / "CLIENTID" / "DEVICEID" ("OPT" 4 / 6 / 8).
// Getters ("OPT" 5 / 7 / 9) read the answer's string "RESULT_VALUE": 12 (InvalidState) for
// an empty answer, 20 when the answer is no object or the value no string. A non-JSON answer
// raises the JSON library's parse error.
int setCustomerId(KitHandle& handle, const std::string& value);
int getCustomerId(KitHandle& handle, std::string& output);
int setClientId(KitHandle& handle, const std::string& value);
int getClientId(KitHandle& handle, std::string& output);
int setDeviceId(KitHandle& handle, const std::string& value);
int getDeviceId(KitHandle& handle, std::string& output);

}  // namespace qx
