/*
 * Keeps the working folder noted at startup in one process-wide record, so relative paths still
 * resolve against it after loaded code changes folder. recordStartingFolder fills the record once;
 * startingFolder reads it, or asks the system now when nothing was recorded; inStartingFolder
 * joins a relative path onto that folder.
 */
#include "support/files/starting_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qx {

namespace {

struct Recorded {
    bool done = false;
    std::string folder;  // empty when it was not known
    int errorNumber = 0;
};

Recorded& recorded() {
    static Recorded instance;
    return instance;
}

bool workingFolderNow(std::string* folder, int* errorNumber) {
    char* cwd = ::getcwd(nullptr, 0);
    // Only an absolute answer is a path (older C libraries answer "(unreachable)/..." for a
    // folder outside the process's root).
    const bool known = cwd != nullptr && cwd[0] == '/';
    *errorNumber = cwd == nullptr ? errno : ENOENT;
    if (known) {
        *folder = cwd;
    }
    std::free(cwd);
    return known;
}

}  // namespace

void recordStartingFolder() {
    Recorded& start = recorded();
    if (start.done) {
        return;
    }
    start.done = true;
    if (!workingFolderNow(&start.folder, &start.errorNumber)) {
        start.folder.clear();
    }
}

bool startingFolder(std::string* folder, int* errorNumber) {
    const Recorded& start = recorded();
    if (!start.done) {
        return workingFolderNow(folder, errorNumber);
    }
    // An empty folder marks a recorded failure, so its saved errno is given on every call instead
    // of asking again.
    if (start.folder.empty()) {
        *errorNumber = start.errorNumber;
        return false;
    }
    *folder = start.folder;
    return true;
}

std::string inStartingFolder(const std::string& path) {
    std::string folder;
    int errorNumber = 0;
    if (path.empty() || path.front() == '/' || !startingFolder(&folder, &errorNumber)) {
        return path;
    }
    // Root is special-cased to avoid a double slash: "/" and "bin" give "/bin", while "/srv" and
    // "bin" give "/srv/bin".
    return folder == "/" ? "/" + path : folder + "/" + path;
}

}  // namespace qx
