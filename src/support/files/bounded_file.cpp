/*
 * Reads a regular file into a string, either whole or from an offset up to a byte count, and wipes
 * the string whenever it is replaced or the read fails. Every reader funnels into readDescriptor,
 * which clamps the cap, turns an allocation failure into kReadFailed with ENOMEM, and wipes the
 * content on any result but kOk. readOpened does the fstat, the optional ACL lookup, the seek and
 * the growing read loop. openRegularFileAt only opens: it looks at the entry before and after
 * openat, so no entry that is not a regular file is opened. describeFileReadFailure turns a result
 * into one line of text.
 */
#include "support/files/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "support/crypto/secret.h"
#include "support/files/access_acl.h"

namespace qx {

namespace {

// Makes the buffer size bytes long, keeping its first `filled` bytes. The old buffer is
// wiped when it is let go, as the content may be a key.
void growWiping(std::string& content, std::size_t filled, std::size_t size) {
    // The new buffer is allocated before the old one is wiped, so a throw leaves the old content
    // in place; the bad_alloc reaches readDescriptor, which wipes it.
    std::string larger(size, '\0');
    std::memcpy(larger.data(), content.data(), filled);
    wipeString(content);
    content.swap(larger);
}

// With headOnly, the first maxBytes bytes of a longer file (from offset on) are read instead of
// refusing it.
FileReadResult readOpened(int fd, std::size_t maxBytes, bool headOnly, FileAcl acl,
                          std::uint64_t offset, std::string& content) {
    FileReadResult result;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        result.errorNumber = errno;
        return result;
    }
    // The stat fields are filled before the type check, so a kNotRegular result still tells what
    // stood at the name.
    result.owner = st.st_uid;
    result.group = st.st_gid;
    result.mode = st.st_mode;
    result.device = st.st_dev;
    result.inode = st.st_ino;
    if (!S_ISREG(st.st_mode)) {
        result.status = FileReadStatus::kNotRegular;
        return result;
    }
    // An unreadable ACL does not stop the read: the flag is set and the content still comes back
    // with kOk, leaving the decision to the caller.
    if (acl == FileAcl::kRead && (st.st_mode & (S_IRGRP | S_IWGRP)) != 0 &&
        !readAccessAcl(fd, &result.accessAcl)) {
        result.accessAclUnreadable = true;
    }
    if (offset != 0) {
        // An offset beyond off_t is refused with EOVERFLOW, and the status stays at its default,
        // kReadFailed.
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            result.errorNumber = EOVERFLOW;
            return result;
        }
        if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            result.errorNumber = errno;
            return result;
        }
    }
    // A negative st_size counts as 0. This is the whole file's size even when reading from an
    // offset, so it only sizes the first buffer.
    const auto statSize = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    if (statSize > maxBytes && !headOnly) {
        result.status = FileReadStatus::kTooLarge;
        return result;
    }
    // One byte more than allowed tells a file at the cap from one beyond it. A file longer
    // than fstat said (still being written, or a kernel file) makes the buffer grow.
    const std::size_t limit = headOnly ? maxBytes : maxBytes + 1;
    // The buffer starts one byte past the stat size, so the read that reaches the end returns 0
    // without a grow. With maxBytes 100 and a 40-byte file, limit is 101 and the buffer 41: one
    // read of 40, one of 0, kOk. A 100-byte file fills 100 of 101 and ends the same way. A file
    // grown to 150 fills all 101 and gives kTooLarge.
    content.assign(std::min(statSize + 1, limit), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (filled == limit) {
                if (headOnly) {
                    break;
                }
                result.status = FileReadStatus::kTooLarge;
                return result;
            }
            // From a stat size of 0 the buffer grows 1, 2, 4 and so on, capped at limit. With
            // headOnly and maxBytes 0, size and limit are both 0, so the loop stops before any
            // read.
            growWiping(content, filled, std::min(limit, 2 * filled));
        }
        const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
        if (got < 0) {
            // An interrupted read is retried; it has moved nothing.
            if (errno == EINTR) {
                continue;
            }
            result.errorNumber = errno;
            return result;
        }
        // A read of 0 is end of file, whatever the stat size said.
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    result.status = FileReadStatus::kOk;
    return result;
}

FileReadResult readDescriptor(int fd, std::size_t maxBytes, bool headOnly, FileAcl acl,
                              std::string& content, std::uint64_t offset = 0) {
    wipeString(content);
    // Halving SIZE_MAX keeps maxBytes + 1 and 2 * filled from overflowing.
    maxBytes = std::min<std::size_t>(maxBytes, SIZE_MAX / 2);
    FileReadResult result;
    // After an allocation failure, result keeps its defaults, so the stat fields are lost with it.
    try {
        result = readOpened(fd, maxBytes, headOnly, acl, offset, content);
    } catch (const std::bad_alloc&) {
        result.status = FileReadStatus::kReadFailed;
        result.errorNumber = ENOMEM;
    }
    // Any result but kOk, including kTooLarge with a partly filled buffer, leaves the content
    // wiped.
    if (!result.ok()) {
        wipeString(content);
    }
    return result;
}

FileReadResult readPath(const std::string& path, std::size_t maxBytes, bool headOnly, FileAcl acl,
                        std::string& content, std::uint64_t offset = 0) {
    // The content is wiped before the open, so a failed open leaves no earlier content behind
    // either.
    wipeString(content);
    // O_NONBLOCK: opening a FIFO without a writer must not wait; O_NOCTTY: a terminal named
    // here must not become the tool's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        FileReadResult result;
        result.errorNumber = errno;
        result.status = errno == ENOENT ? FileReadStatus::kMissing : FileReadStatus::kCannotOpen;
        return result;
    }
    const FileReadResult result = readDescriptor(fd, maxBytes, headOnly, acl, content, offset);
    ::close(fd);
    return result;
}

}  // namespace

FileReadResult readRegularFile(const std::string& path, std::size_t maxBytes, std::string& content,
                               FileAcl acl) {
    return readPath(path, maxBytes, false, acl, content);
}

FileReadResult readRegularFileHead(const std::string& path, std::size_t bytes,
                                   std::string& content) {
    // Reads as a head: a longer file is cut rather than refused, and no ACL is looked up.
    return readPath(path, bytes, true, FileAcl::kNotRead, content);
}

FileReadResult readOpenedFile(int fd, std::size_t maxBytes, std::string& content, FileAcl acl) {
    return readDescriptor(fd, maxBytes, false, acl, content);
}

int openRegularFileAt(int folderFd, const std::string& name, struct stat* st,
                      FileReadStatus* status, int* errorNumber) {
    *errorNumber = 0;
    // A symbolic link at the name is seen as itself, counted as not regular, and refused before
    // any open.
    if (::fstatat(folderFd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) {
        *errorNumber = errno;
        *status = errno == ENOENT ? FileReadStatus::kMissing : FileReadStatus::kCannotOpen;
        return -1;
    }
    *status = FileReadStatus::kNotRegular;
    if (!S_ISREG(st->st_mode)) {
        return -1;
    }
    const int fd =
        ::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *errorNumber = errno;
        if (errno != ELOOP) {
            *status = errno == ENOENT ? FileReadStatus::kMissing : FileReadStatus::kCannotOpen;
        }
        return -1;
    }
    // The second look, on the descriptor, catches an entry changed between fstatat and openat; a
    // non-regular one returns kNotRegular with errorNumber 0.
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        *errorNumber = S_ISREG(st->st_mode) ? errno : 0;
        ::close(fd);
        return -1;
    }
    *status = FileReadStatus::kOk;
    return fd;
}

FileReadResult readRegularFileAt(const std::string& path, std::uint64_t offset, std::size_t bytes,
                                 std::string& content) {
    // At most `bytes` bytes from offset; a longer file is never refused.
    return readPath(path, bytes, true, FileAcl::kNotRead, content, offset);
}

std::string describeFileReadFailure(const FileReadResult& result, const std::string& what,
                                    const std::string& path) {
    const std::string named = what + " " + path;
    switch (result.status) {
        case FileReadStatus::kOk:
            return named + " was read";
        case FileReadStatus::kMissing:
            return named + " is missing";
        case FileReadStatus::kNotRegular:
            return named + " is not a regular file";
        case FileReadStatus::kTooLarge:
            return named + " is too large";
        case FileReadStatus::kRefused:
            return named + " is refused";
        case FileReadStatus::kCannotOpen:
        // Only open and read failures carry an errno worth showing; they fall through to strerror.
        case FileReadStatus::kReadFailed:
            break;
    }
    return named + " cannot be read: " + std::strerror(result.errorNumber);
}

}  // namespace qx
