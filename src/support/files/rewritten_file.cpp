#include "support/files/rewritten_file.h"

#include "support/files/atomic_file.h"
#include "support/files/checked_file.h"

namespace qx {

FileReadResult RewrittenFile::read(const std::string& path, std::size_t maxBytes,
                                   std::string& content) {
    m_path = path;
    m_refusal.clear();
    std::string reason;
    const FileReadResult result =
        readCheckedFile(path, WalkRule::kWrite, maxBytes, content, &reason, &m_name);
    if (result.status == FileReadStatus::kRefused) {
        m_refusal = path + " " + reason;
    }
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
