#include "support/system/shared_library.h"

#include <dlfcn.h>

namespace qx {

void* openSharedLibrary(const std::string& name, std::string* reason) {
    dlerror();
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        *reason = text != nullptr ? text : "the library did not open";
    }
    return library;
}

void* findSharedSymbol(void* library, const char* name) {
    return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace qx
