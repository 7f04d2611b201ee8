// The checked opens the tool hands the trace module, for tests that write a log file.
#pragma once

#include <string>

#include "logging/log_file_opener.h"
#include "support/files/checked_file.h"

namespace qx::test {

inline logging::LogFileOpener checkedLogFileOpener() {
    logging::LogFileOpener opener;
    opener.openFolder = [](const std::string& folder, std::string* error) {
        return openFolderNoFollow(folder, error);
    };
    opener.openFile = [](int folderFd, const std::string& name, std::string* error) {
        return openCheckedFileAt(folderFd, name, CheckedWrite::kAppend, error);
    };
    return opener;
}

}  // namespace qx::test
