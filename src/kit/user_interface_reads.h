// Two values of the agent's user interface ("CMD_UI", "OPT" 0 with an "ID"), read from the
// answer's "RESULT_VALUE" like the other settings: whether the console user interface is on,
// and the scan refresh interval. Any failed call, and a missing or null value, give 18.
#pragma once

#include "kit/kit_handle.h"

namespace qx {

// "ID" 0: a boolean; any other JSON type raises the library's type error.
int getUIEnabled(KitHandle& handle, bool* out);

// "ID" 3: a number as unsigned 32 bits (a wider integer keeps its low bits, a fraction is
// truncated, a boolean reads 0 or 1); a string, another type or a fraction too large for 32
// bits raises the library's type error.
int getScanRefreshInterval(KitHandle& handle, unsigned* out);

}  // namespace qx
