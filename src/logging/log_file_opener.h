// How the trace module opens its log files: never by name itself, always through the tool's
// checked open, handed over before the set-up. Without an opener no file output is created.
#pragma once

#include <string>

namespace qx::logging {

struct LogFileOpener {
    // The log folder, reached by the tool's safe walk with missing folders made; -1 with the
    // reason.
    int (*openFolder)(const std::string& folder, std::string* error) = nullptr;
    // The file `name` in the folder open as folderFd, for appending, checked; -1 with the reason.
    int (*openFile)(int folderFd, const std::string& name, std::string* error) = nullptr;
};

// Hands the opener to the loaded trace module (nothing without one).
void setLogFileOpener(const LogFileOpener& opener);

}  // namespace qx::logging
