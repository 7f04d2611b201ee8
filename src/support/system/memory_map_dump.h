// The tool's own memory map written to a file, for support. Neither logs nor throws.
#pragma once

#include <string>

namespace qx {

// Writes the tool's own memory map to the new file prefix + tag + "_" + pid (mode 0600). The
// name is used as a plain path, never through a shell. Anything already at that name (a file,
// a link, a FIFO) is refused and left as it was. False with the reason (naming the file) in
// *error when nothing or not everything was written.
bool dumpMemoryMapping(const std::string& prefix, const std::string& tag,
                       std::string* error = nullptr);

}  // namespace qx
