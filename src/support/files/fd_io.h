// Whole-buffer writes on a file descriptor, resuming after partial transfers and signals
// (EINTR). Files are read through bounded_file.h.
#pragma once

#include <cstddef>

namespace qx {

// Writes all size bytes; false on a write error.
bool writeAllToFd(int fd, const char* data, std::size_t size);

}  // namespace qx
