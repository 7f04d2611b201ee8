/*
 * Reads a regular file through one descriptor into a single buffer and hands out lines as views
 * into it. next() searches for "\n" from m_scanned, so bytes already searched are not searched
 * again; finding none, it calls fill(), which moves the unread text to the front (or drops it
 * while an overlong line is skipped), grows the buffer only when full, then reads once. The skip
 * flag carries across fills until that line's "\n" or the end gives kTooLong. Only after a
 * successful openAt does next give anything but kEnd.
 */
#include "support/files/line_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace qx {

namespace {

// Room for reads beside a line kept whole while it is being completed.
constexpr std::size_t kReadRoom = 64 * 1024;
// The buffer starts at this size and grows only while a longer line is being completed.
constexpr std::size_t kInitialBuffer = 256 * 1024;

}  // namespace

// With the default 1 MiB limit the buffer starts at 256 KiB and may grow to 1 MiB plus 64 KiB.
LineFile::LineFile(std::size_t maxLineBytes)
    : m_maxLine(maxLineBytes),
      m_capacity(std::min(maxLineBytes + kReadRoom, kInitialBuffer)),
      m_maxCapacity(maxLineBytes + kReadRoom) {}

LineFile::~LineFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

FileReadStatus LineFile::openAt(int folderFd, const std::string& name, int* errorNumber) {
    struct stat st;
    FileReadStatus status = FileReadStatus::kOk;
    const int fd = openRegularFileAt(folderFd, name, &st, &status, errorNumber);
    if (fd < 0) {
        return status;
    }
    // Allocated at the first successful open and kept for later opens.
    if (!m_buffer) {
        m_buffer.reset(new char[m_capacity]);
    }
    m_fd = fd;
    m_owner = st.st_uid;
    return FileReadStatus::kOk;
}

bool LineFile::fill() {
    // A partial line already over the limit is dropped rather than moved, so the buffer never
    // needs more than the limit plus the read room.
    if (m_skipping || m_end - m_start > m_maxLine) {
        // The line is over the limit: what is buffered of it goes.
        m_skipping = true;
        m_start = m_end = m_scanned = 0;
    } else if (m_start > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_start, m_end - m_start);
        m_end -= m_start;
        m_scanned -= m_start;
        m_start = 0;
    }
    // Reached only when one partial line fills the whole buffer from offset 0; 256 KiB doubles to
    // 512 KiB, then 1 MiB, then stops at 1088 KiB.
    if (m_end == m_capacity) {
        // A line longer than the buffer, within the limit: the buffer doubles, up to the
        // limit and the read room.
        const std::size_t capacity = std::min(m_capacity * 2, m_maxCapacity);
        std::unique_ptr<char[]> larger(new char[capacity]);
        std::memcpy(larger.get(), m_buffer.get(), m_end);
        m_buffer = std::move(larger);
        m_capacity = capacity;
    }
    for (;;) {
        const ssize_t got = ::read(m_fd, m_buffer.get() + m_end, m_capacity - m_end);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A zero-byte read marks the end; next() then hands out any text left without a "\n".
        if (got == 0) {
            m_eof = true;
        }
        m_end += static_cast<std::size_t>(got);
        return true;
    }
}

LineFile::Next LineFile::next(std::string_view& line) {
    if (m_fd < 0) {
        return Next::kEnd;
    }
    for (;;) {
        const char* base = m_buffer.get();
        const void* newline = std::memchr(base + m_scanned, '\n', m_end - m_scanned);
        if (newline != nullptr) {
            const std::size_t at =
                static_cast<std::size_t>(static_cast<const char*>(newline) - base);
            const std::size_t start = m_start;
            m_start = m_scanned = at + 1;
            // The flag still set means the line's start was dropped in fill(), so its tail is
            // reported once as kTooLong.
            if (m_skipping || at - start > m_maxLine) {
                m_skipping = false;
                return Next::kTooLong;
            }
            line = std::string_view(base + start, at - start);
            return Next::kLine;
        }
        m_scanned = m_end;
        if (m_eof) {
            const std::size_t start = m_start;
            m_start = m_end;
            if (m_skipping || m_end - start > m_maxLine) {
                m_skipping = false;
                return Next::kTooLong;
            }
            // Nothing left after the last "\n" ends the file rather than giving an empty line.
            if (start == m_end) {
                return Next::kEnd;
            }
            line = std::string_view(base + start, m_end - start);
            return Next::kLine;
        }
        // With the descriptor closed, any later call returns kEnd.
        if (!fill()) {
            ::close(m_fd);
            m_fd = -1;
            return Next::kReadFailed;
        }
    }
}

}  // namespace qx
