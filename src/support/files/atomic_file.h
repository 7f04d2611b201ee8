// Replaces a file in one step, so readers see either the old or the new content, never a
// partial one: temporary file in the same folder, written and synced, given the old file's
// mode and owner, then renamed over it. False on any failure; the original is then intact.
#pragma once

#include <sys/types.h>

#include <string>

namespace qx {

// A new file gets the permissions the process would give it (0666 less the umask).
bool writeFileAtomically(const std::string& path, const std::string& bytes);
// The same, a new file getting newFileMode whatever the umask.
bool writeFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode);

}  // namespace qx
