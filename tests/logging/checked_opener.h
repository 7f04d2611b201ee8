// The checked opens the tool hands the trace module, for tests that load it or write a log.
#pragma once

#include <string>

#include "logging/log_file_opener.h"
#include "support/files/checked_file.h"
#include "support/files/safe_walk.h"
#include "support/system/shared_library.h"

namespace qx::test {

inline logging::LogFileOpener checkedLogFileOpener() {
    logging::LogFileOpener opener;
    opener.openFolder = [](const std::string& folder, std::string* error) {
        return walkToFolder(folder, WalkRule::kHandOver, error, 0775);
    };
    opener.openFile = [](int folderFd, const std::string& name, std::string* error) {
        return openCheckedFileAt(folderFd, name, CheckedWrite::kAppend, error);
    };
    return opener;
}

// The tool's checked load of the module itself.
inline void* openCheckedModule(const std::string& path, std::string* reason) {
    return openCheckedSharedLibrary(path, reason);
}

}  // namespace qx::test
