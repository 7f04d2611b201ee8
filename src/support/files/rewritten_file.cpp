#include "support/files/rewritten_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/crypto/secret.h"
#include "support/files/checked_file.h"

namespace qx {

namespace {

// Whether st, as found at the name, is the file `read` read.
bool isFileRead(const struct stat& st, const FileReadResult& read) {
    return read.ok() && S_ISREG(st.st_mode) && st.st_dev == read.device && st.st_ino == read.inode;
}

// What stands at the walked name after a read that gave `read`, when it is what the read stood
// on: the file read itself, a link the walk could have followed (root's or the real user's) that
// leads to it (or to nothing, for a missing file), or nothing for a missing file. False when
// something else stands there: put in its place during the read. For a link, the file read
// behind it bounds its replacement (atomic_file.h).
bool entryOfRead(const WalkedName& name, const FileReadResult& read, ReadEntry* entry) {
    struct stat st;
    if (::fstatat(name.folderFd(), name.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT && read.status == FileReadStatus::kMissing;
    }
    if (S_ISLNK(st.st_mode)) {
        // Where it leads is only compared here, never opened.
        struct stat led;
        const bool leads = ::fstatat(name.folderFd(), name.name().c_str(), &led, 0) == 0
                               ? isFileRead(led, read)
                               : errno == ENOENT && read.status == FileReadStatus::kMissing;
        if (!leads || (st.st_uid != 0 && st.st_uid != ::getuid())) {
            return false;
        }
    } else if (!isFileRead(st, read)) {
        return false;
    }
    entry->present = true;
    entry->device = st.st_dev;
    entry->inode = st.st_ino;
    entry->owner = st.st_uid;
    if (S_ISLNK(st.st_mode) && read.ok()) {
        entry->linked.present = true;
        entry->linked.mode = read.mode;
        entry->linked.group = read.group;
        entry->linked.accessAcl = read.accessAcl;
        entry->linked.accessAclUnreadable = read.accessAclUnreadable;
    }
    return true;
}

}  // namespace

FileReadResult RewrittenFile::read(const std::string& path, std::size_t maxBytes,
                                   std::string& content) {
    m_path = path;
    m_maxBytes = maxBytes;
    m_refusal.clear();
    m_entry = ReadEntry();
    std::string reason;
    FileReadResult result = readCheckedFile(path, WalkRule::kWrite, maxBytes, content, &reason,
                                            &m_name, FileAcl::kRead);
    m_walkError = m_name.ok() ? 0 : result.errorNumber;
    const bool found = result.ok() || result.status == FileReadStatus::kMissing;
    if (found && m_name.ok() && !entryOfRead(m_name, result, &m_entry)) {
        wipeString(content);
        result = FileReadResult();
        result.status = FileReadStatus::kRefused;
        reason = "was replaced while it was read";
    }
    // A file that is there but cannot be read is said as a refused one is: taken for a missing
    // one, it would be replaced by a default or fail without a word.
    if (result.status == FileReadStatus::kTooLarge) {
        reason = "is too large";
    } else if (result.status == FileReadStatus::kReadFailed) {
        reason = std::string("cannot be read: ") + std::strerror(result.errorNumber);
    } else if (result.status == FileReadStatus::kNotRegular) {
        reason = "is not a regular file";
    }
    if (!result.ok() && result.status != FileReadStatus::kMissing) {
        m_refusal = path + " " + reason;
    }
    return result;
}

std::string RewrittenFile::tooLargeRefusal() const {
    return m_path + " would be too large to read back (more than " + std::to_string(m_maxBytes) +
           " bytes)";
}

bool RewrittenFile::replace(const std::string& bytes) {
    if (!mayWrite(bytes)) {
        return false;
    }
    // Cleared first, so that the reason given is the failing call's, never an earlier one's.
    errno = 0;
    const AtomicWrite written = writeFileAtomically(m_name, m_entry, bytes);
    return recordWrite(written, errno);
}

bool RewrittenFile::replace(const std::string& bytes, mode_t newFileMode) {
    if (!mayWrite(bytes)) {
        return false;
    }
    errno = 0;
    const AtomicWrite written = writeFileAtomically(m_name, m_entry, bytes, newFileMode);
    return recordWrite(written, errno);
}

bool RewrittenFile::mayWrite(const std::string& bytes) {
    m_writeRefusal.clear();
    if (bytes.size() > m_maxBytes) {
        m_writeRefusal = tooLargeRefusal();
        return false;
    }
    if (m_entry.linked.accessAclUnreadable) {
        // Who may read the file read is not known, so neither who may read its replacement.
        m_writeRefusal = m_path + " leads to a file whose access ACL cannot be read";
        return false;
    }
    if (!m_name.ok()) {
        // A folder on the way is missing (a read that found no file), or nothing was read.
        refuseWrite(m_walkError != 0 ? m_walkError : ENOENT);
        return false;
    }
    return true;
}

bool RewrittenFile::recordWrite(AtomicWrite written, int error) {
    if (written == AtomicWrite::kNameChanged) {
        m_writeRefusal = m_path + " was replaced while it was written";
    } else if (written == AtomicWrite::kFailed) {
        refuseWrite(error);
    }
    return written == AtomicWrite::kWritten;
}

void RewrittenFile::refuseWrite(int error) {
    m_writeRefusal = m_path + " cannot be written";
    if (error != 0) {
        m_writeRefusal += std::string(": ") + std::strerror(error);
    }
}

}  // namespace qx
