/*
 * The floor for `qx-tools --status`: the kit work of minimal_version.c plus the agent's status
 * call (DoCommandEx with {"CMD": "CMD_GET_STATUS"} and a result sink) and one pass over /proc
 * reading each process's stat and cmdline, the least the daemon and zombie checks need. It
 * prints the answer's size and the number of processes read, not the report.
 * Build: cc -O2 minimal_status.c -o minimal_status -ldl -lcrypto
 */
#include <ctype.h>
#include <dirent.h>
#include <stdlib.h>

#include "floor_kit.h"

/*
 * The kit's result sink is a C++ object with one virtual function, SetResult(const char*),
 * called through the object's virtual table; in C that is a struct whose first member points
 * at a table of one function taking the object first.
 */
struct ResultSink;
typedef void (*SetResultFn)(struct ResultSink*, const char*);
struct ResultSink {
    const SetResultFn* vtable;
    size_t answerLength;
};

static void setResult(struct ResultSink* sink, const char* text) {
    sink->answerLength = text ? strlen(text) : 0;
}

static const SetResultFn kSinkTable[1] = {setResult};

typedef int (*DoCommandExFn)(const char*, void*, void*, void*);

/* Reads a small file whole into buffer; its length, or -1. */
static long readSmall(const char* path, char* buffer, size_t size) {
    FILE* file = fopen(path, "re");
    size_t length;
    if (!file) return -1;
    length = fread(buffer, 1, size - 1, file);
    buffer[length] = '\0';
    fclose(file);
    return (long)length;
}

int main(void) {
    struct FloorKit kit;
    struct ResultSink sink = {kSinkTable, 0};
    DoCommandExFn doCommandEx;
    DIR* proc;
    struct dirent* entry;
    char path[512], stat[1024], cmdline[4096];
    long processes = 0;
    int rc = -1;

    if (!floor_kit_open(&kit)) return 1;
    doCommandEx = (DoCommandExFn)dlsym(kit.library, "DoCommandEx");
    if (kit.initialized && doCommandEx) {
        rc = doCommandEx("{\n    \"CMD\": \"CMD_GET_STATUS\"\n}", &sink, NULL, NULL);
    }

    proc = opendir("/proc");
    while (proc && (entry = readdir(proc)) != NULL) {
        if (!isdigit((unsigned char)entry->d_name[0])) continue;
        snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        if (readSmall(path, stat, sizeof stat) < 0) continue;
        snprintf(path, sizeof path, "/proc/%s/cmdline", entry->d_name);
        readSmall(path, cmdline, sizeof cmdline);
        ++processes;
    }
    if (proc) closedir(proc);

    printf("{\n  \"status\": %d,\n  \"answer\": %zu,\n  \"processes\": %ld\n}\n", rc,
           sink.answerLength, processes);
    fflush(stdout);
    floor_kit_close(&kit);
    return 0;
}
