#include "support/files/rewritten_file.h"

#include <unistd.h>

#include <cerrno>

#include "support/files/atomic_file.h"
#include "support/files/checked_file.h"

namespace qx {

FileReadResult RewrittenFile::read(const std::string& path, std::size_t maxBytes,
                                   std::string& content) {
    content.clear();
    m_path = path;
    m_refusal.clear();
    FileReadResult result;
    std::string reason;
    WalkedName target;
    m_name = walkToName(path, WalkRule::kWrite, &reason, &target);
    int fd = -1;
    if (target.ok()) {
        fd = openCheckedReadAt(target.folderFd(), target.name(), &reason);
    }
    if (fd < 0) {
        result.errorNumber = errno;
        // Missing is no refusal: it reads as a missing file always has.
        result.status = errno == ENOENT ? FileReadStatus::kMissing : FileReadStatus::kRefused;
        if (result.status == FileReadStatus::kRefused) {
            m_refusal = path + " " + reason;
        }
        return result;
    }
    result = readOpenedFile(fd, maxBytes, content);
    ::close(fd);
    return result;
}

bool RewrittenFile::replace(const std::string& bytes) const {
    return m_name.ok() ? writeFileAtomically(m_name, bytes) : writeFileAtomically(m_path, bytes);
}

bool RewrittenFile::replace(const std::string& bytes, mode_t newFileMode) const {
    return m_name.ok() ? writeFileAtomically(m_name, bytes, newFileMode)
                       : writeFileAtomically(m_path, bytes, newFileMode);
}

}  // namespace qx
