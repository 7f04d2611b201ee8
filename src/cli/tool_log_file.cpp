#include "cli/tool_log_file.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "cli/kit_startup.h"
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

int openLogFile(int folderFd, const std::string& name, std::string* error) {
    return openCheckedFileAt(folderFd, name, CheckedWrite::kAppend, error);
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
