// The one open of a file that root writes at a path other users may control (the trace log in
// a folder every user can write, a scan log or a memory-map dump named on the command line):
// no symbolic link at the last component, no waiting on a FIFO, and only a regular file with
// one link, owned by root or by the real user, is written. A new file is private (0600).
#pragma once

#include <string>

namespace qx {

enum class CheckedWrite {
    kAppend,    // O_APPEND: every write goes to the end
    kTruncate,  // emptied once it passed the checks, never before
};

// Opens `name` (a plain name, or a path whose last component is taken without following a
// link) relative to folderFd (AT_FDCWD for the working folder) for writing, creating it when
// missing. Returns the descriptor (close-on-exec), or -1 with the reason in *error ("cannot be
// opened: ...", "is not a regular file", "is owned by another user", "has more than one link").
int openCheckedFileAt(int folderFd, const std::string& name, CheckedWrite mode,
                      std::string* error = nullptr);
int openCheckedFile(const std::string& path, CheckedWrite mode, std::string* error = nullptr);

// Opens a folder without following a symbolic link at its last component (a trailing "/" is
// dropped first, as it would make the link followed). -1 with the reason in *error.
int openFolderNoFollow(const std::string& folder, std::string* error = nullptr);

}  // namespace qx
