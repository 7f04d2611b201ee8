/*
 * Tells whether the tool's loader takes a library from where it was built, by walking to it under
 * the loader's own rule, and otherwise hands out a 0755 copy kept in a temporary folder of this
 * process's, made once and reused.
 */
#include "testsupport/loadable_code.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "support/files/safe_walk.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace qx::test {

bool loadableWhereItIs(const std::string& path) {
    const int fd = walkToFile(path, WalkRule::kLoad);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

std::string loadableCode(const std::string& path) {
    if (loadableWhereItIs(path)) {
        return path;
    }
    // Both are static, so they live until the process ends: a second call for the same original
    // returns the first copy without copying again.
    static std::unique_ptr<TempDir> folder;
    static std::map<std::string, std::string> copies;  // original -> copy
    const auto known = copies.find(path);
    if (known != copies.end()) {
        return known->second;
    }
    if (!folder) {
        folder = std::make_unique<TempDir>();
        ::chmod(folder->path().c_str(), 0755);
    }
    // A folder per original, so that two files of one name never meet.
    const std::string where = folder->file(std::to_string(copies.size()));
    const std::string copy = where + "/" + fs::path(path).filename().string();
    fs::create_directory(where);
    fs::copy_file(path, copy);
    if (::chmod(where.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot set the mode of " + copy);
    }
    copies[path] = copy;
    return copy;
}

}  // namespace qx::test
