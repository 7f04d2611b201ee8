// Loading the trace module: the only place the tool runs code from a file beside the
// executable. The caller's opener checks the file; this side checks it is a trace module.
#include "logging/trace_module_loader.h"

#include <dlfcn.h>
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

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

const TraceBackend* loadedTraceBackend() { return backend.load(std::memory_order_acquire); }

bool isTraceModuleLoaded() { return loadedTraceBackend() != nullptr; }

bool loadTraceModule(const std::string& path, LibraryOpener open, std::string* error) {
    std::lock_guard<std::mutex> lock(loadMutex);
    if (isTraceModuleLoaded()) {
        return true;
    }
    if (isTraceShutDown()) {
        return fail(error, "tracing is shut down");
    }
    std::string reason;
    void* handle = open != nullptr ? open(path, &reason) : nullptr;
    if (handle == nullptr) {
        return fail(error, open != nullptr ? reason : path + ": no way to open it");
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

bool loadTraceModuleBesideExecutable(LibraryOpener open, std::string* error) {
    char executable[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0) {
        return fail(error, "/proc/self/exe cannot be read");
    }
    executable[length] = '\0';
    return loadTraceModule(folderOf(executable) + "/" + kTraceModuleName, open, error);
}

}  // namespace qx::logging
