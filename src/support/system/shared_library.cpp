#include "support/system/shared_library.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/files/access_acl.h"
#include "support/files/safe_walk.h"
#include "support/system/write_signals.h"

namespace qx {

namespace {

void* dlopenReporting(const std::string& name, int flags, std::string* reason) {
    dlerror();
    void* library = dlopen(name.c_str(), flags);
    // The library's constructors, or those of what it pulls in, may have put back the default
    // actions of SIGPIPE and SIGXFSZ.
    reclaimWriteSignals();
    if (library == nullptr) {
        const char* text = dlerror();
        *reason = text != nullptr ? text : name + ": the library did not open";
    }
    return library;
}

// The access ACL of the library at path, the file st describes. Opened by the path for it: an
// O_PATH descriptor takes no attribute reads, and the walk made every folder on the way one
// that only root or this user can change (the loader opens it by the same path).
bool readLibraryAcl(const std::string& path, const struct stat& st, std::string* acl) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened;
    const bool read = fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev &&
                      opened.st_ino == st.st_ino && readAccessAcl(fd, acl);
    if (fd >= 0) {
        ::close(fd);
    }
    return read;
}

// What keeps the walked file at path (with st) from being loaded, or null.
const char* fileProblem(const std::string& path, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
        return "not a regular file";
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        return "owned by another user";
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        return "writable by others";
    }
    // Root's group is trusted as for the folders: an installer run with umask 002 leaves it.
    if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0) {
        return "writable by its group";
    }
    // With an access ACL the group bits are its mask: the write they allow may be a named
    // user's or group's.
    if ((st.st_mode & S_IWGRP) != 0) {
        std::string acl;
        if (!readLibraryAcl(path, st, &acl)) {
            return "has an access ACL that cannot be read";
        }
        if (!acl.empty() && aclGrantsWriteToOthers(acl, ::geteuid())) {
            return "writable by another user or group through its access ACL";
        }
    }
    return nullptr;
}

}  // namespace

void* openSharedLibrary(const std::string& name, std::string* reason) {
    return dlopenReporting(name, RTLD_NOW | RTLD_LOCAL, reason);
}

bool isLoadedFrom(void* library, const struct stat& file) {
    struct link_map* map = nullptr;
    struct stat loaded;
    return library != nullptr && dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
           map->l_name != nullptr && ::stat(map->l_name, &loaded) == 0 &&
           loaded.st_dev == file.st_dev && loaded.st_ino == file.st_ino;
}

void* openCheckedSharedLibrary(const std::string& path, std::string* reason, int flags) {
    // A relative name would be searched for in places nobody chose.
    if (path.empty() || path.front() != '/') {
        *reason = path + ": not an absolute path";
        return nullptr;
    }
    // The loader replaces $ORIGIN, $LIB and $PLATFORM in the name it is given: the file it
    // opened would not be the one walked.
    if (path.find('$') != std::string::npos) {
        *reason = path + ": holds a '$', which the loader would replace";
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
    struct stat st;
    const bool known = ::fstat(walked, &st) == 0;
    const int statError = errno;
    const char* refusal = known ? fileProblem(path, st) : nullptr;
    ::close(walked);
    if (!known) {
        *reason = path + ": cannot open shared object file: " + std::strerror(statError);
        return nullptr;
    }
    if (refusal != nullptr) {
        *reason = path + ": " + refusal;
        return nullptr;
    }
    // Loaded by the path itself, so that the loader knows the library by its installed name:
    // $ORIGIN finds the libraries shipped beside it, and dladdr names the file. The walk made
    // every folder on the way one that only root or this user can change, so the path still
    // names the file checked; what was loaded is compared all the same.
    void* library = dlopenReporting(path, flags, reason);
    if (library != nullptr && !isLoadedFrom(library, st)) {
        dlclose(library);
        *reason = path + ": not the file that was checked";
        return nullptr;
    }
    return library;
}

void* findSharedSymbol(void* library, const char* name) {
    return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace qx
