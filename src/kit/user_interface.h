// The agent's user-interface settings through the "CMD_UI" group ("OPT" 1 writes, 0 reads;
// the numeric "ID" names the setting): the writers, the agent path, and whether the console
// interface is on and its scan refresh interval. Each returns a kit result code.
#pragma once

#include <string>

#include "kit/kit_handle.h"

namespace qx {

// {"ID": 0, "VALUE": show}: the console user interface shown or hidden.
int showConsoleInterface(KitHandle& handle, bool show);
// {"ID": 1 / 2 / 3, "VALUE": text}: agent version, agent path, scan refresh interval.
int setAgentVersion(KitHandle& handle, const std::string& version);
int setAgentPath(KitHandle& handle, const std::string& path);
int setScanRefreshInterval(KitHandle& handle, const std::string& interval);

// {"OPT": 0, "ID": 2}: the answer's string "RESULT_VALUE" into output. 27 (InvalidResponse)
// for an empty answer, 20 when the answer is no object or its value no string; output is
// written only on success. A non-JSON answer raises the JSON library's parse error.
int getAgentPath(KitHandle& handle, std::string& output);

// {"OPT": 0, "ID": 0 / 3}: the answer's "RESULT_VALUE" as whether the console user interface is
// on, or the scan refresh interval as unsigned 32 bits (a wider integer keeps its low bits, a
// fraction is truncated, a boolean reads 0 or 1). Any failed call, and a missing or null value,
// give 18; a value of another JSON type, or a fraction too large for 32 bits, raises the JSON
// library's type error.
int getUIEnabled(KitHandle& handle, bool* out);
int getScanRefreshInterval(KitHandle& handle, unsigned* out);

}  // namespace qx
