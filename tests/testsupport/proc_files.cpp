/*
 * Reads /proc files into caller buffers, parses the stat line, builds /proc paths digit by digit,
 * lists folders through raw getdents64 and signals a process through its open /proc folder, with
 * no allocation anywhere. processEnded chains them: it builds the path, reads the file, parses it,
 * then checks the state and the thread count.
 */
#include "testsupport/proc_files.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::test {

ssize_t readToEnd(int fd, char* buffer, std::size_t size) {
    if (size == 0) {
        return -1;
    }
    std::size_t filled = 0;
    // One byte is always kept for the NUL: with size 8, at most 7 bytes are read; a read of 0 ends
    // the loop early.
    while (filled + 1 < size) {
        const ssize_t got = ::read(fd, buffer + filled, size - 1 - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // On a failed read the buffer is emptied, and the bytes already taken are dropped.
            buffer[0] = '\0';
            return -1;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    buffer[filled] = '\0';
    return static_cast<ssize_t>(filled);
}

ssize_t readSmallFile(const char* path, char* buffer, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (size > 0) {
            buffer[0] = '\0';
        }
        return -1;
    }
    const ssize_t read = readToEnd(fd, buffer, size);
    ::close(fd);
    return read;
}

namespace {

// The number at `at` up to the next blank or the end; false when there is none or it is too large
// for a process id or a count of threads.
bool parseNumber(const char* at, const char* end, long* value) {
    if (at == end || *at < '0' || *at > '9') {
        return false;
    }
    long number = 0;
    for (; at != end && *at >= '0' && *at <= '9'; ++at) {
        number = number * 10 + (*at - '0');
        // The bound of 2^30 keeps the long from overflowing on a long run of digits and lies well
        // above any process id.
        if (number > 1L << 30) {
            return false;
        }
    }
    *value = number;
    return true;
}

}  // namespace

bool parseStatFields(const char* text, std::size_t length, StatFields* fields) {
    const void* open = std::memchr(text, '(', length);
    const char* close = nullptr;
    // Searched from the end, because the command name may itself hold ')': in "12 (a) b) S 1 ..."
    // close is the second ')'.
    for (std::size_t at = length; at > 0; --at) {
        if (text[at - 1] == ')') {
            close = text + at - 1;
            break;
        }
    }
    const char* end = text + length;
    // ") S P": the state, a blank and at least one digit of the parent.
    if (open == nullptr || close == nullptr || close < open || end - close < 5 || close[1] != ' ' ||
        close[3] != ' ') {
        return false;
    }
    long parent = 0;
    if (!parseNumber(close + 4, end, &parent)) {
        return false;
    }
    // The number of threads is the 18th field after the name's: state, parent, group, session,
    // terminal, its group, flags, four counts of faults, four times, priority, nice value.
    const char* field = close + 2;
    // Each round moves past one blank: starting at the state (field 3), 17 blanks bring field to
    // the count of threads, field 20 of the line.
    for (int skipped = 0; skipped < 17; ++skipped) {
        field = static_cast<const char*>(
            std::memchr(field, ' ', static_cast<std::size_t>(end - field)));
        if (field == nullptr) {
            return false;
        }
        ++field;
    }
    long threads = 0;
    if (!parseNumber(field, end, &threads)) {
        return false;
    }
    fields->state = close[2];
    fields->parent = static_cast<pid_t>(parent);
    fields->threads = threads;
    fields->name = static_cast<const char*>(open) + 1;
    fields->nameLength = static_cast<std::size_t>(close - fields->name);
    return true;
}

bool statShowsEnded(const StatFields& fields) {
    return (fields.state == 'Z' || fields.state == 'X') && fields.threads <= 1;
}

bool procPath(pid_t pid, const char* file, char* buffer, std::size_t size) {
    char digits[16];
    std::size_t count = 0;
    unsigned long value = static_cast<unsigned long>(pid);
    // Digits come out lowest first and are copied back reversed: for pid 42, digits holds "24" and
    // the path starts "/proc/42". The do loop still gives pid 0 one digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof digits);
    const std::size_t fileLength = std::strlen(file);
    // 6 is the length of "/proc/"; an empty file adds no slash, so procPath(42, "", ...) yields
    // "/proc/42".
    const std::size_t length = 6 + count + (fileLength > 0 ? 1 + fileLength : 0);
    if (length + 1 > size) {
        return false;
    }
    std::memcpy(buffer, "/proc/", 6);
    for (std::size_t i = 0; i < count; ++i) {
        buffer[6 + i] = digits[count - 1 - i];
    }
    if (fileLength > 0) {
        buffer[6 + count] = '/';
        std::memcpy(buffer + 7 + count, file, fileLength);
    }
    buffer[length] = '\0';
    return true;
}

FolderNames::FolderNames(const char* path, int at)
    : m_fd(::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

FolderNames::~FolderNames() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

const char* FolderNames::next() {
    // The kernel's record: inode, offset, record length, type, then the name and its NUL.
    constexpr long kNameAt = 8 + 8 + 2 + 1;
    if (m_fd < 0) {
        return nullptr;
    }
    // A refill takes as many records as fit; got of 0 is the end of the folder.
    if (m_at >= m_size) {
        long got;
        do {
            got = ::syscall(SYS_getdents64, m_fd, m_buffer, sizeof m_buffer);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            return nullptr;
        }
        m_size = got;
        m_at = 0;
    }
    unsigned short length = 0;
    // The record length sits at offset 16. Adding it to m_at reaches the next record, and once
    // m_at is past m_size the next call refills the buffer.
    std::memcpy(&length, m_buffer + m_at + 16, sizeof length);
    const char* name = m_buffer + m_at + kNameAt;
    m_at += length;
    return name;
}

pid_t processIdOf(const char* name) {
    long id = 0;
    for (const char* digit = name; *digit != '\0'; ++digit) {
        // A name with any non-digit, such as "self", gives 0.
        if (*digit < '0' || *digit > '9' || id > 1L << 30) {
            return 0;
        }
        id = id * 10 + (*digit - '0');
    }
    return static_cast<pid_t>(id);
}

pid_t idInProc(int proc) {
    char self[16];
    // One byte is kept for the NUL, which readlinkat does not write.
    const ssize_t length = ::readlinkat(proc, "self", self, sizeof self - 1);
    if (length <= 0) {
        return 0;
    }
    self[length] = '\0';
    return processIdOf(self);
}

bool signalThroughFolder(int proc, int folder, pid_t pid, int signal) {
    // This fails once the process has gone, even when another has taken its id.
    if (::syscall(SYS_pidfd_send_signal, folder, signal, nullptr, 0u) == 0) {
        return true;
    }
    // kill is used only when the kernel lacks the call and this /proc names the caller by the id
    // getpid gives, so that pid means the same process in both.
    return errno == ENOSYS && idInProc(proc) == ::getpid() && ::kill(pid, signal) == 0;
}

bool processEnded(pid_t pid) {
    char path[64];
    if (!procPath(pid, "stat", path, sizeof path)) {
        // A path that does not fit counts as ended.
        return true;
    }
    char text[1024];
    const ssize_t length = readSmallFile(path, text, sizeof text);
    StatFields fields;
    // A read that fails or gives nothing, or a line that does not parse, counts as the process
    // gone.
    return length <= 0 || !parseStatFields(text, static_cast<std::size_t>(length), &fields) ||
           statShowsEnded(fields);
}

}  // namespace qx::test
