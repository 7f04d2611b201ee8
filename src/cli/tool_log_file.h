// The tool's own trace log, which the trace module and the command kit both write: it sits in
// a folder other users may be able to write (or, without a data directory, under the caller's
// working folder), so it is created and checked before either is given it.
#pragma once

#include "logging/log_file_opener.h"

namespace qx {

// Whether the log may be written: its folder is reached by the safe walk
// (support/files/safe_walk.h) with every folder on the way root's or the real user's and
// writable by no one else unless sticky, and the file passes the checked open
// (support/files/checked_file.h), created 0600 when missing. Decided once per process; a
// refusal is told once on standard error.
bool toolLogIsUsable();

// The checked opens, for the trace module's file output. A log that does not end in a newline
// is given one first, so that the records written next begin on a line of their own.
logging::LogFileOpener checkedLogFileOpener();

}  // namespace qx
