#include "support/system/shared_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/files/safe_walk.h"

namespace qx {

namespace {

void* dlopenReporting(const std::string& name, int flags, std::string* reason,
                      const std::string& shownAs) {
    dlerror();
    void* library = dlopen(name.c_str(), flags);
    if (library == nullptr) {
        const char* text = dlerror();
        *reason = text != nullptr ? text : name + ": the library did not open";
        // The loader names what it was given; the reader wants the library's own path.
        if (reason->compare(0, name.size(), name) == 0) {
            reason->replace(0, name.size(), shownAs);
        }
    }
    return library;
}

}  // namespace

void* openSharedLibrary(const std::string& name, std::string* reason) {
    return dlopenReporting(name, RTLD_NOW | RTLD_LOCAL, reason, name);
}

void* openCheckedSharedLibrary(const std::string& path, std::string* reason, int flags) {
    // A relative name would be searched for in places nobody chose.
    if (path.empty() || path.front() != '/') {
        *reason = path + ": not an absolute path";
        return nullptr;
    }
    std::string problem;
    const int walked = walkToFile(path, WalkRule::kLoad, &problem);
    if (walked < 0) {
        // A file that is not there is said as the loader itself says it.
        *reason = path + ": " +
                  (errno == EPERM
                       ? problem
                       : std::string("cannot open shared object file: ") + std::strerror(errno));
        return nullptr;
    }
    // The O_PATH descriptor of the walk cannot be read: reopened through /proc, which names
    // the very file walked.
    const std::string walkedPath = "/proc/self/fd/" + std::to_string(walked);
    const int fd = ::open(walkedPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    const int openError = errno;
    ::close(walked);
    struct stat st;
    const char* refusal = nullptr;
    if (fd < 0) {
        *reason = path + ": cannot open shared object file: " + std::strerror(openError);
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        refusal = "not a regular file";
    } else if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        refusal = "owned by another user";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refusal = "writable by other users";
    }
    void* library = nullptr;
    if (refusal != nullptr) {
        *reason = path + ": " + refusal;
    } else {
        // Loading through the descriptor loads the very file that was checked.
        library = dlopenReporting("/proc/self/fd/" + std::to_string(fd), flags, reason, path);
    }
    // A loaded library keeps its descriptor (close-on-exec) to the end of the process: the
    // loader knows a library by the name it was opened under, so a number given back and
    // reused would make a later load of another file return this one (a library that cannot
    // be unloaded keeps its name even after dlclose).
    if (library == nullptr) {
        ::close(fd);
    }
    return library;
}

void* findSharedSymbol(void* library, const char* name) {
    return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace qx
