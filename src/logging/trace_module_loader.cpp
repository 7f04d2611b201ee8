// Loading the trace module: the only place the tool runs code from a file beside the
// executable. The caller's opener checks the file; this side checks it is a trace module.
#include "logging/trace_module_loader.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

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

// log4cplus starts a pool of four threads while it is loaded (its library's initialiser, run
// inside dlopen, before any code of the module), and cannot survive one that fails to start:
// the error leaves through dlopen, or a started thread is destroyed unjoined (std::terminate),
// or the started ones are left waiting on a condition variable it destroys, forever, with
// every signal blocked. Nothing sets the pool's size before it starts. So the threads get
// small stacks, and the module is loaded only where the process has room for them and for
// everything else the start maps, and where as many threads have just started (a task limit:
// ulimit -u, a cgroup's pids.max, the system's own).
constexpr std::size_t kLibraryThreads = 4;
// The threads only wait for work the tool never gives them (no asynchronous appender), so
// they need nothing like the 8 MiB the default stack takes under a usual `ulimit -s`.
constexpr std::size_t kLibraryThreadStack = 256 * 1024;
// Both libraries' mappings and the heap their start and the trace set-up take (under 1 MiB),
// with room to spare.
constexpr std::size_t kStartAllowance = 2 * 1024 * 1024;

// Threads started while it lives get stacks of at most `size`; the default is put back after,
// for threads started later (the command kit's).
class SmallThreadStacks {
  public:
    explicit SmallThreadStacks(std::size_t size) {
        if (::pthread_getattr_default_np(&m_default) != 0) {
            return;
        }
        m_held = true;
        m_known = ::pthread_attr_getstacksize(&m_default, &m_stackSize) == 0 &&
                  ::pthread_attr_getguardsize(&m_default, &m_guardSize) == 0;
        if (m_known && m_stackSize > size) {
            pthread_attr_t smaller;
            if (::pthread_getattr_default_np(&smaller) == 0) {
                m_changed = ::pthread_attr_setstacksize(&smaller, size) == 0 &&
                            ::pthread_setattr_default_np(&smaller) == 0;
                ::pthread_attr_destroy(&smaller);
            }
        }
    }

    ~SmallThreadStacks() {
        if (m_changed) {
            ::pthread_setattr_default_np(&m_default);
        }
        if (m_held) {
            ::pthread_attr_destroy(&m_default);
        }
    }

    SmallThreadStacks(const SmallThreadStacks&) = delete;
    SmallThreadStacks& operator=(const SmallThreadStacks&) = delete;

    // False when the default could not be read (memory ran out); nothing was changed then.
    bool known() const { return m_known; }
    // What one thread started now takes: its stack and its guard.
    std::size_t perThread(std::size_t size) const {
        return (m_changed ? size : m_stackSize) + m_guardSize;
    }

  private:
    pthread_attr_t m_default{};
    std::size_t m_stackSize = 0;
    std::size_t m_guardSize = 0;
    bool m_held = false;
    bool m_known = false;
    bool m_changed = false;
};

// Whether the process may still map `size` bytes of private writable memory, as thread stacks
// and a growing heap are: an address-space or data limit (ulimit -v, -d) or strict overcommit
// refuses the mapping here rather than in the middle of the library's start. The pages are
// never touched.
bool hasRoomFor(std::size_t size) {
    void* probe = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) {
        return false;
    }
    ::munmap(probe, size);
    return true;
}

// Threads of the check below: each tells its id, then waits until it is let go.
struct StartedThreads {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    bool released = false;
};

struct StartedThread {
    StartedThreads* group;
    pthread_t thread;
    pid_t id;
};

void* waitUntilReleased(void* argument) {
    auto* self = static_cast<StartedThread*>(argument);
    StartedThreads& group = *self->group;
    pthread_mutex_lock(&group.lock);
    self->id = ::gettid();
    while (!group.released) {
        pthread_cond_wait(&group.changed, &group.lock);
    }
    pthread_mutex_unlock(&group.lock);
    return nullptr;
}

// A joined thread has left its code, but the kernel counts it against the limits until it
// has reaped it, which it does by itself a moment later; its /proc entry goes with it.
void waitUntilReaped(pid_t id) {
    const std::string entry = "/proc/self/task/" + std::to_string(id);
    // Bounded, should /proc show something else: a reap takes microseconds.
    for (int tries = 0; tries < 10000 && ::access(entry.c_str(), F_OK) == 0; ++tries) {
        const timespec pause{0, 100 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// Whether `count` threads can start now, with the default attributes (the stacks the load's
// will have): starts them, then ends them and waits until the kernel has counted them out, so
// that the room they found is free again for the library's. Another process of the same user
// or cgroup may still take it in between; within this process nothing else starts threads
// meanwhile.
bool canStartThreads(std::size_t count) {
    StartedThreads group;
    std::vector<StartedThread> threads(count, StartedThread{&group, pthread_t{}, 0});
    std::size_t started = 0;
    while (started < count && ::pthread_create(&threads[started].thread, nullptr,
                                               &waitUntilReleased, &threads[started]) == 0) {
        ++started;
    }
    pthread_mutex_lock(&group.lock);
    group.released = true;
    pthread_cond_broadcast(&group.changed);
    pthread_mutex_unlock(&group.lock);
    for (std::size_t i = 0; i < started; ++i) {
        ::pthread_join(threads[i].thread, nullptr);
        waitUntilReaped(threads[i].id);
    }
    return started == count;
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
    if (open == nullptr) {
        return fail(error, path + ": no way to open it");
    }
    std::string reason;
    void* handle = nullptr;
    {
        const SmallThreadStacks stacks(kLibraryThreadStack);
        const std::size_t room =
            kLibraryThreads * stacks.perThread(kLibraryThreadStack) + kStartAllowance;
        // Nothing else runs meanwhile (the tool loads the module before any thread of its own
        // or the kit's), so the room found is the room the load gets.
        if (!stacks.known() || !hasRoomFor(room)) {
            return fail(error, kNoRoomForTraceModule);
        }
        if (!canStartThreads(kLibraryThreads)) {
            return fail(error, kNoThreadsForTraceModule);
        }
        handle = open(path, &reason);
    }
    if (handle == nullptr) {
        return fail(error, reason);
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
        return fail(error, "/proc/self/exe: cannot be read");
    }
    executable[length] = '\0';
    return loadTraceModule(folderOf(executable) + "/" + kTraceModuleName, open, error);
}

}  // namespace qx::logging
