/* Preloaded into the tool to make memory run out at a chosen moment after it made the process
 * that runs the programs of a service restart (the stop, then the start). Every malloc, calloc,
 * realloc, memalign, posix_memalign and aligned_alloc the tool makes after its fork() has
 * returned is counted; with QX_FAIL_ALLOCATIONS_FROM=N (N >= 1) the Nth of them and every one
 * after it fail as a heap with no room left would (NULL, ENOMEM). When the tool exits, the
 * number counted is written, in decimal, to the file QX_ALLOCATIONS_COUNTED, so that a run
 * without failures tells how many allocations the tool made from the fork to its end. The
 * forked process itself is left alone: its memory is its own; so are the programs started
 * under the same environment (the service manager's scripts fork too). With
 * QX_FAIL_ALLOCATIONS_OF=S only allocations of at least S bytes are counted (and fail), so that
 * a large file's read or parse runs short while every small allocation still succeeds; with
 * QX_FAIL_ALLOCATIONS_FROM_START=1 counting starts with the process, not the fork. Built only
 * with the tests, without the sanitizers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "next_fork.h"

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static long g_failFrom;
static size_t g_smallest;
static const char* g_countFile;
static volatile int g_armed;
static volatile int g_forked; /* the forked process: nothing counted, nothing fails */
static int g_tool;            /* the process is the tool, not a program it started */
static volatile long g_counted;

__attribute__((constructor)) static void setUp(void) {
    const char* value = getenv("QX_FAIL_ALLOCATIONS_FROM");
    g_failFrom = value != NULL ? strtol(value, NULL, 10) : 0;
    const char* smallest = getenv("QX_FAIL_ALLOCATIONS_OF");
    g_smallest = smallest != NULL ? (size_t)strtoul(smallest, NULL, 10) : 0;
    g_countFile = getenv("QX_ALLOCATIONS_COUNTED");
    g_tool = strncmp(program_invocation_short_name, "qx-tools", 8) == 0;
    const char* early = getenv("QX_FAIL_ALLOCATIONS_FROM_START");
    g_armed = g_tool && early != NULL && strcmp(early, "1") == 0;
}

/* Whether this allocation, of size bytes, is to fail. */
static int fails(size_t size) {
    if (!g_armed || size < g_smallest) {
        return 0;
    }
    const long number = __atomic_add_fetch(&g_counted, 1, __ATOMIC_SEQ_CST);
    if (g_failFrom > 0 && number >= g_failFrom) {
        errno = ENOMEM;
        return 1;
    }
    return 0;
}

void* malloc(size_t size) { return fails(size) ? NULL : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
    /* An overflowing product counts as the largest request. */
    const size_t total = size != 0 && count > (size_t)-1 / size ? (size_t)-1 : count * size;
    return fails(total) ? NULL : __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    return fails(size) ? NULL : __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
    return fails(size) ? NULL : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    return fails(size) ? NULL : __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    if (fails(size)) {
        return ENOMEM;
    }
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == NULL) {
        return ENOMEM;
    }
    *result = pointer;
    return 0;
}

/* Allocates nothing: it may run once allocations fail. */
static void writeCount(void) {
    if (g_countFile == NULL) {
        return;
    }
    char text[32];
    const int length = snprintf(text, sizeof text, "%ld\n", g_counted);
    const int fd = open(g_countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, text, (size_t)length) != length) {
            /* Nothing to do: the test finds the count missing or short. */
        }
        close(fd);
    }
}

pid_t fork(void) {
    const pid_t pid = nextFork();
    if (pid == 0) {
        g_forked = 1;
        g_armed = 0;
    } else if (pid > 0 && !g_forked && g_tool) {
        g_armed = 1;
    }
    return pid;
}

__attribute__((destructor)) static void tearDown(void) {
    if (!g_forked && g_tool) {
        writeCount();
    }
}
