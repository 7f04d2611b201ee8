#include "support/files/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    return openCheckedFileAt(AT_FDCWD, path, mode, error);
}

int openFolderNoFollow(const std::string& folder, std::string* error) {
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    if (name.empty()) {
        return refuse(error, "cannot be opened: empty folder name");
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP or ENOTDIR: a link at the last component.
        return refuse(error, std::string("cannot be opened: ") + std::strerror(errno));
    }
    return fd;
}

int openOwnFolderNoFollow(const std::string& folder, std::string* error) {
    const int fd = openFolderNoFollow(folder, error);
    if (fd < 0) {
        return fd;
    }
    // As sshd's StrictModes: anyone else who may rename entries of the folder could swap a
    // checked file for a link between the check and an open by name.
    struct stat st;
    const char* problem = nullptr;
    if (::fstat(fd, &st) != 0) {
        problem = "cannot be examined";
    } else if (st.st_uid != 0 && st.st_uid != ::getuid()) {
        problem = "is owned by another user";
    } else if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) {
        problem = "is writable by others without the sticky bit";
    }
    if (problem != nullptr) {
        ::close(fd);
        return refuse(error, problem);
    }
    return fd;
}

void tellRefusedFile(const std::string& consequence, const std::string& fileAndReason) {
    std::fprintf(stderr, "qx-tools: %s: %s\n", consequence.c_str(), fileAndReason.c_str());
}

}  // namespace qx
