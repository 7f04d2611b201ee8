#include "support/files/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "logging/trace_line.h"
#include "support/files/safe_walk.h"

namespace qx {

namespace {

int refuse(std::string* error, const std::string& reason) {
    if (error != nullptr) {
        *error = reason;
    }
    return -1;
}

}  // namespace

int openCheckedFileAt(int folderFd, const std::string& name, CheckedWrite mode,
                      std::string* error) {
    // O_TRUNC is left out on purpose: a file is emptied only once it passed the checks.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    if (mode == CheckedWrite::kAppend) {
        flags |= O_APPEND;
    } else if (mode == CheckedWrite::kCreateNew) {
        flags |= O_EXCL;
    }
    const int fd = ::openat(folderFd, name.c_str(), flags, 0600);
    if (fd < 0) {
        // O_EXCL meets a link, a FIFO or a file alike: all were put there by someone else.
        if (mode == CheckedWrite::kCreateNew && errno == EEXIST) {
            return refuse(error, "already exists");
        }
        return refuse(error, std::string("cannot be opened: ") + std::strerror(errno));
    }
    // An existing file must be one the caller could have made: a regular file of root or of
    // the real user, with no second name (a hard link planted to some other file).
    struct stat st;
    const char* problem = nullptr;
    if (::fstat(fd, &st) != 0) {
        problem = "cannot be examined";
    } else if (!S_ISREG(st.st_mode)) {
        problem = "is not a regular file";
    } else if (st.st_uid != 0 && st.st_uid != ::getuid()) {
        problem = "is owned by another user";
    } else if (st.st_nlink != 1) {
        problem = "has more than one link";
    } else if (mode == CheckedWrite::kTruncate && ::ftruncate(fd, 0) != 0) {
        problem = "cannot be emptied";
    }
    if (problem != nullptr) {
        ::close(fd);
        return refuse(error, problem);
    }
    return fd;
}

int openCheckedFile(const std::string& path, CheckedWrite mode, std::string* error) {
    const WalkedName walked = walkToName(path, WalkRule::kWrite, error);
    return walked.ok() ? openCheckedFileAt(walked.folderFd(), walked.name(), mode, error) : -1;
}

bool removeCheckedFile(int folderFd, const std::string& name, int fd) {
    struct stat opened;
    struct stat named;
    // Only someone who may rename entries of the folder can swap the name between the
    // comparison and the unlink, and whatever they swap in they could remove themselves.
    return ::fstat(fd, &opened) == 0 &&
           ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
           ::unlinkat(folderFd, name.c_str(), 0) == 0;
}

void tellRefusedFile(const std::string& consequence, const std::string& fileAndReason) {
    // Names come from files and the command line (the carriage return of a CR-LF deploy.conf, a
    // "#!" line): escaped as in the trace log, so that they cannot act on the terminal.
    std::fprintf(stderr, "qx-tools: %s: %s\n", consequence.c_str(),
                 logging::traceLine(fileAndReason).c_str());
}

}  // namespace qx
