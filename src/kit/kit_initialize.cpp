/*
 * Finds the kit library under the installation directory and supplies the client and key, then
 * leaves the loading and initialising to initializeKitFromPath. initializeKit forms the path. The
 * Default and WithAreas overloads read the default-client key from the settings and pass it only
 * when it is exactly 32 bytes long. ForClient passes the caller's client and key with no excluded
 * areas. Every overload here turns external and internal tracing on.
 */
#include <string>

#include "kit/kit_handle.h"
#include "support/crypto/secret.h"
#include "support/files/install_files.h"
#include "support/files/tool_settings.h"

namespace qx {

namespace {

constexpr const char* kKitLibraryRelativePath = "lib/libqxdk.so";
constexpr const char* kDefaultClient = "Quillgate";

// The overloads' key is a setting now; without it the kit is loaded but left uninitialised,
// and the reason (which never holds the value) is kept for the caller's log.
bool initializeWithDefaultClientKey(KitHandle& handle, bool fileTracing, bool initializeLog4cplus,
                                    bool consoleTracing, const std::string& logPath,
                                    const TraceAreaMap& tracingAreas,
                                    const TraceAreaMap& excludedAreas) {
    SecretBytes key;
    std::string error;
    // A key of the wrong length counts as absent: a 16-byte key passes null, so the library loads
    // but stays uninitialised.
    const bool haveKey = readKitDefaultClientKey(key, error) && key.size() == kKitKeyLength;
    const bool ready = initializeKit(handle, fileTracing, initializeLog4cplus, consoleTracing,
                                     logPath, tracingAreas, excludedAreas, kDefaultClient,
                                     haveKey ? key.chars() : nullptr, true, true);
    // This runs after initializeKit has put a new kit in the handle whose detail says the key is
    // unavailable. Here that detail is replaced by the settings reader's reason. A kit that failed
    // to load keeps its own load error.
    if (!haveKey && handle && handle->m_bLoaded) {
        handle->m_strFailureDetail = error;
    }
    return ready;
}

}  // namespace

bool initializeKit(KitHandle& handle, bool fileTracing, bool initializeLog4cplus,
                   bool consoleTracing, const std::string& logPath,
                   const TraceAreaMap& tracingAreas, const TraceAreaMap& excludedAreas,
                   const std::string& client, const char* key, bool externalTracing,
                   bool internalTracing) {
    // An unknown installation directory leaves the path empty, which the loader refuses.
    const std::string installDir = getInstallDir();
    // The directory is joined as given, with no separator added: "/opt/app/" gives
    // "/opt/app/lib/libqxdk.so".
    const std::string libraryPath =
        installDir.empty() ? std::string() : installDir + kKitLibraryRelativePath;
    return initializeKitFromPath(handle, libraryPath, fileTracing, initializeLog4cplus,
                                 consoleTracing, logPath, tracingAreas, excludedAreas, client, key,
                                 externalTracing, internalTracing);
}

bool initializeKitDefault(KitHandle& handle, bool fileTracing, bool initializeLog4cplus,
                          bool consoleTracing, const std::string& logPath) {
    // Empty area maps, so neither TRACING_AREAS nor TRACING_EXCLUDED_AREAS is written into the
    // parameters.
    return initializeWithDefaultClientKey(handle, fileTracing, initializeLog4cplus, consoleTracing,
                                          logPath, {}, {});
}

bool initializeKitWithAreas(KitHandle& handle, bool fileTracing, bool initializeLog4cplus,
                            bool consoleTracing, const std::string& logPath,
                            const TraceAreaMap& tracingAreas, const TraceAreaMap& excludedAreas) {
    return initializeWithDefaultClientKey(handle, fileTracing, initializeLog4cplus, consoleTracing,
                                          logPath, tracingAreas, excludedAreas);
}

bool initializeKitForClient(KitHandle& handle, bool fileTracing, bool initializeLog4cplus,
                            bool consoleTracing, const std::string& logPath,
                            const TraceAreaMap& tracingAreas, const std::string& client,
                            const char* key) {
    // The empty braces are the excluded areas; the client and key come from the caller unchecked,
    // and a null key leaves the kit uninitialised.
    return initializeKit(handle, fileTracing, initializeLog4cplus, consoleTracing, logPath,
                         tracingAreas, {}, client, key, true, true);
}

}  // namespace qx
