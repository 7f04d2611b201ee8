#include "support/files/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "support/files/fd_io.h"

namespace qx {

namespace {

constexpr mode_t kDefaultUmask = 022;
// newFileMode of the two-argument form: the umask decides, read only when a file is new.
constexpr mode_t kModeFromUmask = static_cast<mode_t>(-1);

// The umask without changing it (umask() itself would, briefly, for every thread).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    return kDefaultUmask;
}

// The replacement must look like the file it replaces: same owner first (a change of owner
// clears set-id bits), then the same mode.
bool copyOwnerAndMode(int fd, const std::string& path, mode_t newFileMode) {
    struct stat original;
    if (::stat(path.c_str(), &original) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        return ::fchmod(fd, newFileMode == kModeFromUmask ? 0666 & ~currentUmask()
                                                          : newFileMode & 07777) == 0;
    }
    struct stat temporary;
    if (::fstat(fd, &temporary) != 0) {
        return false;
    }
    if ((original.st_uid != temporary.st_uid || original.st_gid != temporary.st_gid) &&
        ::fchown(fd, original.st_uid, original.st_gid) != 0) {
        return false;
    }
    return ::fchmod(fd, original.st_mode & 07777) == 0;
}

void syncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // Best effort: the rename is already visible; this only makes it survive a crash.
        (void)::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    return writeFileAtomically(path, bytes, kModeFromUmask);
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode) {
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        return false;
    }
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = writeAllToFd(fd, bytes.data(), bytes.size()) &&
              copyOwnerAndMode(fd, path, newFileMode) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.data(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.data());
        return false;
    }
    syncFolder(folder);
    return true;
}

}  // namespace qx
