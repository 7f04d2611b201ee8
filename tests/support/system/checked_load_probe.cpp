// Loads one library through the tool's checked load and writes what came of it to a file:
// "loaded", or the refusal. A test runs it under an audit library that makes the loader open
// another file than the one checked.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "support/system/shared_library.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY RESULT-FILE\n", argv[0]);
        return 2;
    }
    std::string reason;
    void* library = qx::openCheckedSharedLibrary(argv[1], &reason);
    const std::string result = library != nullptr ? "loaded" : reason;
    if (library != nullptr) {
        dlclose(library);
    }
    std::FILE* file = std::fopen(argv[2], "w");
    if (file == nullptr) {
        return 2;
    }
    const bool written = std::fputs(result.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written ? 0 : 2;
}
