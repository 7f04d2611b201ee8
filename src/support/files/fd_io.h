// Whole-buffer reads and writes on a file descriptor, resuming after partial transfers and
// signals (EINTR).
#pragma once

#include <cstddef>

namespace qx {

// Writes all size bytes; false on a write error.
bool writeAllToFd(int fd, const char* data, std::size_t size);
// Reads exactly size bytes; false on a read error or when the file ends first.
bool readExactlyFromFd(int fd, char* data, std::size_t size);

}  // namespace qx
