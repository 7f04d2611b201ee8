// Replaces a file in one step, so readers see either the old or the new content, never a
// partial one: an unnamed temporary file in the same folder, written and synced, given the
// old file's owner, permissions (never its set-id or sticky bits) and access ACL, then named and
// exchanged with what stands at the name (renameat2 RENAME_EXCHANGE), the entry that comes out
// then removed. At no step can anyone read or write it who could not the old file. The folder
// is reached by the safe walk (safe_walk.h) and every step goes through its descriptor; a link at
// the name is replaced, not followed, and the new file then gets the mode of a new file, not the
// target's, as it does in place of a file with more than one link; a link a rewrite read through
// gives way to a file no wider than the file read (ReadEntry below). A new file is never writable
// by group or others, whatever the umask; in a folder with a default ACL it is what open(O_CREAT)
// makes there with its mode: the kernel applies the ACL, nothing is set over it.
//
// Only what the new file was made for is replaced, and only by the new file: the entry whose
// owner and mode it took (or, for a rewrite, what stood there at the read; ReadEntry below).
// Anything else found to have come out of the exchange, or anything but the new file found to
// have gone in (put under the temporary's name), goes back, the new file is removed where it
// stands, and false; should the name change again before that, the exchange back moves whatever
// stands there then (which may stay under the temporary's name until the next save), and removes
// nothing. Where nothing stood, the new file takes the name only while it is still free
// (RENAME_NOREPLACE), and false when something else went in. A file system that has neither flag
// gets both names looked at again just before a plain rename, which leaves an instant in which
// what was put there is replaced (and false).
//
// A process killed while writing leaves nothing behind. Only one killed in the instant between
// naming the temporary and putting it in place leaves it, as ".<name>.XXXXXX", or, killed just
// after, the old file (or the link it replaced) under that name; the next save of the same file
// removes such leftovers. Where the file system has no unnamed files, the temporary is named from
// the start (and a kill at any point may leave it until the next save). False on any failure; the
// original is then intact.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/files/safe_walk.h"

namespace qx {

// A new file gets 0644 less the umask, or the folder's default ACL under 0644.
bool writeFileAtomically(const std::string& path, const std::string& bytes);
// The same, a new file getting newFileMode less write for group and others (and the set-id and
// sticky bits) whatever the umask, or the folder's default ACL under that mode.
bool writeFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode);

// The file a rewrite read through a link at the name. The link's replacement is the tool's own
// file (root's), with this file's group, its permission bits within the mode of a new file and its
// access ACL: no one may read or write it who could not the file read, content read from it.
struct LinkedFile {
    bool present = false;  // a file was read through the link (none behind a dangling one)
    mode_t mode = 0;
    gid_t group = 0;
    std::string accessAcl;  // empty without one
    bool accessAclUnreadable = false;
};

// What stood at a name when the file was read there to be written back (rewritten_file.h):
// nothing, or the entry of this device, inode number and owner (the file read, or the link read
// through, with the file it led to in `linked`). The owner tells it from another user's entry
// given the same number once it was removed.
struct ReadEntry {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    LinkedFile linked;
};

enum class AtomicWrite {
    kWritten,
    kFailed,       // what stood at the name is as it was; errno holds the failing call's reason
    kNameChanged,  // it stood for something else by then, or something else went in: see below
};

// The same at a name a walk already reached (walkToName), as a file read through that walk is
// written back, only while the name still stands for what stood there at the read: whatever was
// put in its place meanwhile (another user's file or link, in a folder others may write) stays,
// and kNameChanged. It would lend the new file its owner, or leave it the mode of a new file, over
// what was read from a file others may not read. The file read lends owner, mode and ACL also
// when links to it were made since (it had one at the read). kFailed for a link read through to a
// file whose access ACL could not be read: who may read it is not known.
AtomicWrite writeFileAtomically(const WalkedName& walked, const ReadEntry& read,
                                const std::string& bytes);
AtomicWrite writeFileAtomically(const WalkedName& walked, const ReadEntry& read,
                                const std::string& bytes, mode_t newFileMode);

}  // namespace qx
