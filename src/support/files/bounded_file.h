// The one reader of configuration and data files: regular files only, opened without blocking
// (a FIFO, device or socket is refused, never waited on), read whole into memory up to a cap
// that fits the file. Parsing is left to pure functions of the text.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx {

enum class FileReadStatus {
    kOk,
    kMissing,     // no such file (ENOENT)
    kCannotOpen,  // any other failure to open (permissions, a symbolic-link loop, ...)
    kNotRegular,  // a FIFO, device, socket or folder
    kTooLarge,    // longer than the cap
    kReadFailed,  // a read error
    kRefused,     // refused by the rules of readCheckedFile (checked_file.h)
};

struct FileReadResult {
    FileReadStatus status = FileReadStatus::kReadFailed;
    int errorNumber = 0;  // errno of a failed open or read, else 0
    // The file read, from fstat of the descriptor the content came from (set once it opened).
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    dev_t device = 0;
    ino_t inode = 0;
    // Asked for with FileAcl::kRead: the file's access ACL as the kernel gives it (access_acl.h),
    // empty without one, and whether it could not be read. Looked up only when the mode's group
    // bits grant read or write: with an ACL they are its mask, which bounds every named entry.
    std::string accessAcl;
    bool accessAclUnreadable = false;

    bool ok() const { return status == FileReadStatus::kOk; }
};

enum class FileAcl { kNotRead, kRead };

// Reads the file at path (symbolic links followed) whole into content, which is replaced and
// left empty on any failure. A file of more than maxBytes bytes is refused.
FileReadResult readRegularFile(const std::string& path, std::size_t maxBytes, std::string& content,
                               FileAcl acl = FileAcl::kNotRead);
// The same for the first `bytes` bytes of the file only (all of a shorter one): a longer file
// is never refused.
FileReadResult readRegularFileHead(const std::string& path, std::size_t bytes,
                                   std::string& content);
// The same for the bytes from `offset` on: fewer than `bytes` (none) where the file ends
// before (at or before) offset + bytes.
FileReadResult readRegularFileAt(const std::string& path, std::uint64_t offset, std::size_t bytes,
                                 std::string& content);

// The same for a file already open as fd (not closed here), from where it stands.
FileReadResult readOpenedFile(int fd, std::size_t maxBytes, std::string& content,
                              FileAcl acl = FileAcl::kNotRead);

// Opens `name` in the folder open as folderFd for reading, only when it is a regular file: looked
// at before it is opened, so that no device is ever opened (opening some has effects), and again
// on the descriptor, as the entry may change in between; a link at the name is not followed (it
// counts as not regular), a FIFO never waited on. Returns the descriptor (close-on-exec) with its
// status in *st, or -1 with kMissing, kNotRegular or kCannotOpen in *status and the errno of the
// look-up or open that failed in *errorNumber (0 for an entry that is no regular file).
int openRegularFileAt(int folderFd, const std::string& name, struct stat* st,
                      FileReadStatus* status, int* errorNumber);

// "<what> <path> is missing", "... is not a regular file", "... cannot be read: <reason>" and
// so on, for a failed read; `what` names the file's role ("Settings file").
std::string describeFileReadFailure(const FileReadResult& result, const std::string& what,
                                    const std::string& path);

}  // namespace qx
