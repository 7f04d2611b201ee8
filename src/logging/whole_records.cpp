#include "logging/whole_records.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace qx::logging {

namespace {

// `keep` tells how much of what was written may stay.
bool appendWhole(int fd, std::string_view text, std::size_t (*keep)(std::string_view written)) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (written == text.size()) {
        return true;
    }
    const int writeError = errno;
    // The offset stands right after the last byte written, also with O_APPEND where another
    // writer may have added to the file since the open. Cut only while the file still ends
    // there: what another writer appended after this call's bytes, or a file emptied meanwhile,
    // is theirs; a part left before another writer's record does less harm than losing that
    // record.
    // Nothing written, nothing to cut: the offset may then be stale.
    if (written > 0) {
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        const auto cut = static_cast<off_t>(written - keep(text.substr(0, written)));
        struct stat st;
        if (cut > 0 && end >= cut && ::fstat(fd, &st) == 0 && st.st_size == end) {
            (void)::ftruncate(fd, end - cut);
        }
    }
    errno = writeError;
    return false;
}

std::size_t nothing(std::string_view) { return 0; }

std::size_t wholeLines(std::string_view written) {
    const std::size_t lastEnd = written.rfind('\n');
    return lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
}

}  // namespace

bool appendWholeRecord(int fd, std::string_view record) {
    return appendWhole(fd, record, &nothing);
}

bool appendWholeLines(int fd, std::string_view lines) {
    return appendWhole(fd, lines, &wholeLines);
}

}  // namespace qx::logging
