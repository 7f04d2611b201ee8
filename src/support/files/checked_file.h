// The one open of a file that root writes at a path other users may control (the trace log in
// a folder every user can write, a scan log or a memory-map dump named on the command line):
// no symbolic link at the last component, no waiting on a FIFO, and only a regular file with
// one link, owned by root or by the real user, is written. A new file is private (0600).
#pragma once

#include <string>

namespace qx {

enum class CheckedWrite {
    kAppend,     // O_APPEND: every write goes to the end
    kTruncate,   // emptied once it passed the checks, never before
    kCreateNew,  // O_EXCL: only a file this open creates; anything already there is refused
};

// Opens `name` (a plain name, or a path whose last component is taken without following a
// link) relative to folderFd (AT_FDCWD for the working folder) for writing, creating it when
// missing. Returns the descriptor (close-on-exec), or -1 with the reason in *error ("cannot be
// opened: ...", "already exists", "is not a regular file", "is owned by another user", "has
// more than one link").
int openCheckedFileAt(int folderFd, const std::string& name, CheckedWrite mode,
                      std::string* error = nullptr);
int openCheckedFile(const std::string& path, CheckedWrite mode, std::string* error = nullptr);

// Opens a folder without following a symbolic link at its last component (a trailing "/" is
// dropped first, as it would make the link followed). -1 with the reason in *error.
int openFolderNoFollow(const std::string& folder, std::string* error = nullptr);

// openFolderNoFollow for a folder whose files root then opens by name (the command kit writes
// the trace log by its path): refused unless root or the real user owns it, and, when others
// may write it, unless the sticky bit keeps them from replacing files they do not own.
// Reasons: "is owned by another user", "is writable by others without the sticky bit".
int openOwnFolderNoFollow(const std::string& folder, std::string* error = nullptr);

// The one line on standard error that says a file named on the command line or by the
// product was refused: "qx-tools: <consequence>: <file and reason>". Standard output carries
// the command's document only.
void tellRefusedFile(const std::string& consequence, const std::string& fileAndReason);

}  // namespace qx
