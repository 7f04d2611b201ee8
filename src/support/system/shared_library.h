// Libraries the tool opens with dlopen on use instead of linking them, so that a machine
// without one still runs every command that does not need it. An opened library stays
// loaded until the process ends: libraries it pulls in may hold exit handlers.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

namespace qx {

// dlopen(name, RTLD_NOW | RTLD_LOCAL), for a library the system's search finds by name. Null
// on failure, with the loader's reason in *reason.
void* openSharedLibrary(const std::string& name, std::string* reason);

// dlopen of code the tool runs as root from a path others might reach (the command kit, the
// communications library, the trace module): only a regular file at an absolute path that,
// with every folder from "/" down to it, is root's or the effective user's and writable by no
// one else (others, a group other than root's, or a named writer of its access ACL; a folder
// on the way: unless sticky, never the one holding the path's last name, where the loader
// looks for what the library needs), reached by the safe walk (support/files/safe_walk.h).
// The library is opened by that path, so that the loader sees the installed file ($ORIGIN,
// dladdr), and kept only when the file loaded is the file checked. Null on failure, with
// "<path>: <reason>" in *reason (the loader's words for a missing file).
void* openCheckedSharedLibrary(const std::string& path, std::string* reason,
                               int flags = RTLD_NOW | RTLD_LOCAL);

// Whether the file the loader knows an opened library by is the file `file` describes (same
// device and inode).
bool isLoadedFrom(void* library, const struct stat& file);

// The address the library exports under `name`, or null.
void* findSharedSymbol(void* library, const char* name);

// Sets *entry to the library's export `name`. False when there is none; *missing then names
// it (only the first missing name is kept, so a chain of calls reports the first gap).
template <typename Fn>
bool resolveEntryPoint(void* library, const char* name, Fn* entry, std::string* missing) {
    *entry = reinterpret_cast<Fn>(findSharedSymbol(library, name));
    if (*entry == nullptr && missing->empty()) {
        *missing = name;
    }
    return *entry != nullptr;
}

}  // namespace qx
