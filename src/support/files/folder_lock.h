// An exclusive lock (flock) on the folder that holds a file, so that work on the file in one
// process never overlaps the same work in another. The folder is the one a write of the file
// reaches (the safe walk), and no file is made for the lock. The lock belongs to the open folder:
// a process forked while it is held holds it too, until every copy of the descriptor is closed.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qx {

enum class FolderLockOutcome {
    kTaken,
    kStillHeld,  // another holder kept it for the whole wait
    kFailed,     // the folder could not be opened or locked
};

class FolderLock {
  public:
    FolderLock() = default;
    // Closes this process's descriptor: the lock goes once no forked copy holds it either.
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Locks the folder holding `path`'s last name, reached as walkToName(path, WalkRule::kWrite)
    // reaches it. Where someone else holds it, calls onWaiting once and waits at most `wait`
    // for it. On kFailed, *error gets "<folder> <reason>", the reason the system's. Once per
    // object.
    FolderLockOutcome take(const std::string& path, std::chrono::milliseconds wait,
                           const std::function<void()>& onWaiting, std::string* error);
    // The locked folder's descriptor (close-on-exec), -1 while none is held.
    int fd() const { return m_fd; }
    // The folder take() locked, or would have, as said in its reasons.
    const std::string& folder() const { return m_folder; }

  private:
    int m_fd = -1;
    std::string m_folder;
};

}  // namespace qx
