/*
 * Returns, one per call, the next entry name of a folder that is a whole non-negative decimal
 * number, reading raw entry batches kept between calls; -1 at end or on error.
 */
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include "support/system/system_internal.h"

namespace qx {

long FolderNumbers::next() {
    for (;;) {
        if (m_at >= m_size) {
            const ssize_t size = ::getdents64(m_folder, m_buffer, sizeof m_buffer);
            if (size <= 0) {
                return -1;
            }
            m_size = size;
            m_at = 0;
        }
        const auto* entry = reinterpret_cast<const dirent64*>(m_buffer + m_at);
        m_at += entry->d_reclen;
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        // Skips "." and names like "12a".
        if (end != entry->d_name && *end == '\0' && number >= 0) {
            return number;
        }
    }
}

}  // namespace qx
