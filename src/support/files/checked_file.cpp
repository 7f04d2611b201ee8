#include "support/files/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "logging/trace_line.h"

namespace qx {

namespace {

int refuse(std::string* error, const std::string& reason) {
    if (error != nullptr) {
        *error = reason;
    }
    return -1;
}

// What keeps the file open as fd, already there, from being one the caller could have made: a
// regular file of root or of the real user, with no second name (a hard link planted to some
// other file). Null when nothing does. With readFolderFd, the folder the file is read from: there
// a file of another owner is taken too where no one but root and the real user can add entries,
// since only they can have put it there (an administrator's chown).
const char* existingFileProblem(int fd, int readFolderFd = -1) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        return "cannot be examined";
    }
    if (!S_ISREG(st.st_mode)) {
        return "is not a regular file";
    }
    if (st.st_uid != 0 && st.st_uid != ::getuid() &&
        (readFolderFd < 0 || othersMayAddEntries(readFolderFd))) {
        return "is owned by another user";
    }
    if (st.st_nlink != 1) {
        return "has more than one link";
    }
    return nullptr;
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
    const char* problem = existingFileProblem(fd);
    if (problem == nullptr && mode == CheckedWrite::kTruncate && ::ftruncate(fd, 0) != 0) {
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

int openCheckedReadAt(int folderFd, const std::string& name, std::string* error) {
    struct stat st;
    FileReadStatus status = FileReadStatus::kOk;
    int errorNumber = 0;
    const int fd = openRegularFileAt(folderFd, name, &st, &status, &errorNumber);
    if (fd < 0) {
        if (status == FileReadStatus::kNotRegular) {
            refuse(error, "is not a regular file");
            errorNumber = EPERM;
        } else {
            refuse(error, std::string("cannot be opened: ") + std::strerror(errorNumber));
        }
        errno = errorNumber;
        return -1;
    }
    if (const char* problem = existingFileProblem(fd, folderFd)) {
        ::close(fd);
        refuse(error, problem);
        errno = EPERM;
        return -1;
    }
    return fd;
}

FileReadResult readCheckedFile(const std::string& path, WalkRule rule, std::size_t maxBytes,
                               std::string& content, std::string* refusal, WalkedName* name,
                               FileAcl acl) {
    content.clear();
    FileReadResult result;
    WalkedName target;
    WalkedName own = walkToName(path, rule, refusal, &target);
    const int fd = target.ok() ? openCheckedReadAt(target.folderFd(), target.name(), refusal) : -1;
    const int errorNumber = errno;
    if (name != nullptr) {
        *name = std::move(own);
    }
    if (fd < 0) {
        result.errorNumber = errorNumber;
        // Missing is no refusal: it reads as a missing file always has.
        result.status = errorNumber == ENOENT ? FileReadStatus::kMissing : FileReadStatus::kRefused;
        return result;
    }
    result = readOpenedFile(fd, maxBytes, content, acl);
    ::close(fd);
    return result;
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

void tellFileProblem(const char* consequence, const char* fileAndReason) noexcept {
    try {
        tellRefusedFile(consequence, fileAndReason);
    } catch (...) {
        std::fprintf(stderr, "qx-tools: %s: not enough memory\n", consequence);
    }
}

}  // namespace qx
