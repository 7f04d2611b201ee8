#include "support/system/memory_map_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/files/checked_file.h"
#include "support/files/fd_io.h"
#include "support/files/safe_walk.h"

namespace qx {

bool dumpMemoryMapping(const std::string& prefix, const std::string& tag, std::string* error) {
    const std::string pid = std::to_string(::getpid());
    const std::string path = prefix + tag + "_" + pid;
    const auto refuse = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = path + " " + reason;
        }
        return false;
    };
    // The name holds our process id, so a file of ours is never there yet: whatever stands at
    // the name was put there by someone else and is left alone.
    std::string problem;
    const WalkedName walked = walkToName(path, WalkRule::kWrite, &problem);
    const int out = walked.ok() ? openCheckedFileAt(walked.folderFd(), walked.name(),
                                                    CheckedWrite::kCreateNew, &problem)
                                : -1;
    if (out < 0) {
        return refuse(problem);
    }
    bool written = true;
    int writeError = 0;  // of the dump's own write, which the message names
    // Our own map even where /proc belongs to another PID namespace, in which our process id
    // names another process.
    const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in >= 0) {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(in, buffer, sizeof buffer)) != 0) {
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                written = false;
                break;
            }
            if (!writeAllToFd(out, buffer, static_cast<size_t>(count))) {
                writeError = errno;
                written = false;
                break;
            }
        }
        ::close(in);
    } else {
        written = false;
    }
    if (!written) {
        // A part of a map (a full file system, the file-size limit) would pass for the whole.
        removeCheckedFile(walked.folderFd(), walked.name(), out);
    }
    ::close(out);
    return written || refuse(writeError != 0 ? std::string("was not written whole: ") +
                                                   std::strerror(writeError)
                                             : std::string("was not written whole"));
}

}  // namespace qx
