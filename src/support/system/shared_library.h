// Libraries the tool opens with dlopen on use instead of linking them, so that a machine
// without one still runs every command that does not need it. An opened library stays
// loaded until the process ends: libraries it pulls in may hold exit handlers.
#pragma once

#include <string>

namespace qx {

// dlopen(name, RTLD_NOW | RTLD_LOCAL). Null on failure, with the loader's reason in *reason.
void* openSharedLibrary(const std::string& name, std::string* reason);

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
