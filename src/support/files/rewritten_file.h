// A file root reads and then writes back whole (the watchdog's cfgFile.cfg, ui.dat), so that
// the file read is the file replaced. The path is walked once by the rules of a write
// (safe_walk.h): a link at its name is followed for the read only where the walk follows links
// (root's or the real user's), and the file it leads to is opened without following a link and
// read only as the checked open would write it (checked_file.h: a regular file of root or the
// real user, with one link). The replacement goes to the path's own name in the folder that walk
// reached (atomic_file.h), where a link is replaced, not followed, and only while the name
// stands for what it stood for at the read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "support/files/atomic_file.h"
#include "support/files/bounded_file.h"
#include "support/files/safe_walk.h"

namespace qx {

class RewrittenFile {
  public:
    // Reads the file at path whole into content (bounded_file.h, at most maxBytes). A file the
    // rules refuse, or a path the walk refuses, reads as kRefused with the reason in refusal(),
    // as does one whose name stood for something else once it was read; a missing file or
    // folder on the way as kMissing. A file beyond maxBytes (kTooLarge, "is too large") or one
    // that could not be read (kReadFailed, "cannot be read: <reason>") also has its reason there.
    FileReadResult read(const std::string& path, std::size_t maxBytes, std::string& content);

    // "<path> <reason>" of a failed read other than a missing file, for tellRefusedFile; empty
    // otherwise.
    const std::string& refusal() const { return m_refusal; }
    // The path last read, or empty.
    const std::string& path() const { return m_path; }
    // The most the last read took, and so the most a replacement may hold: the tool never writes
    // a file it would refuse to read back.
    std::size_t maxBytes() const { return m_maxBytes; }
    // "<path> would be too large to read back (more than <maxBytes> bytes)", for tellRefusedFile
    // when a replacement is refused for its size.
    std::string tooLargeRefusal() const;

    // Replaces the file at the path last read atomically, through the folder the read walked
    // to, in place of what the read found there only (nothing, the file read, or the link read
    // through: atomic_file.h); a new file gets what writeFileAtomically gives it, one in place of
    // a link no more than the file read behind it allowed. False otherwise, for bytes beyond
    // maxBytes(), for a link to a file whose access ACL could not be read, and when the read did
    // not get that far.
    bool replace(const std::string& bytes);
    bool replace(const std::string& bytes, mode_t newFileMode);
    // Why the last replace failed, for tellRefusedFile: "<path> was replaced while it was
    // written" when it left alone what had come to stand at the name since the read (or went in
    // in place of the new file), tooLargeRefusal() for bytes beyond maxBytes(), "<path> leads to
    // a file whose access ACL cannot be read", and "<path> cannot be written: <reason>" for a
    // write the system refused (the failing call's own reason: "File too large", "No space left
    // on device", "Read-only file system", a folder missing on the way, "No such file or
    // directory"); empty otherwise.
    const std::string& writeRefusal() const { return m_writeRefusal; }

  private:
    // Whether bytes may be written (tooLargeRefusal() in writeRefusal() when too many); then the
    // outcome of the write, its refusal recorded.
    bool mayWrite(const std::string& bytes);
    bool recordWrite(AtomicWrite written, int error);
    void refuseWrite(int error);

    std::string m_path;
    std::size_t m_maxBytes = 0;
    WalkedName m_name;    // the folder of the path's own last name, as the read walked it
    ReadEntry m_entry;    // what stood at that name
    int m_walkError = 0;  // why the walk to that folder failed
    std::string m_refusal;
    std::string m_writeRefusal;
};

}  // namespace qx
