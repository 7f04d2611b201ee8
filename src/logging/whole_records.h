// Appending records to a log so that none is ever left cut: a later record, of this run or the
// next, would join the part of one and pass with it for a single record.
#pragma once

#include <string_view>

namespace qx::logging {

// Appends `record` to fd (opened with O_APPEND, or standing at the end of the file). When a
// write fails part way (a full file system, the file-size limit), the part written is cut off
// again, so that the file ends where it ended before; only while the file still ends where that
// part ended: what another writer appended since is never cut. False, with errno the failed
// write's, when not all of it was written.
bool appendWholeRecord(int fd, std::string_view record);

// The same for records of one line each: what was written of them is kept up to the end of the
// last line written whole.
bool appendWholeLines(int fd, std::string_view lines);

}  // namespace qx::logging
