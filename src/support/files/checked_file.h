// The one open of a file that root writes, or reads to write back or to trust, at a path other
// users may control (the trace log in a folder every user can write, a scan log or a memory-map
// dump named on the command line, cfgFile.cfg, ui.dat and the connectivity tests' CA file in a
// folder a group may write):
// no symbolic link at the last component, no waiting on a FIFO, and only a regular file with
// one link, owned by root or by the real user, is written. A new file is private (0600).
#pragma once

#include <cstddef>
#include <string>

#include "support/files/bounded_file.h"
#include "support/files/safe_walk.h"

namespace qx {

enum class CheckedWrite {
    kAppend,     // O_APPEND: every write goes to the end
    kTruncate,   // emptied once it passed the checks, never before
    kCreateNew,  // O_EXCL: only a file this open creates; anything already there is refused
};

// Opens `name`, a plain name, in the folder open as folderFd for writing, creating it when
// missing. Returns the descriptor (close-on-exec), or -1 with the reason in *error ("cannot be
// opened: ...", "already exists", "is not a regular file", "is owned by another user", "has
// more than one link").
int openCheckedFileAt(int folderFd, const std::string& name, CheckedWrite mode,
                      std::string* error = nullptr);
// The same for a path, its folder reached by the safe walk (support/files/safe_walk.h).
int openCheckedFile(const std::string& path, CheckedWrite mode, std::string* error = nullptr);

// Opens `name` in the folder open as folderFd for reading a file root will write back, by the
// rules of a write: nothing is created, and only a regular file with one link, owned by root or
// by the real user, is opened (a link, a FIFO or a device at the name is never opened); a file
// of another owner only where no one else may add entries to the folder (safe_walk.h). Returns
// the descriptor (close-on-exec), or -1 with the reason in *error and errno ENOENT for a missing
// file, EPERM for a refused one, else the open's own.
int openCheckedReadAt(int folderFd, const std::string& name, std::string* error = nullptr);

// Reads the file at path whole (bounded_file.h, at most maxBytes): the path walked by rule with a
// link at its name followed by the walk's rules (walkToName's target), the file reached opened
// there by openCheckedReadAt. A missing file, or folder on the way, reads as kMissing; one the
// walk or the open refuses as kRefused, with the reason in *refusal. With name, the folder of the
// path's own last name as the walk reached it, where a replacement goes. With FileAcl::kRead,
// also the file's access ACL (bounded_file.h).
FileReadResult readCheckedFile(const std::string& path, WalkRule rule, std::size_t maxBytes,
                               std::string& content, std::string* refusal,
                               WalkedName* name = nullptr, FileAcl acl = FileAcl::kNotRead);

// Removes the file open as fd from the folder open as folderFd, only while `name` there still
// stands for that very file (a file put in its place meanwhile stays). False when nothing
// was removed.
bool removeCheckedFile(int folderFd, const std::string& name, int fd);

// The one line on standard error that says a file named on the command line or by the
// product was refused: "qx-tools: <consequence>: <file and reason>", the file and reason as
// one trace line (logging/trace_line.h). Standard output carries the command's document only.
void tellRefusedFile(const std::string& consequence, const std::string& fileAndReason);
// The same line, never throwing: where memory is too short to escape the detail, the line says
// "not enough memory" in its place.
void tellFileProblem(const char* consequence, const char* fileAndReason) noexcept;

}  // namespace qx
