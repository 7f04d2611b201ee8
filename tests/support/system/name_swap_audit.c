// An audit library for the system's loader (LD_AUDIT): when a library is asked for by the name in
// QX_TEST_SWAP_FROM, the loader opens QX_TEST_SWAP_TO instead, as if the file at the checked name
// had been replaced between the check and the load. Built without the sanitizers: the loader
// runs it in a namespace of its own, where no sanitizer runtime is.
#define _GNU_SOURCE
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

unsigned int la_version(unsigned int version) {
    return version < LAV_CURRENT ? version : LAV_CURRENT;
}

char* la_objsearch(const char* name, uintptr_t* cookie, unsigned int flag) {
    (void)cookie;
    const char* from = getenv("QX_TEST_SWAP_FROM");
    const char* to = getenv("QX_TEST_SWAP_TO");
    if (flag == LA_SER_ORIG && from != NULL && to != NULL && strcmp(name, from) == 0) {
        return (char*)to;
    }
    return (char*)name;
}
