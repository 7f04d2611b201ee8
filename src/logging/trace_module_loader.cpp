// Loading the trace module: the only place the tool runs code from a file beside the
// executable, so the file and its folder are checked first and the checked file is the one
// loaded.
#include "logging/trace_module_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>

#include "logging/trace_backend.h"
#include "logging/trace_log.h"

namespace qx::logging {

namespace {

std::atomic<const TraceBackend*> backend{nullptr};
std::mutex loadMutex;

bool fail(std::string* error, const std::string& reason) {
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

// Owned by root or by the effective user, and no write right for group or others.
bool isTrusted(const struct stat& st) {
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

const TraceBackend* loadedTraceBackend() { return backend.load(std::memory_order_acquire); }

bool isTraceModuleLoaded() { return loadedTraceBackend() != nullptr; }

bool loadTraceModule(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> lock(loadMutex);
    if (isTraceModuleLoaded()) {
        return true;
    }
    if (isTraceShutDown()) {
        return fail(error, "tracing is shut down");
    }
    if (path.empty() || path.front() != '/') {
        return fail(error, path + ": not an absolute path");
    }
    struct stat folder;
    if (::stat(folderOf(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        !isTrusted(folder)) {
        return fail(error, folderOf(path) + ": missing, or writable by other users");
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return fail(error, path + ": cannot be opened");
    }
    struct stat file;
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || !isTrusted(file)) {
        ::close(fd);
        return fail(error, path + ": not a regular file, or writable by other users");
    }
    // Loading through the descriptor loads the very file that was checked.
    const std::string fdPath = "/proc/self/fd/" + std::to_string(fd);
    void* handle = ::dlopen(fdPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        return fail(error, path + ": " + (reason != nullptr ? reason : "cannot be loaded"));
    }
    const auto entry = reinterpret_cast<TraceBackendEntry>(::dlsym(handle, kTraceBackendEntry));
    const TraceBackend* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->version != kTraceBackendVersion) {
        ::dlclose(handle);
        return fail(error, path + ": not a trace module of this build");
    }
    // The module stays loaded to the end of the process: log4cplus shuts down at exit.
    backend.store(table, std::memory_order_release);
    detail::traceOn.store(true, std::memory_order_release);
    return true;
}

bool loadTraceModuleBesideExecutable(std::string* error) {
    char executable[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0) {
        return fail(error, "/proc/self/exe cannot be read");
    }
    executable[length] = '\0';
    return loadTraceModule(folderOf(executable) + "/" + kTraceModuleName, error);
}

}  // namespace qx::logging
