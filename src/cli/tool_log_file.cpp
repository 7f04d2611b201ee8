#include "cli/tool_log_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "cli/kit_startup.h"
#include "logging/whole_records.h"
#include "support/files/checked_file.h"
#include "support/files/install_files.h"
#include "support/files/safe_walk.h"

namespace qx {

namespace {

constexpr char kToolLogName[] = "qx-tool-support.log";
constexpr char kRefusedConsequence[] = "file traces are off";

// The kit opens the log by its path: were any folder on the way one that someone else may
// rename entries of, the checked file could be swapped for a link before it does. Missing
// folders are made, as the file output always has.
int openLogFolder(const std::string& folder, std::string* error) {
    return walkToFolder(folder, WalkRule::kHandOver, error, 0775);
}

// A log that does not end in a newline ends in a record never finished: a run killed while
// writing it, a cut that could not be undone, the kit's own under a file-size limit. What
// follows begins on a line of its own rather than joining it. The file is read only where the
// name still holds the very file open for writing.
void startOnNewLine(int folderFd, const std::string& name, int fd) {
    struct stat written;
    if (::fstat(fd, &written) != 0 || written.st_size == 0) {
        return;
    }
    const int readFd = openCheckedReadAt(folderFd, name);
    if (readFd < 0) {
        return;
    }
    struct stat named;
    const bool same = ::fstat(readFd, &named) == 0 && named.st_dev == written.st_dev &&
                      named.st_ino == written.st_ino && named.st_size > 0;
    char last = '\n';
    if (same && ::pread(readFd, &last, 1, named.st_size - 1) != 1) {
        last = '\n';
    }
    ::close(readFd);
    if (last != '\n') {
        // A failure here is the next record's to tell.
        (void)logging::appendWholeRecord(fd, "\n");
    }
}

int openLogFile(int folderFd, const std::string& name, std::string* error) {
    const int fd = openCheckedFileAt(folderFd, name, CheckedWrite::kAppend, error);
    if (fd >= 0) {
        startOnNewLine(folderFd, name, fd);
    }
    return fd;
}

bool checkToolLog() {
    const std::string folder = getLogDir();
    std::string reason;
    const int folderFd = openLogFolder(folder, &reason);
    if (folderFd < 0) {
        tellRefusedFile(kRefusedConsequence, folder + " " + reason);
        return false;
    }
    const int fileFd = openLogFile(folderFd, kToolLogName, &reason);
    ::close(folderFd);
    if (fileFd < 0) {
        tellRefusedFile(kRefusedConsequence, toolLogFilePath() + " " + reason);
        return false;
    }
    ::close(fileFd);
    return true;
}

}  // namespace

bool toolLogIsUsable() {
    static const bool usable = checkToolLog();
    return usable;
}

logging::LogFileOpener checkedLogFileOpener() {
    logging::LogFileOpener opener;
    opener.openFolder = &openLogFolder;
    opener.openFile = &openLogFile;
    return opener;
}

}  // namespace qx
