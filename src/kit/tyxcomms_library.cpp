/*
 * Binds the agent's communications library. It checks the installation directory, opens the
 * library through the checked loader and fills TyxCommsApi with its three entry points. Failure
 * text goes to *error, the loader's reason to *detail.
 */
#include "kit/tyxcomms_library.h"

#include "support/system/shared_library.h"

namespace qx {

bool loadTyxComms(const std::string& installDir, TyxCommsApi* api, std::string* error,
                  std::string* detail) {
    // Only an absolute directory is accepted, so the path built below never depends on the working
    // directory.
    if (installDir.empty() || installDir.front() != '/') {
        *error = "Cannot load the communications library: the installation directory is unknown";
        return false;
    }
    const std::string path = installDir + kTyxCommsLibraryRelativePath;
    // Code run with the tool's rights: only from a file no one but root can change.
    void* library = openCheckedSharedLibrary(path, detail);
    if (library == nullptr) {
        *error = "Cannot load the communications library " + path;
        return false;
    }
    std::string missing;
    // The && chain stops at the first call that returns false, and the error message then reports
    // `missing` as that call left it.
    const bool complete =
        resolveEntryPoint(library, tyxcommsabi::kInitLibrary, &api->initLibrary, &missing) &&
        resolveEntryPoint(library, tyxcommsabi::kGetCommManager, &api->getCommManager, &missing) &&
        resolveEntryPoint(library, tyxcommsabi::kReleaseLibrary, &api->releaseLibrary, &missing);
    if (!complete) {
        *error = "Entry point " + missing + " missing from the communications library " + path;
    }
    return complete;
}

}  // namespace qx
