/*
 * Answers questions about the host with plain system calls: path presence, root user, system name
 * and word size; only the system name is cached, in a file-local string.
 */
#include "support/system/host_checks.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace qx {

namespace {

// Filled by the first successful getSystemName; never cleared.
std::string systemNameCache;

}  // namespace

bool fileExists(const char* path) { return path != nullptr && ::access(path, F_OK) == 0; }

int statPath(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st);
}

bool isRoot() { return ::getuid() == 0; }

std::string getSystemName() {
    // After a failed uname the cache stays empty, so the next call tries again.
    if (systemNameCache.empty()) {
        struct utsname names;
        if (::uname(&names) == 0) {
            systemNameCache = names.sysname;
        }
    }
    return systemNameCache;
}

bool isDarwin() { return getSystemName() == "Darwin"; }

bool isLinux() { return getSystemName() == "Linux"; }

bool is32BitSystem() {
    const long bits = ::sysconf(_SC_LONG_BIT);
    if (bits > 0) {
        return bits == 32;
    }
    struct utsname names;
    if (::uname(&names) != 0) {
        return false;
    }
    // Fallback: "x86_64" holds "64" and counts as 64-bit, "i686" as 32-bit.
    return std::string(names.machine).find("64") == std::string::npos;
}

}  // namespace qx
