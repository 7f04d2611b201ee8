/* The C library's fork() for a test preload that wraps it, looked up once. */
#pragma once

#include <dlfcn.h>
#include <unistd.h>

typedef pid_t (*ForkFunction)(void);

static pid_t nextFork(void) {
    static ForkFunction next;
    if (next == NULL) {
        next = (ForkFunction)dlsym(RTLD_NEXT, "fork");
    }
    return next();
}
