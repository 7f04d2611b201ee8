/*
 * Loops over ::write until every byte is out, retrying any call a signal interrupted.
 */
#include "support/files/fd_io.h"

#include <unistd.h>
#include <cerrno>

namespace qx {

bool writeAllToFd(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A partial write moves on past the bytes already taken.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace qx
