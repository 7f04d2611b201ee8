// Writers of the agent's user-interface settings and the reader of its agent path, through
// the "CMD_UI" group ("OPT" 1 writes, 0 reads; the numeric "ID" names the setting). Each
// returns a kit result code; the writers pass a result container and do not read it.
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

}  // namespace qx
