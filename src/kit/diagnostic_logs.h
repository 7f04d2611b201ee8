// The agent's diagnostic-log switches in its "TOOLS_UTILS" group: the operation number alone
// says on or off (no "VALUE" is sent). Each passes a result container, reads no answer and
// returns a kit result code.
#pragma once

#include "kit/kit_handle.h"

namespace qx {

// Event-monitoring module's event logs: "OPT" 0 on, 1 off.
int talvreaEventsLogs(KitHandle& handle, bool on);
// The protection agent's file-resident traces: "OPT" 2 on, 3 off.
int setFileResidentTracesEnabled(KitHandle& handle, bool on);
// Network-interception logs: "OPT" 4 on, 5 off.
int networkInterceptionLogs(KitHandle& handle, bool on);

}  // namespace qx
