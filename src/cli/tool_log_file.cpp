#include "cli/tool_log_file.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "cli/kit_startup.h"
#include "support/files/checked_file.h"
#include "support/files/install_files.h"

namespace qx {

namespace {

constexpr char kToolLogName[] = "qx-tool-support.log";

int openLogFolder(const std::string& folder, std::string* error) {
    return openFolderNoFollow(folder, error);
}

int openLogFile(int folderFd, const std::string& name, std::string* error) {
    return openCheckedFileAt(folderFd, name, CheckedWrite::kAppend, error);
}

bool checkToolLog() {
    const std::string folder = getLogDir();
    std::string reason;
    const int folderFd = openLogFolder(folder, &reason);
    if (folderFd < 0) {
        std::fprintf(stderr, "qx-tools: file traces are off: %s %s\n", folder.c_str(),
                     reason.c_str());
        return false;
    }
    const int fileFd = openLogFile(folderFd, kToolLogName, &reason);
    ::close(folderFd);
    if (fileFd < 0) {
        // Standard output carries the command's document only.
        std::fprintf(stderr, "qx-tools: file traces are off: %s %s\n", toolLogFilePath().c_str(),
                     reason.c_str());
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
