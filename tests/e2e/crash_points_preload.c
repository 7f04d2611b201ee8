/* Preloaded into a process that saves a file, to end it at a chosen point of the save. Every
 * write, fsync, fdatasync, fchmod, fchown, fsetxattr, fremovexattr, close, link, rename and unlink
 * (and their *at forms) that concerns the folder named by QX_CRASH_FOLDER (a descriptor open on the
 * folder or a file in it, a path in it, or a name relative to such a folder descriptor) is a step;
 * writes there are cut into pieces of at most QX_CRASH_CHUNK bytes (default 7), each its own step.
 * With QX_CRASH_AT=N the process kills itself with SIGKILL just before its Nth step; N=0 kills
 * nothing. With QX_CRASH_STOP=1 it stops itself there (SIGSTOP) instead, for a test to do what it
 * wants of it at that very step; with QX_CRASH_AFTER_FORK=1 only the steps of the tool (a process
 * named qx-tools...) made after its first fork() returned in it count, so that a test meets the
 * work of a service restart (the process the tool forks, and the programs, count none).
 * QX_CRASH_DELAY_US adds a pause before every step, to widen the windows for a killer outside.
 * QX_CRASH_NO_TMPFILE=1 makes the folder one whose file system has no unnamed files (O_TMPFILE
 * fails with EOPNOTSUPP), so that the temporary is named from the start;
 * QX_CRASH_RENAME_FLAGS_ERROR=N one that takes no renameat2 flags: such a call fails with errno N
 * (EINVAL where the file system does not know them, as NFS; ENOSYS, EPERM from a seccomp filter).
 * QX_SWAP_BEFORE=read|write|fsync|rename, with QX_SWAP_NAME and QX_SWAP_WITH, does what another
 * user of the folder could do at that moment: just before the process's first such call that
 * concerns the folder (a read of a file there, a write piece, an fsync, any rename), what stands
 * at the two paths trades places (RENAME_EXCHANGE; where one of them is missing, the other moves
 * to its name). A list ("rename,rename") swaps again before the next such call, once per item.
 * With QX_SWAP_SOURCE=1 the entry swapped with QX_SWAP_WITH before a rename is that rename's
 * source (the save's temporary, whatever its name) in place of QX_SWAP_NAME.
 * Built only with the tests. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "next_fork.h"

static char g_folder[PATH_MAX];
static size_t g_folderLength;
static long g_crashAt;
static long g_steps;
static size_t g_chunk = 7;
static long g_delayMicros;
static int g_noTmpfile;
static int g_renameFlagsError;
static char g_swapList[64];
static const char* g_swapBefore = ""; /* the list's items not yet done */
static char g_swapName[PATH_MAX];
static char g_swapWith[PATH_MAX];
static int g_swapSource;
static int g_stopAtCrash;
static int g_afterFork;
static volatile int g_counting = 1; /* cleared until the tool's fork, with QX_CRASH_AFTER_FORK */
/* The source of the rename about to be made, for QX_SWAP_SOURCE. */
static int g_sourceFolder = AT_FDCWD;
static const char* g_source;

__attribute__((constructor)) static void setUp(void) {
    const char* folder = getenv("QX_CRASH_FOLDER");
    if (folder == NULL || *folder == '\0' || strlen(folder) >= sizeof g_folder) {
        return;
    }
    strcpy(g_folder, folder);
    g_folderLength = strlen(g_folder);
    while (g_folderLength > 1 && g_folder[g_folderLength - 1] == '/') {
        g_folder[--g_folderLength] = '\0';
    }
    const char* value = getenv("QX_CRASH_AT");
    g_crashAt = value != NULL ? strtol(value, NULL, 10) : 0;
    value = getenv("QX_CRASH_CHUNK");
    if (value != NULL && strtol(value, NULL, 10) > 0) {
        g_chunk = (size_t)strtol(value, NULL, 10);
    }
    value = getenv("QX_CRASH_DELAY_US");
    g_delayMicros = value != NULL ? strtol(value, NULL, 10) : 0;
    value = getenv("QX_CRASH_NO_TMPFILE");
    g_noTmpfile = value != NULL && strcmp(value, "1") == 0;
    value = getenv("QX_CRASH_RENAME_FLAGS_ERROR");
    g_renameFlagsError = value != NULL ? (int)strtol(value, NULL, 10) : 0;
    const char* before = getenv("QX_SWAP_BEFORE");
    const char* name = getenv("QX_SWAP_NAME");
    const char* with = getenv("QX_SWAP_WITH");
    if (before != NULL && name != NULL && with != NULL && strlen(before) < sizeof g_swapList &&
        strlen(name) < sizeof g_swapName && strlen(with) < sizeof g_swapWith) {
        strcpy(g_swapList, before);
        g_swapBefore = g_swapList;
        strcpy(g_swapName, name);
        strcpy(g_swapWith, with);
    }
    value = getenv("QX_SWAP_SOURCE");
    g_swapSource = value != NULL && strcmp(value, "1") == 0;
    value = getenv("QX_CRASH_STOP");
    g_stopAtCrash = value != NULL && strcmp(value, "1") == 0;
    value = getenv("QX_CRASH_AFTER_FORK");
    g_afterFork = value != NULL && strcmp(value, "1") == 0;
    g_counting = !g_afterFork;
}

static int inFolder(const char* path) {
    if (g_folderLength == 0 || path == NULL) {
        return 0;
    }
    return strncmp(path, g_folder, g_folderLength) == 0 &&
           (path[g_folderLength] == '\0' || path[g_folderLength] == '/');
}

static int fdInFolder(int fd) {
    if (g_folderLength == 0 || fd < 0) {
        return 0;
    }
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return 0;
    }
    target[length] = '\0';
    return inFolder(target);
}

static void step(void) {
    if (!g_counting) {
        return;
    }
    ++g_steps;
    if (g_delayMicros > 0) {
        struct timespec pause = {g_delayMicros / 1000000, (g_delayMicros % 1000000) * 1000};
        nanosleep(&pause, NULL);
    }
    if (g_crashAt > 0 && g_steps == g_crashAt) {
        kill(getpid(), g_stopAtCrash ? SIGSTOP : SIGKILL);
    }
}

pid_t fork(void) {
    const pid_t pid = nextFork();
    if (pid == 0 && g_afterFork) {
        g_counting = 0;
        g_afterFork = 0; /* the forked process never counts */
    } else if (pid > 0 && g_afterFork &&
               strncmp(program_invocation_short_name, "qx-tools", 8) == 0) {
        g_counting = 1;
    }
    return pid;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* The swap, before a call named `call` when that is the next item (the caller has checked the
 * folder). */
static void swapBefore(const char* call) {
    const size_t length = strlen(call);
    if (strncmp(call, g_swapBefore, length) != 0 ||
        (g_swapBefore[length] != '\0' && g_swapBefore[length] != ',')) {
        return;
    }
    g_swapBefore += g_swapBefore[length] == ',' ? length + 1 : length;
    int folder = AT_FDCWD;
    const char* swapped = g_swapName;
    if (g_swapSource) {
        if (g_source == NULL) {
            return;
        }
        folder = g_sourceFolder;
        swapped = g_source;
    }
    struct stat st;
    const int name = fstatat(folder, swapped, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const int with = lstat(g_swapWith, &st) == 0;
    if (name && with) {
        NEXT(renameat2)(AT_FDCWD, g_swapWith, folder, swapped, RENAME_EXCHANGE);
    } else if (with) {
        NEXT(renameat)(AT_FDCWD, g_swapWith, folder, swapped);
    } else if (name) {
        NEXT(renameat)(folder, swapped, AT_FDCWD, g_swapWith);
    }
}

/* The swap before a rename of from (relative to folder). */
static void swapBeforeRename(int folder, const char* from) {
    g_sourceFolder = folder;
    g_source = from;
    swapBefore("rename");
    g_source = NULL;
}

/* A name relative to a folder descriptor is in the folder when that descriptor is. */
static int atInFolder(int folder, const char* path) {
    if (path == NULL) {
        return 0;
    }
    return path[0] == '/' || folder == AT_FDCWD ? inFolder(path) : fdInFolder(folder);
}

ssize_t read(int fd, void* data, size_t size) {
    if (g_swapBefore[0] != '\0' && fdInFolder(fd)) {
        swapBefore("read");
    }
    return NEXT(read)(fd, data, size);
}

ssize_t write(int fd, const void* data, size_t size) {
    if (!fdInFolder(fd)) {
        return NEXT(write)(fd, data, size);
    }
    swapBefore("write");
    step();
    return NEXT(write)(fd, data, size < g_chunk ? size : g_chunk);
}

#define STEP_ON_FD(result, name, parameters, arguments) \
    result name parameters {                            \
        if (fdInFolder(fd)) {                           \
            swapBefore(#name);                          \
            step();                                     \
        }                                               \
        return NEXT(name) arguments;                    \
    }

STEP_ON_FD(int, fsync, (int fd), (fd))
STEP_ON_FD(int, fdatasync, (int fd), (fd))
STEP_ON_FD(int, fchmod, (int fd, mode_t mode), (fd, mode))
STEP_ON_FD(int, fchown, (int fd, uid_t uid, gid_t gid), (fd, uid, gid))
STEP_ON_FD(int, close, (int fd), (fd))
STEP_ON_FD(int, fsetxattr, (int fd, const char* name, const void* value, size_t size, int flags),
           (fd, name, value, size, flags))
STEP_ON_FD(int, fremovexattr, (int fd, const char* name), (fd, name))

/* The mode argument is there only with O_CREAT or O_TMPFILE. */
static mode_t modeArgument(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? (mode_t)va_arg(arguments, int)
               : 0;
}

static int refusesTmpfile(int folder, const char* path, int flags) {
    if (g_noTmpfile && (flags & O_TMPFILE) == O_TMPFILE && atInFolder(folder, path)) {
        errno = EOPNOTSUPP;
        return 1;
    }
    return 0;
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return refusesTmpfile(folder, path, flags) ? -1 : NEXT(openat)(folder, path, flags, mode);
}

int rename(const char* from, const char* to) {
    if (inFolder(from) || inFolder(to)) {
        swapBeforeRename(AT_FDCWD, from);
        step();
    }
    return NEXT(rename)(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    if (atInFolder(fromFolder, from) || atInFolder(toFolder, to)) {
        swapBeforeRename(fromFolder, from);
        step();
    }
    return NEXT(renameat)(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    if (atInFolder(fromFolder, from) || atInFolder(toFolder, to)) {
        swapBeforeRename(fromFolder, from);
        step();
        if (g_renameFlagsError != 0 && flags != 0) {
            errno = g_renameFlagsError;
            return -1;
        }
    }
    return NEXT(renameat2)(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to) {
    if (inFolder(to)) {
        step();
    }
    return NEXT(link)(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (atInFolder(toFolder, to)) {
        step();
    }
    return NEXT(linkat)(fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path) {
    if (inFolder(path)) {
        step();
    }
    return NEXT(unlink)(path);
}

int unlinkat(int folder, const char* path, int flags) {
    if (atInFolder(folder, path)) {
        step();
    }
    return NEXT(unlinkat)(folder, path, flags);
}
