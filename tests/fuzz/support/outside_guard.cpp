/*
 * Stands in for the C library's calls that write files, start programs, load libraries or open
 * connections, so that a fuzz target can run code that calls them without touching the host. While
 * armed, such a call fails (usually -1 or nullptr with errno EPERM) and the first refused name is
 * kept; while disarmed, each call is forwarded unchanged to the next definition of the same
 * symbol. A target arms the guard before running an input and disarms it afterwards, then reads
 * the first refused name from disarmOutsideGuard. The open and fopen wrappers refuse only opens
 * that would write, and the fuzzer's own report files always get through.
 */
#include "support/outside_guard.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace qx::fuzz {

namespace {

// Read by every wrapper through refuse(); while it is false, no call is refused and errno is left
// as the real call sets it.
bool g_armed = false;
// Holds the wrapper's own name literal (#name), so the pointer stays valid after the call returns.
const char* g_refused = nullptr;

// True when the call must fail: the guard is armed. The first refusal is kept.
bool refuse(const char* name) {
    // When disarmed, nothing is recorded, so a later disarm still reports only calls made while
    // armed.
    if (!g_armed) {
        return false;
    }
    // Later refusals never overwrite the first, so disarmOutsideGuard reports the earliest outside
    // call of the input.
    if (g_refused == nullptr) {
        g_refused = name;
    }
    // Set even for posix_spawn and posix_spawnp, whose wrappers also return EPERM itself as their
    // failure value, since those calls report errors by their result.
    errno = EPERM;
    return true;
}

// Any access mode but read-only, and any create, truncate or append flag, counts as writing;
// O_RDONLY alone (0) is let through. O_TMPFILE is compared as a whole because on Linux it includes
// the O_DIRECTORY bit, so a nonzero test alone would also catch a plain O_DIRECTORY open.
bool writesFile(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0 ||
           (flags & O_TMPFILE) == O_TMPFILE;
}

// A null mode is treated as writing; "r" and "rb" pass, while "r+", "w" and "ab" are refused.
bool writesStream(const char* mode) {
    return mode == nullptr || std::strpbrk(mode, "wa+") != nullptr;
}

// The fuzzer's own reports (crash-, leak-, timeout-, oom-, slow-unit- files) are written
// while an input runs; they must get through.
bool isFuzzerArtifact(const char* path) {
    // A null path is not an artifact, so it still goes through the refusal check.
    if (path == nullptr) {
        return false;
    }
    // Only the last path component is compared: "/out/crash-1f" matches "crash-", while
    // "crash-dir/file" does not, because its name is "file".
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    for (const char* prefix : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-"}) {
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
            return true;
        }
    }
    return false;
}

// dlsym with RTLD_NEXT finds the next definition after this object in lookup order, which is the
// one these definitions take the place of; the result is cast to the caller's signature.
template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The variadic mode is read only when O_CREAT or O_TMPFILE says the caller passed one, because
// reading an argument that was never passed is undefined. Otherwise 0 is forwarded, which the real
// open ignores without those flags.
mode_t modeArgument(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(arguments, int))
               : 0;
}

}  // namespace

// The previous refusal is cleared before arming, so disarm reports only calls made since this
// arming.
void armOutsideGuard() {
    g_refused = nullptr;
    g_armed = true;
}

// The result is null when no call was refused since the last arming.
const char* disarmOutsideGuard() {
    g_armed = false;
    return g_refused;
}

}  // namespace qx::fuzz

using qx::fuzz::isFuzzerArtifact;
using qx::fuzz::next;
using qx::fuzz::refuse;
using qx::fuzz::writesFile;
using qx::fuzz::writesStream;

// The mode is taken out of the variadic list before va_end and always passed as a third argument.
// The checks run in order: write flags, then artifact path, then refuse(), so read-only opens and
// fuzzer reports are never recorded.
#define QX_GUARD_OPEN(name)                                                    \
    extern "C" int name(const char* path, int flags, ...) {                    \
        va_list arguments;                                                     \
        va_start(arguments, flags);                                            \
        const mode_t mode = qx::fuzz::modeArgument(flags, arguments);          \
        va_end(arguments);                                                     \
        if (writesFile(flags) && !isFuzzerArtifact(path) && refuse(#name)) {   \
            return -1;                                                         \
        }                                                                      \
        return next<int (*)(const char*, int, ...)>(#name)(path, flags, mode); \
    }
// The same pattern follows for openat and openat64 (with the folder descriptor) and for fopen and
// fopen64 (mode string, failing with nullptr). QX_GUARD_CALL instead refuses its calls whatever
// their arguments: creat, mkdir, unlink, rename, link, symlink, chmod, chown, truncate, mkstemp,
// fork, exec, spawn, system, popen, socket, connect and dlopen.
QX_GUARD_OPEN(open)
QX_GUARD_OPEN(open64)

#define QX_GUARD_OPENAT(name)                                                               \
    extern "C" int name(int folder, const char* path, int flags, ...) {                     \
        va_list arguments;                                                                  \
        va_start(arguments, flags);                                                         \
        const mode_t mode = qx::fuzz::modeArgument(flags, arguments);                       \
        va_end(arguments);                                                                  \
        if (writesFile(flags) && !isFuzzerArtifact(path) && refuse(#name)) {                \
            return -1;                                                                      \
        }                                                                                   \
        return next<int (*)(int, const char*, int, ...)>(#name)(folder, path, flags, mode); \
    }
QX_GUARD_OPENAT(openat)
QX_GUARD_OPENAT(openat64)

#define QX_GUARD_FOPEN(name)                                                  \
    extern "C" FILE* name(const char* path, const char* mode) {               \
        if (writesStream(mode) && !isFuzzerArtifact(path) && refuse(#name)) { \
            return nullptr;                                                   \
        }                                                                     \
        return next<FILE* (*)(const char*, const char*)>(#name)(path, mode);  \
    }
QX_GUARD_FOPEN(fopen)
QX_GUARD_FOPEN(fopen64)

// Calls refused whatever their arguments while armed, forwarded otherwise.
#define QX_GUARD_CALL(result, name, failure, parameters, arguments, ...) \
    extern "C" result name parameters {                                  \
        if (refuse(#name)) {                                             \
            return failure;                                              \
        }                                                                \
        return next<result(*) __VA_ARGS__>(#name) arguments;             \
    }

QX_GUARD_CALL(int, creat, -1, (const char* p, mode_t m), (p, m), (const char*, mode_t))
QX_GUARD_CALL(int, mkdir, -1, (const char* p, mode_t m), (p, m), (const char*, mode_t))
QX_GUARD_CALL(int, mkdirat, -1, (int d, const char* p, mode_t m), (d, p, m),
              (int, const char*, mode_t))
QX_GUARD_CALL(int, rmdir, -1, (const char* p), (p), (const char*))
QX_GUARD_CALL(int, unlink, -1, (const char* p), (p), (const char*))
QX_GUARD_CALL(int, unlinkat, -1, (int d, const char* p, int f), (d, p, f), (int, const char*, int))
QX_GUARD_CALL(int, rename, -1, (const char* a, const char* b), (a, b), (const char*, const char*))
QX_GUARD_CALL(int, renameat, -1, (int d, const char* a, int e, const char* b), (d, a, e, b),
              (int, const char*, int, const char*))
QX_GUARD_CALL(int, link, -1, (const char* a, const char* b), (a, b), (const char*, const char*))
QX_GUARD_CALL(int, linkat, -1, (int d, const char* a, int e, const char* b, int f), (d, a, e, b, f),
              (int, const char*, int, const char*, int))
QX_GUARD_CALL(int, symlink, -1, (const char* a, const char* b), (a, b), (const char*, const char*))
QX_GUARD_CALL(int, truncate, -1, (const char* p, off_t n), (p, n), (const char*, off_t))
QX_GUARD_CALL(int, chmod, -1, (const char* p, mode_t m), (p, m), (const char*, mode_t))
QX_GUARD_CALL(int, chown, -1, (const char* p, uid_t u, gid_t g), (p, u, g),
              (const char*, uid_t, gid_t))
QX_GUARD_CALL(int, mkstemp, -1, (char* t), (t), (char*))
QX_GUARD_CALL(int, mkostemp, -1, (char* t, int f), (t, f), (char*, int))
QX_GUARD_CALL(pid_t, fork, -1, (), (), ())
QX_GUARD_CALL(int, execve, -1, (const char* p, char* const* a, char* const* e), (p, a, e),
              (const char*, char* const*, char* const*))
QX_GUARD_CALL(int, execv, -1, (const char* p, char* const* a), (p, a), (const char*, char* const*))
QX_GUARD_CALL(int, execvp, -1, (const char* p, char* const* a), (p, a), (const char*, char* const*))
QX_GUARD_CALL(int, posix_spawn, EPERM,
              (pid_t * i, const char* p, const posix_spawn_file_actions_t* f,
               const posix_spawnattr_t* s, char* const* a, char* const* e),
              (i, p, f, s, a, e),
              (pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
               char* const*, char* const*))
QX_GUARD_CALL(int, posix_spawnp, EPERM,
              (pid_t * i, const char* p, const posix_spawn_file_actions_t* f,
               const posix_spawnattr_t* s, char* const* a, char* const* e),
              (i, p, f, s, a, e),
              (pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
               char* const*, char* const*))
QX_GUARD_CALL(int, system, -1, (const char* c), (c), (const char*))
QX_GUARD_CALL(FILE*, popen, nullptr, (const char* c, const char* m), (c, m),
              (const char*, const char*))
QX_GUARD_CALL(int, socket, -1, (int d, int t, int p), (d, t, p), (int, int, int))
QX_GUARD_CALL(int, connect, -1, (int s, const struct sockaddr* a, socklen_t l), (s, a, l),
              (int, const struct sockaddr*, socklen_t))
QX_GUARD_CALL(void*, dlopen, nullptr, (const char* p, int f), (p, f), (const char*, int))
