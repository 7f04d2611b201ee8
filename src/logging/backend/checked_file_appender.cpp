#include "logging/backend/checked_file_appender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "logging/trace_line.h"
#include "logging/whole_records.h"

namespace qx::logging {

namespace {

LogFileOpener checkedOpener;

// log4cplus's own floor for the rolling size, kept so that the size behaves as it did.
constexpr long kMinimumRollingSize = 200 * 1024;
// What a file stream would keep back without immediate flush.
constexpr std::size_t kPendingBytes = 8192;

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

void setCheckedLogFileOpener(const LogFileOpener& opener) { checkedOpener = opener; }

void tellFileTracesOff(const std::string& fileAndReason) {
    std::fprintf(stderr, "qx-tools: file traces are off: %s\n", traceLine(fileAndReason).c_str());
}

log4cplus::SharedAppenderPtr CheckedFileAppender::open(const std::string& path, long maxFileSize,
                                                       int maxBackupIndex, bool immediateFlush,
                                                       std::string* error) {
    if (checkedOpener.openFolder == nullptr || checkedOpener.openFile == nullptr) {
        *error = "no checked open for log files";
        return log4cplus::SharedAppenderPtr();
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string reason;
    const int folderFd = checkedOpener.openFolder(folder, &reason);
    if (folderFd < 0) {
        *error = folder + " " + reason;
        return log4cplus::SharedAppenderPtr();
    }
    const int fileFd = checkedOpener.openFile(folderFd, name, &reason);
    if (fileFd < 0) {
        ::close(folderFd);
        *error = path + " " + reason;
        return log4cplus::SharedAppenderPtr();
    }
    return log4cplus::SharedAppenderPtr(new CheckedFileAppender(
        folderFd, fileFd, name, path, maxFileSize, maxBackupIndex, immediateFlush));
}

CheckedFileAppender::CheckedFileAppender(int folderFd, int fileFd, std::string name,
                                         std::string path, long maxFileSize, int maxBackupIndex,
                                         bool immediateFlush)
    : m_folderFd(folderFd),
      m_fileFd(fileFd),
      m_name(std::move(name)),
      m_path(std::move(path)),
      m_maxFileSize(std::max(maxFileSize, kMinimumRollingSize)),
      m_maxBackupIndex(std::clamp(maxBackupIndex, 1, kMaxLogBackups)),
      m_immediateFlush(immediateFlush) {}

CheckedFileAppender::~CheckedFileAppender() { destructorImpl(); }

void CheckedFileAppender::close() {
    flushPending();
    closeFd(m_fileFd);
    closeFd(m_folderFd);
    closed = true;
}

void CheckedFileAppender::append(const log4cplus::spi::InternalLoggingEvent& event) {
    if (m_fileFd < 0) {
        return;
    }
    m_pending += formatEvent(event);
    if (m_immediateFlush || m_pending.size() >= kPendingBytes) {
        flushPending();
    }
}

void CheckedFileAppender::flushPending() {
    if (m_fileFd < 0 || m_pending.empty()) {
        return;
    }
    // A record cut by the failed write goes again: the next run's first would join it.
    const bool written = appendWholeLines(m_fileFd, m_pending);
    const int writeError = errno;
    m_pending.clear();
    if (!written) {
        stopOutput(writeError);
        return;
    }
    // The size of the file itself: the command kit appends to it too.
    struct stat st;
    if (::fstat(m_fileFd, &st) == 0 && st.st_size >= m_maxFileSize) {
        rollOver();
    }
}

void CheckedFileAppender::stopOutput(int writeError) {
    closeFd(m_fileFd);
    closeFd(m_folderFd);
    // A full file system or the file-size limit (ulimit -f): later records would fail alike,
    // or land after a gap that nothing in the file shows.
    tellFileTracesOff(m_path + " cannot be written: " + std::strerror(writeError));
}

void CheckedFileAppender::rollOver() {
    // Only the file written is moved: whatever else may stand at its name by now stays.
    struct stat written;
    struct stat named;
    const bool stillNamed =
        ::fstat(m_fileFd, &written) == 0 &&
        ::fstatat(m_folderFd, m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        written.st_dev == named.st_dev && written.st_ino == named.st_ino;
    if (stillNamed) {
        // Renames within the folder's descriptor never follow a link, and replace whatever
        // stands at the backup names.
        for (int index = m_maxBackupIndex - 1; index >= 1; --index) {
            ::renameat(m_folderFd, (m_name + "." + std::to_string(index)).c_str(), m_folderFd,
                       (m_name + "." + std::to_string(index + 1)).c_str());
        }
        if (::renameat(m_folderFd, m_name.c_str(), m_folderFd, (m_name + ".1").c_str()) == 0) {
            closeFd(m_fileFd);
            std::string reason;
            m_fileFd = checkedOpener.openFile(m_folderFd, m_name, &reason);
            if (m_fileFd < 0) {
                // Standard output carries the command's document only.
                tellFileTracesOff(m_path + " " + reason);
            }
            return;
        }
    }
    // Nowhere to keep the old records: the file is emptied so that it stays bounded.
    (void)::ftruncate(m_fileFd, 0);
}

}  // namespace qx::logging
