#include "kit/kit_handle.h"

#include <dlfcn.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <utility>

#include "kit/kit_init_params.h"
#include "logging/trace_line.h"
#include "support/crypto/secret.h"
#include "support/system/shared_library.h"
#include "support/system/write_signals.h"

namespace qx {

namespace {

// The process-wide cell: created on first use, freed by destroyKitHandle at exit.
KitHandle* g_kitHandleCell = nullptr;

constexpr const char* kLoadErrorPrefix = "Error cargar qxdk: ";

// Ends with a line feed so that a document printed afterwards starts on its own line. The
// reason names a path from deploy.conf (a CR-LF line end's carriage return in it, say):
// escaped as in the trace log, so that it cannot act on the terminal.
void printLoadError(const std::string& reason) {
    std::cout << kLoadErrorPrefix << logging::traceLine(reason) << '\n' << std::flush;
}

template <typename Fn>
Fn resolve(void* library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

// Registers the exit-time release of the process-wide cell before main runs, so a run that
// leaves through exit() still uninitialises the kit.
struct QxdkhelperStaticInit {
    QxdkhelperStaticInit() { std::atexit(destroyKitHandle); }
};
const QxdkhelperStaticInit qxdkhelperStaticInit;

}  // namespace

CCommandKit::CCommandKit(std::string libraryPath) : m_strLibraryPath(std::move(libraryPath)) {}

CCommandKit::~CCommandKit() { release(); }

void CCommandKit::load() {
    // Only an absolute path: dlopen("") would hand back the tool itself, and a relative one
    // would be searched for in places nobody chose.
    if (m_strLibraryPath.empty() || m_strLibraryPath.front() != '/') {
        m_nLoadError = kKitLoadNoLibrary;
        m_strFailureDetail = m_strLibraryPath.empty()
                                 ? "the installation directory is unknown"
                                 : "the kit path is not absolute: " + m_strLibraryPath;
        printLoadError(m_strFailureDetail);
        return;
    }
    // Code run as root for every command: only from a file no one but root can change.
    m_hLibrary = openCheckedSharedLibrary(m_strLibraryPath, &m_strFailureDetail, RTLD_LAZY);
    if (m_hLibrary == nullptr) {
        m_nLoadError = kKitLoadNoLibrary;
        printLoadError(m_strFailureDetail);
        return;
    }

    m_pf_DoInitialize = resolve<PFN_DoInitialize>(m_hLibrary, kitabi::kDoInitialize);
    if (m_pf_DoInitialize == nullptr) {
        m_nLoadError = kKitLoadNoDoInitialize;
        m_strFailureDetail = "the library lacks DoInitialize";
        return;
    }
    m_pf_DoUnitialize = resolve<PFN_DoUnitialize>(m_hLibrary, kitabi::kDoUnitialize);
    if (m_pf_DoUnitialize == nullptr) {
        m_nLoadError = kKitLoadNoDoUnitialize;
        m_strFailureDetail = "the library lacks DoUnitialize";
        return;
    }
    m_pf_DoCommand = resolve<PFN_DoCommand>(m_hLibrary, kitabi::kDoCommand);
    if (m_pf_DoCommand == nullptr) {
        m_nLoadError = kKitLoadNoDoCommand;
        m_strFailureDetail = "the library lacks DoCommand";
        return;
    }
    // From here every entry point is looked up; any one of them makes the kit usable, and a
    // later miss overwrites an earlier error code.
    m_pf_DoCommandRelease = resolve<PFN_DoCommandRelease>(m_hLibrary, kitabi::kDoCommandRelease);
    if (m_pf_DoCommandRelease != nullptr) {
        m_bLoaded = true;
    } else {
        m_nLoadError = kKitLoadNoDoCommandExOrRelease;
    }
    m_pf_DoCommandEx = resolve<PFN_DoCommandEx>(m_hLibrary, kitabi::kDoCommandEx);
    if (m_pf_DoCommandEx != nullptr) {
        m_bLoaded = true;
    } else {
        m_nLoadError = kKitLoadNoDoCommandExOrRelease;
    }
    m_pf_DoTraceEx = resolve<PFN_DoTraceEx>(m_hLibrary, kitabi::kDoTraceEx);
    if (m_pf_DoTraceEx != nullptr) {
        m_bLoaded = true;
    } else {
        m_nLoadError = kKitLoadNoDoTraceEx;
    }
    m_pf_DoTrace = resolve<PFN_DoTrace>(m_hLibrary, kitabi::kDoTrace);
    if (m_pf_DoTrace != nullptr) {
        m_bLoaded = true;
    } else {
        m_nLoadError = kKitLoadNoDoTrace;
    }
    if (!m_bLoaded) {
        m_strFailureDetail =
            "the library lacks DoCommandRelease, DoCommandEx, DoTraceEx and DoTrace";
    }
}

void CCommandKit::initialize(const char* parameters) {
    if (!m_bLoaded || m_pf_DoInitialize == nullptr) {
        return;
    }
    const int rc = m_pf_DoInitialize(parameters, nullptr);
    // A kit may put back the default actions of SIGPIPE and SIGXFSZ while it starts.
    reclaimWriteSignals();
    m_bInitialized = rc == 0 || rc == 28;
    if (!m_bInitialized) {
        m_strFailureDetail = "DoInitialize answered " + std::to_string(rc);
    }
}

void CCommandKit::release() {
    if (m_bInitialized) {
        m_bInitialized = false;
        if (m_pf_DoUnitialize != nullptr) {
            m_pf_DoUnitialize();
        }
    }
    if (m_hLibrary != nullptr) {
        m_pf_DoTraceEx = nullptr;
        m_bLoaded = false;
        m_pf_DoInitialize = nullptr;
        m_pf_DoUnitialize = nullptr;
        m_pf_DoCommand = nullptr;
        m_pf_DoCommandEx = nullptr;
        m_pf_DoCommandRelease = nullptr;
        m_pf_DoTrace = nullptr;
        dlclose(m_hLibrary);
        m_hLibrary = nullptr;
    }
}

KitHandle* getKitHandle() {
    if (g_kitHandleCell == nullptr) {
        g_kitHandleCell = new KitHandle();
    }
    return g_kitHandleCell;
}

void releaseKit(KitHandle& handle) { handle.reset(); }

void destroyKitHandle() {
    if (g_kitHandleCell == nullptr) {
        return;
    }
    releaseKit(*g_kitHandleCell);
    delete g_kitHandleCell;
    g_kitHandleCell = nullptr;
}

bool isKitReady(const KitHandle& handle) {
    return handle && handle->m_bLoaded && handle->m_bInitialized;
}

void kitTrace(const KitHandle& handle, const char* area, int level, const char* sourceFile,
              int line, const char* function, const char* message) {
    if (isKitReady(handle) && handle->m_pf_DoTrace != nullptr) {
        handle->m_pf_DoTrace(area, level, sourceFile, line, function, message);
    }
}

bool initializeKitFromPath(KitHandle& handle, const std::string& libraryPath, bool fileTracing,
                           bool initializeLog4cplus, bool consoleTracing,
                           const std::string& logPath, const TraceAreaMap& tracingAreas,
                           const TraceAreaMap& excludedAreas, const std::string& client,
                           const char* key, bool externalTracing, bool internalTracing) {
    KitInitSettings settings;
    settings.fileTracing = fileTracing;
    settings.initializeLog4cplus = initializeLog4cplus;
    settings.consoleTracing = consoleTracing;
    settings.externalTracing = externalTracing;
    settings.internalTracing = internalTracing;
    settings.logPath = logPath.empty() ? defaultKitLogName() : logPath;
    settings.tracingAreas = tracingAreas;
    settings.excludedAreas = excludedAreas;
    settings.client = client;

    auto kit = std::make_unique<CCommandKit>(libraryPath);
    kit->load();
    if (kit->m_bLoaded) {
        // Without a key the agent would refuse us anyway; leaving the kit uninitialised makes
        // every wrapper answer UninitializedApiCall instead.
        const SecretBytes token =
            key != nullptr ? buildCallerToken(key, std::time(nullptr)) : SecretBytes();
        if (token.empty()) {
            kit->m_strFailureDetail = "the caller key is unavailable";
        } else {
            // Holds the live token: wiped as soon as DoInitialize has seen it.
            const SecretBytes parameters = serializeKitInitParameters(settings, token);
            if (parameters.empty()) {
                kit->m_strFailureDetail = "the initialisation parameters could not be built";
            } else {
                kit->initialize(parameters.chars());
            }
        }
        if (kit->m_bInitialized) {
            // Exit handlers run in reverse order of registration: registered again now, the
            // release runs before the destructors of statics the kit created while loading
            // and initialising, so DoUnitialize never meets a half-destroyed kit. A second
            // run of destroyKitHandle finds the cell gone and does nothing.
            std::atexit(destroyKitHandle);
        }
    }
    // The new kit is in place before the old one is uninitialised and closed.
    handle = std::move(kit);
    return isKitReady(handle);
}

}  // namespace qx
