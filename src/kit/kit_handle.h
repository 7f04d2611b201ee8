// The one loaded instance of the agent's command kit: loading lib/libqxdk.so from the
// installation directory, initialising it with a proof-of-caller token, the process-wide
// handle every wrapper reaches it through, and its release (DoUnitialize once, then dlclose).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kit/kit_abi.h"

namespace qx {

// Why the last load stopped or is incomplete (CCommandKit::m_nLoadError).
enum KitLoadError : int {
    kKitLoadOk = 0,
    kKitLoadNoLibrary = 1,
    kKitLoadNoDoCommand = 2,
    kKitLoadNoDoCommandExOrRelease = 3,
    kKitLoadNoDoTrace = 4,
    kKitLoadNoDoTraceEx = 5,
    kKitLoadNoDoInitialize = 6,
    kKitLoadNoDoUnitialize = 7,
};

// Length of a kit key: 32 bytes used as an AES-256 key.
inline constexpr std::size_t kKitKeyLength = 32;

// The loaded kit. Deleting it releases it: DoUnitialize when initialised, then the library
// is closed. Fields are public because the wrappers test the flags and call the entry points.
class CCommandKit {
  public:
    explicit CCommandKit(std::string libraryPath);
    ~CCommandKit();
    CCommandKit(const CCommandKit&) = delete;
    CCommandKit& operator=(const CCommandKit&) = delete;

    // Opens the library and resolves the entry points; sets m_bLoaded and m_nLoadError.
    // An empty or relative path is refused without calling the dynamic loader. On a
    // library that does not open, prints "Error cargar qxdk: <reason>" and a line feed.
    void load();
    // DoInitialize with the parameter text; m_bInitialized when it answers 0 or 28.
    void initialize(const char* parameters);
    // DoUnitialize when initialised, then dlclose; safe to call twice.
    void release();

    void* m_hLibrary = nullptr;
    PFN_DoInitialize m_pf_DoInitialize = nullptr;
    PFN_DoUnitialize m_pf_DoUnitialize = nullptr;
    PFN_DoCommand m_pf_DoCommand = nullptr;
    PFN_DoCommandEx m_pf_DoCommandEx = nullptr;
    PFN_DoCommandRelease m_pf_DoCommandRelease = nullptr;
    PFN_DoTrace m_pf_DoTrace = nullptr;
    PFN_DoTraceEx m_pf_DoTraceEx = nullptr;
    bool m_bLoaded = false;
    int m_nLoadError = kKitLoadOk;
    std::string m_strLibraryPath;
    bool m_bInitialized = false;
    // Why loading or initialisation stopped, for the caller's log (never holds a key or token).
    std::string m_strFailureDetail;
};

// Owns the current kit; emptying, replacing or destroying it releases the old kit. reset()
// empties the handle before the old kit is released, so a trace during release finds no kit.
using KitHandle = std::unique_ptr<CCommandKit>;

// Trace-area map: area name to level number (6 is OFF).
using TraceAreaMap = std::map<std::string, std::uint32_t>;

// The process-wide handle, allocated empty on first use (main thread only). Never null.
KitHandle* getKitHandle();

// Releases the kit the handle holds and leaves it empty; nothing on an empty handle.
void releaseKit(KitHandle& handle);

// Exit-time destructor of the process-wide cell: releases a kit still held and frees it.
void destroyKitHandle();

// The handle holds a kit that is loaded and initialised.
bool isKitReady(const KitHandle& handle);

// DoTrace with the same values when the handle's kit is loaded, initialised and has DoTrace.
void kitTrace(const KitHandle& handle, const char* area, int level, const char* sourceFile,
              int line, const char* function, const char* message);

// Loads lib/libqxdk.so under the installation directory into a new kit, initialises it and
// stores it in the handle (the old kit is released after). `key` is 32 bytes, or null when
// the key setting is unavailable: the library is then loaded but not initialised. True when
// the handle's kit ends up loaded and initialised.
bool initializeKit(KitHandle& handle, bool fileTracing, bool initializeLog4cplus,
                   bool consoleTracing, const std::string& logPath,
                   const TraceAreaMap& tracingAreas, const TraceAreaMap& excludedAreas,
                   const std::string& client, const char* key, bool externalTracing,
                   bool internalTracing);

// As initializeKit, with the library path given (tests and the above share it).
bool initializeKitFromPath(KitHandle& handle, const std::string& libraryPath, bool fileTracing,
                           bool initializeLog4cplus, bool consoleTracing,
                           const std::string& logPath, const TraceAreaMap& tracingAreas,
                           const TraceAreaMap& excludedAreas, const std::string& client,
                           const char* key, bool externalTracing, bool internalTracing);

// Overloads with client "Quillgate" and the default-client key from the settings file.
bool initializeKitDefault(KitHandle& handle, bool fileTracing, bool initializeLog4cplus,
                          bool consoleTracing, const std::string& logPath);
bool initializeKitWithAreas(KitHandle& handle, bool fileTracing, bool initializeLog4cplus,
                            bool consoleTracing, const std::string& logPath,
                            const TraceAreaMap& tracingAreas, const TraceAreaMap& excludedAreas);
// No excluded areas, external and internal tracing on.
bool initializeKitForClient(KitHandle& handle, bool fileTracing, bool initializeLog4cplus,
                            bool consoleTracing, const std::string& logPath,
                            const TraceAreaMap& tracingAreas, const std::string& client,
                            const char* key);

}  // namespace qx
