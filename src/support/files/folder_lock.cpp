#include "support/files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "support/files/safe_walk.h"

namespace qx {

namespace {

// How often a lock held elsewhere is tried again: flock itself cannot wait with a deadline,
// and a signal to cut its wait short would be one of the tool's ending signals.
constexpr std::chrono::milliseconds kRetryEvery{50};

// The folder part of path, as said in the reasons.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FolderLock::~FolderLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

FolderLockOutcome FolderLock::take(const std::string& path, std::chrono::milliseconds wait,
                                   const std::function<void()>& onWaiting, std::string* error) {
    m_folder = folderOf(path);
    const auto fail = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = m_folder + " " + reason;
        }
        return FolderLockOutcome::kFailed;
    };
    std::string walkError;
    const WalkedName walked = walkToName(path, WalkRule::kWrite, &walkError);
    if (!walked.ok()) {
        return fail(walkError);
    }
    // flock needs a descriptor that is more than a place in the tree (O_PATH is refused).
    int fd = reopenFolder(walked.folderFd());
    if (fd >= 0 && fd <= STDERR_FILENO) {
        // Not where a standard stream was closed: whatever is put there next (the null device
        // a forked process gives its programs) would close the lock with it.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int errorNumber = errno;
        ::close(fd);
        fd = moved;
        errno = errorNumber;
    }
    if (fd < 0) {
        return fail(std::string("cannot be opened: ") + std::strerror(errno));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool told = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return FolderLockOutcome::kTaken;
        }
        const int errorNumber = errno;
        if (errorNumber == EINTR) {
            continue;
        }
        if (errorNumber != EWOULDBLOCK) {
            ::close(fd);
            return fail(std::string("cannot be locked: ") + std::strerror(errorNumber));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return FolderLockOutcome::kStillHeld;
        }
        if (!told) {
            told = true;
            try {
                onWaiting();
            } catch (...) {
                ::close(fd);
                throw;
            }
        }
        std::this_thread::sleep_for(kRetryEvery);
    }
}

}  // namespace qx
